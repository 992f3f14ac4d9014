// IUnknown written once for every COM object of Orvane's DLLs. A class lists
// the interfaces it implements as the base's arguments; QueryInterface
// answers from a table of them through the shell's QISearch (the first
// interface also stands for IUnknown), as Windows' own samples do, and the
// reference count deletes the object at zero. Every object counts itself in
// the module's lifetime while it lives, so that DllCanUnloadNow knows.
//
//   class CThing final : public ComObject<CThing, IThing, IOtherThing> {
//       friend ComObject;  // its Release deletes the object
//       ~CThing();
//       ...
//   };
#pragma once

#include <windows.h>
// After windows.h:
#include <shlwapi.h>

#include "desktop/com/module_lifetime.h"

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
   public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    IFACEMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        Derived* self = static_cast<Derived*>(this);
        const QITAB table[] = {{&__uuidof(Interfaces), OffsetOf<Interfaces>(self)}..., {nullptr, 0}};
        return QISearch(self, table, riid, ppv);
    }

    IFACEMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }

    IFACEMETHODIMP_(ULONG) Release() override
    {
        const LONG references = InterlockedDecrement(&m_references);
        if (references == 0) {
            delete static_cast<Derived*>(this);
        }
        return static_cast<ULONG>(references);
    }

   protected:
    // One reference, the creator's.
    ComObject() { ModuleObjectCreated(); }
    // Only Release destroys an object, as the most derived class.
    ~ComObject() { ModuleObjectDestroyed(); }

   private:
    // Where the object's Interface part starts, from the object's start, as
    // QISearch takes it.
    template <class Interface>
    static int OffsetOf(Derived* self)
    {
        return static_cast<int>(reinterpret_cast<const char*>(static_cast<Interface*>(self)) -
                                reinterpret_cast<const char*>(self));
    }

    volatile LONG m_references = 1;
};
