/*
 * Hands out thumbnail providers to COM clients through a reference-counted factory. The factory
 * counts itself as a module object from constructor to destructor, while LockServer changes the
 * separate lock count; either count above zero keeps the DLL loaded. CreateInstance makes a new
 * provider on each call and leaves the caller only the reference that QueryInterface took.
 */
#include "desktop/thumbnail_provider/class_factory.h"

#include <new>

#include "desktop/thumbnail_provider/module_lifetime.h"
#include "desktop/thumbnail_provider/thumbnail_provider.h"

CClassFactory::CClassFactory()
{
    ModuleObjectCreated();
}

CClassFactory::~CClassFactory()
{
    ModuleObjectDestroyed();
}

IFACEMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

IFACEMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

IFACEMETHODIMP_(ULONG) CClassFactory::Release()
{
    // The count is kept in a local because m_references is gone once delete has run.
    const LONG references = InterlockedDecrement(&m_references);
    if (references == 0) {
        delete this;
    }
    return static_cast<ULONG>(references);
}

IFACEMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // Aggregation is refused because the provider has no way to forward its IUnknown to an outer
    // object.
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    auto* provider = new (std::nothrow) CThumbnailProvider();
    if (provider == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The caller's reference, or none, and the object goes.
    const HRESULT result = provider->QueryInterface(riid, ppv);
    provider->Release();
    return result;
}

IFACEMETHODIMP CClassFactory::LockServer(BOOL lock)
{
    if (lock) {
        ModuleLock();
    } else {
        ModuleUnlock();
    }
    return S_OK;
}
