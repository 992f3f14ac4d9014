/*
 * Hands creation to the one function the factory was built with and turns server locks into the
 * module's lock count, which ModuleCanUnload reads.
 */
#include "desktop/com/class_factory.h"

#include "desktop/com/module_lifetime.h"

IFACEMETHODIMP CClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv)
{
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return m_create(riid, ppv);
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
