// What decides when a COM DLL may be unloaded: the objects it has handed out
// (its objects and class factories) and the server locks its clients hold.
// ComObject counts every object here for its whole life.
#pragma once

#include <windows.h>

#include <string>

void ModuleObjectCreated();
void ModuleObjectDestroyed();
void ModuleLock();
void ModuleUnlock();
// Nothing alive and nothing locked.
bool ModuleCanUnload();

// The DLL's own module handle, set when the DLL is loaded.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();
// The DLL's own path, as its class's InprocServer32 key names it.
HRESULT ModulePath(std::wstring& path);
