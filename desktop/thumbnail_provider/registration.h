// The registry keys that make Explorer use the provider for .psd files,
// under HKEY_LOCAL_MACHINE\Software\Classes in the calling process's own
// registry view: exactly the keys the setup program writes.
//
//   CLSID\{provider}                                      "Orvane PSD thumbnail provider"
//   CLSID\{provider}\InprocServer32                       the DLL's path; ThreadingModel = Apartment
//   .psd\ShellEx\{IThumbnailProvider}                     {provider}
//   SystemFileAssociations\.psd\ShellEx\{IThumbnailProvider}  {provider}
#pragma once

#include <windows.h>

HRESULT RegisterThumbnailProvider(const wchar_t* dllPath);
// Removes the class and those handler entries that still name it, then the
// keys above them that were left empty.
HRESULT UnregisterThumbnailProvider();
