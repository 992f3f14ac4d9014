// The class factory that COM asks for the thumbnail provider.
#pragma once

#include <windows.h>

class CClassFactory final : public IClassFactory {
   public:
    CClassFactory();
    // Copying is deleted because a copy would start life without a call to ModuleObjectCreated.
    CClassFactory(const CClassFactory&) = delete;
    CClassFactory& operator=(const CClassFactory&) = delete;

    // IUnknown
    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    IFACEMETHODIMP_(ULONG) AddRef() override;
    IFACEMETHODIMP_(ULONG) Release() override;

    // IClassFactory
    IFACEMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    IFACEMETHODIMP LockServer(BOOL lock) override;

   private:
    // Private, so that outside code ends the object through Release.
    ~CClassFactory();

    // Starts at 1 for the creator, who must call Release when done.
    volatile LONG m_references = 1;
};
