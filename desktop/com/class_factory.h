// The class factory COM asks a DLL for, one for every class the DLL serves:
// it makes that class's objects with the class's creation function.
#pragma once

#include <windows.h>

#include <new>

#include "desktop/com/com_object.h"

// Makes a new object and hands out its `riid` interface, or fails with
// E_OUTOFMEMORY or E_NOINTERFACE and leaves nothing alive.
using CreateComObjectFunction = HRESULT (*)(REFIID riid, void** ppv);

template <class Object>
HRESULT CreateComObject(REFIID riid, void** ppv)
{
    auto* object = new (std::nothrow) Object();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The caller's reference, or none, and the object goes.
    const HRESULT result = object->QueryInterface(riid, ppv);
    object->Release();
    return result;
}

class CClassFactory final : public ComObject<CClassFactory, IClassFactory> {
   public:
    explicit CClassFactory(CreateComObjectFunction create) : m_create(create) {}

    // IClassFactory
    IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    IFACEMETHODIMP LockServer(BOOL lock) override;

   private:
    friend ComObject;
    ~CClassFactory() = default;

    CreateComObjectFunction m_create;
};
