// The work behind an in-process COM server's exported entry points, for a
// DLL that serves the classes of its table; the DLL's own exports forward
// here.
//
// Registration is for every user (HKEY_LOCAL_MACHINE) through
// DllRegisterServer, as `regsvr32 DLL` calls it, or for the current user
// alone (HKEY_CURRENT_USER, no administrator needed) through DllInstall with
// the command line "user", as `regsvr32 /n /i:user DLL` calls it; /u with
// either undoes it.
#pragma once

#include <windows.h>

#include "desktop/com/com_class.h"

HRESULT ServerGetClassObject(const ComServerClasses& classes, REFCLSID clsid, REFIID riid, void** ppv);
HRESULT ServerCanUnloadNow();
HRESULT ServerRegister(const ComServerClasses& classes);
HRESULT ServerUnregister(const ComServerClasses& classes);
// install: register (TRUE) or unregister (FALSE); commandLine: "user" for
// the current user, nothing (or "machine") for every user; anything else
// is E_INVALIDARG.
HRESULT ServerInstall(const ComServerClasses& classes, BOOL install, const wchar_t* commandLine);
