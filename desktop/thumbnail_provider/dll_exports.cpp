// The DLL's class and the keys that register it, and its entry points: what
// COM and regsvr32 call by name.
#include <windows.h>

#include "desktop/com/com_server.h"
#include "desktop/com/module_lifetime.h"
#include "desktop/thumbnail_provider/provider_clsid.h"
#include "desktop/com/provider_memory.h"
#include "desktop/thumbnail_provider/thumbnail_provider.h"

namespace {

// The shell's key for a type's thumbnail handler is IThumbnailProvider's
// interface identifier: the type's own, and the one the shell reads for
// .psd whatever program owns the type.
const wchar_t* const kThumbnailHandlerOfPsd[] = {
    L".psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",
    L"SystemFileAssociations\\.psd\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}",
    nullptr,
};

const ComClass kClasses[] = {
    {&kThumbnailProviderClsid, L"Orvane PSD thumbnail provider", L"Apartment",
     &CreateComObject<CThumbnailProvider>, kThumbnailHandlerOfPsd},
};

const ComServerClasses kServer = {kClasses, sizeof kClasses / sizeof kClasses[0]};

}  // namespace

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
    return ServerGetClassObject(kServer, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return ServerCanUnloadNow();
}

STDAPI DllRegisterServer()
{
    return ServerRegister(kServer);
}

STDAPI DllUnregisterServer()
{
    return ServerUnregister(kServer);
}

STDAPI DllInstall(BOOL install, PCWSTR commandLine)
{
    return ServerInstall(kServer, install, commandLine);
}
