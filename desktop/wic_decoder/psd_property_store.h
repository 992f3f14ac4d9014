// The property handler the shell's property system asks for a document's
// Details pane and tooltip values: initialised with the file's stream
// (IInitializeWithStream), it reads the header and resources once and
// answers from an in-memory store of those values. Read-only: every change
// is refused and IPropertyStoreCapabilities says no property is writable.
#pragma once

#include <windows.h>
// After windows.h:
#include <propsys.h>

#include "desktop/com/com_object.h"

class CPsdPropertyStore final
    : public ComObject<CPsdPropertyStore, IPropertyStore, IInitializeWithStream, IPropertyStoreCapabilities> {
   public:
    CPsdPropertyStore() = default;

    // IInitializeWithStream
    IFACEMETHODIMP Initialize(IStream* stream, DWORD mode) override;

    // IPropertyStore
    IFACEMETHODIMP GetCount(DWORD* count) override;
    IFACEMETHODIMP GetAt(DWORD index, PROPERTYKEY* key) override;
    IFACEMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    IFACEMETHODIMP SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    IFACEMETHODIMP Commit() override;

    // IPropertyStoreCapabilities
    IFACEMETHODIMP IsPropertyWritable(REFPROPERTYKEY key) override;

   private:
    friend ComObject;
    ~CPsdPropertyStore();

    // Null until Initialize succeeds.
    IPropertyStore* m_values = nullptr;
};
