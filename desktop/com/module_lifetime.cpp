/*
 * Keeps one count of living objects and one of server locks, beside the module's handle; unloading
 * is allowed once both counts are zero.
 */
#include "desktop/com/module_lifetime.h"

namespace {

volatile LONG g_objects = 0;
volatile LONG g_locks = 0;
HINSTANCE g_instance = nullptr;

}  // namespace

void ModuleObjectCreated()
{
    InterlockedIncrement(&g_objects);
}

void ModuleObjectDestroyed()
{
    InterlockedDecrement(&g_objects);
}

void ModuleLock()
{
    InterlockedIncrement(&g_locks);
}

void ModuleUnlock()
{
    InterlockedDecrement(&g_locks);
}

bool ModuleCanUnload()
{
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&g_objects, 0, 0) == 0 &&
           InterlockedCompareExchange(&g_locks, 0, 0) == 0;
}

void SetModuleInstance(HINSTANCE instance)
{
    g_instance = instance;
}

HINSTANCE ModuleInstance()
{
    return g_instance;
}

HRESULT ModulePath(std::wstring& path)
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(g_instance, buffer, MAX_PATH);
    // A path that does not fit is cut and its length returned as MAX_PATH, so that length is
    // refused too.
    if (length == 0 || length >= MAX_PATH) {
        return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    }
    path.assign(buffer, length);
    return S_OK;
}
