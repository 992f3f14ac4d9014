// A DLL's classes written to and removed from the registry: under
// Software\Classes of HKEY_LOCAL_MACHINE for every user, or of
// HKEY_CURRENT_USER for the user alone, in the calling process's own
// registry view (a 32-bit process writes the 32-bit view). For every class:
//
//   CLSID\{class}                  its description
//   CLSID\{class}\InprocServer32   the DLL's path; ThreadingModel
//   each of its namedBy keys       {class}
#pragma once

#include <windows.h>

#include <string>

#include "desktop/com/com_class.h"

// Writes every class's keys; on a failure removes what it wrote.
HRESULT RegisterClasses(HKEY root, const ComServerClasses& classes, const std::wstring& dllPath);
// Removes every class's key and those namedBy keys that still name it (one
// that another program's class replaced stays), then the keys above them
// that were left empty (CLSID itself, in a user's registry that held no
// other class). Keys that are already missing are no failure.
HRESULT UnregisterClasses(HKEY root, const ComServerClasses& classes);
