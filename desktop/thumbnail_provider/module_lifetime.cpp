/*
 * Keeps two counters for the whole module, one for live objects and one for server locks, changed
 * by interlocked operations so that threads can update them concurrently.
 */
#include "desktop/thumbnail_provider/module_lifetime.h"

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
    // Exchanging 0 for 0 reads the counter atomically and leaves it unchanged.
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
