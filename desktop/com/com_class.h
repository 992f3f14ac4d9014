// One COM class a DLL serves, as one entry of the DLL's table: what makes
// its objects and every registry key that registers it, so that the class
// factory, DllRegisterServer and DllUnregisterServer all read the same
// entry and the keys are written down once.
#pragma once

#include <windows.h>

#include <cstddef>

#include "desktop/com/class_factory.h"

struct ComClass {
    const CLSID* clsid;
    // The class key's default value, a name a person can read.
    const wchar_t* description;
    // InprocServer32's ThreadingModel: "Apartment", "Both", ...
    const wchar_t* threadingModel;
    CreateComObjectFunction create;
    // Keys below Software\Classes whose default value names the class, by
    // which a client finds it (a type's shell handler, say): written on
    // registration, and on unregistration removed while they still name
    // this class, then the keys above them left empty. nullptr ends the
    // list.
    const wchar_t* const* namedBy;
};

// The classes one DLL serves.
struct ComServerClasses {
    const ComClass* classes;
    std::size_t count;

    const ComClass* begin() const { return classes; }
    const ComClass* end() const { return classes + count; }
};
