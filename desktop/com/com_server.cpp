/*
 * Answers a COM DLL's entry points from its class table. A request for a class walks the table and
 * wraps the matching entry's creation function in a new factory; registration picks a registry
 * root, looks up the DLL's own path and passes both on, then notifies the shell. SetModuleInstance
 * must have run before registering, since with a null handle the path found would be that of the
 * process's executable.
 */
#include "desktop/com/com_server.h"

#include <shlobj.h>

#include <cwchar>
#include <new>
#include <string>

#include "desktop/com/class_registration.h"
#include "desktop/com/module_lifetime.h"

namespace {

// Tells the shell that handlers changed, so that it reads them again.
void NotifyAssociationsChanged()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

HRESULT Register(const ComServerClasses& classes, HKEY root)
{
    std::wstring path;
    HRESULT result = ModulePath(path);
    if (SUCCEEDED(result)) {
        result = RegisterClasses(root, classes, path);
    }
    if (SUCCEEDED(result)) {
        NotifyAssociationsChanged();
    }
    return result;
}

HRESULT Unregister(const ComServerClasses& classes, HKEY root)
{
    const HRESULT result = UnregisterClasses(root, classes);
    // Sent even after a failure, since some of the keys may be gone by then.
    NotifyAssociationsChanged();
    return result;
}

}  // namespace

HRESULT ServerGetClassObject(const ComServerClasses& classes, REFCLSID clsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    for (const ComClass& entry : classes) {
        if (IsEqualCLSID(clsid, *entry.clsid)) {
            auto* factory = new (std::nothrow) CClassFactory(entry.create);
            if (factory == nullptr) {
                return E_OUTOFMEMORY;
            }
            const HRESULT result = factory->QueryInterface(riid, ppv);
            // Gives up the creator's reference: the factory lives on through the one
            // QueryInterface handed out, or is deleted here where the interface was refused.
            factory->Release();
            return result;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerCanUnloadNow()
{
    return ModuleCanUnload() ? S_OK : S_FALSE;
}

HRESULT ServerRegister(const ComServerClasses& classes)
{
    return Register(classes, HKEY_LOCAL_MACHINE);
}

HRESULT ServerUnregister(const ComServerClasses& classes)
{
    return Unregister(classes, HKEY_LOCAL_MACHINE);
}

HRESULT ServerInstall(const ComServerClasses& classes, BOOL install, const wchar_t* commandLine)
{
    HKEY root = nullptr;
    if (commandLine == nullptr || *commandLine == L'\0' || _wcsicmp(commandLine, L"machine") == 0) {
        root = HKEY_LOCAL_MACHINE;
    } else if (_wcsicmp(commandLine, L"user") == 0) {
        root = HKEY_CURRENT_USER;
    } else {
        return E_INVALIDARG;
    }
    return install ? Register(classes, root) : Unregister(classes, root);
}
