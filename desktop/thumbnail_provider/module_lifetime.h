// What decides when the DLL may be unloaded: the objects it has handed out
// (providers and class factories) and the server locks its clients hold.
// Every object counts itself here for its whole life.
#pragma once

#include <windows.h>

void ModuleObjectCreated();
void ModuleObjectDestroyed();
void ModuleLock();
void ModuleUnlock();
// Nothing alive and nothing locked.
bool ModuleCanUnload();

// The DLL's own module handle, set when the DLL is loaded.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
