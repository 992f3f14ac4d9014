// The DLL's entry points: what COM and regsvr32 call by name.
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <new>

#include "desktop/thumbnail_provider/class_factory.h"
#include "desktop/thumbnail_provider/module_lifetime.h"
#include "desktop/thumbnail_provider/provider_clsid.h"
#include "desktop/thumbnail_provider/provider_memory.h"
#include "desktop/thumbnail_provider/registration.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        SetModuleInstance(instance);
        // DllMain has nothing to do for thread attach and detach, so those calls are turned off.
        DisableThreadLibraryCalls(instance);
        SetProviderMemoryBudget();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, kThumbnailProviderClsid)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    auto* factory = new (std::nothrow) CClassFactory();
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT result = factory->QueryInterface(riid, ppv);
    // The factory was born with one reference. Dropping it leaves the caller's reference from
    // QueryInterface, or deletes the factory when the interface was refused.
    factory->Release();
    return result;
}

STDAPI DllCanUnloadNow()
{
    // S_FALSE tells COM to keep the DLL loaded because an object or a server lock remains.
    return ModuleCanUnload() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(ModuleInstance(), path, MAX_PATH);
    // GetModuleFileNameW returns 0 on failure and the full buffer size, 260, when the path was cut
    // short, so a truncated path is never registered.
    if (length == 0 || length >= MAX_PATH) {
        return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    }
    const HRESULT result = RegisterThumbnailProvider(path);
    if (SUCCEEDED(result)) {
        SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    }
    return result;
}

STDAPI DllUnregisterServer()
{
    const HRESULT result = UnregisterThumbnailProvider();
    // Sent even after a failure, since some of the entries may already be gone.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return result;
}
