/*
 * Fills an in-memory property store once and then serves reads from it. Initialize reads a summary
 * from the stream, creates the store, has StoreProperties set the values and puts it in m_values
 * only when all of that has worked. The reading methods forward to m_values and return
 * E_UNEXPECTED while it is null, so Initialize must succeed first.
 */
#include "desktop/wic_decoder/psd_property_store.h"

#include <propvarutil.h>

#include <cstdio>
#include <exception>
#include <new>

#include "desktop/wic_decoder/document_properties.h"
#include "desktop/wic_decoder/image_property_keys.h"

namespace {

// The summary's values, each made by propvarutil's own initialiser, set in
// the store (which keeps copies of its own) and freed again.
HRESULT StoreProperties(IPropertyStore* store, const PsdSummary& properties)
{
    // As Windows shows a picture's size: "width x height".
    wchar_t dimensions[32];
    // Two 10-digit numbers, the separator and the terminator take 24 characters, so 32 are enough.
    std::swprintf(dimensions, sizeof dimensions / sizeof dimensions[0], L"%u x %u",
                  static_cast<unsigned>(properties.width), static_cast<unsigned>(properties.height));
    struct Property {
        const PROPERTYKEY& key;
        PROPVARIANT value;
    };
    // The initialisers below fill these by index, so both orders must match; index 3, for example,
    // is the bit depth.
    Property values[] = {
        {image_keys::kDimensions, {}},           {image_keys::kHorizontalSize, {}},
        {image_keys::kVerticalSize, {}},         {image_keys::kBitDepth, {}},
        {image_keys::kHorizontalResolution, {}}, {image_keys::kVerticalResolution, {}},
        {image_keys::kColorSpace, {}},
    };
    // Only this result is kept: the string's copy is allocated and can fail, while the numeric
    // initialisers just fill in the variant.
    HRESULT result = InitPropVariantFromString(dimensions, &values[0].value);
    InitPropVariantFromUInt32(properties.width, &values[1].value);
    InitPropVariantFromUInt32(properties.height, &values[2].value);
    InitPropVariantFromUInt32(properties.bitDepth, &values[3].value);
    InitPropVariantFromDouble(properties.dpiX, &values[4].value);
    InitPropVariantFromDouble(properties.dpiY, &values[5].value);
    InitPropVariantFromUInt16(properties.colorSpace, &values[6].value);
    // After a failure nothing more is stored, but the loop goes on so that each variant is still
    // cleared.
    for (Property& property : values) {
        if (SUCCEEDED(result)) {
            result = store->SetValue(property.key, property.value);
        }
        PropVariantClear(&property.value);
    }
    return result;
}

}  // namespace

CPsdPropertyStore::~CPsdPropertyStore()
{
    if (m_values != nullptr) {
        m_values->Release();
    }
}

IFACEMETHODIMP CPsdPropertyStore::Initialize(IStream* stream, DWORD /*mode*/)
{
    if (stream == nullptr) {
        return E_INVALIDARG;
    }
    // After a failed call m_values is still null, so Initialize may be tried again; after a
    // success it may not.
    if (m_values != nullptr) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    }
    // Exceptions must not cross the COM boundary, so they become HRESULTs here.
    try {
        PsdSummary properties;
        HRESULT result = ReadPsdSummary(stream, properties);
        if (FAILED(result)) {
            return result;
        }
        IPropertyStore* values = nullptr;
        result = PSCreateMemoryPropertyStore(__uuidof(IPropertyStore), reinterpret_cast<void**>(&values));
        if (FAILED(result)) {
            return result;
        }
        result = StoreProperties(values, properties);
        if (FAILED(result)) {
            values->Release();
            return result;
        }
        m_values = values;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

IFACEMETHODIMP CPsdPropertyStore::GetCount(DWORD* count)
{
    if (count == nullptr) {
        return E_POINTER;
    }
    *count = 0;
    return m_values != nullptr ? m_values->GetCount(count) : E_UNEXPECTED;
}

IFACEMETHODIMP CPsdPropertyStore::GetAt(DWORD index, PROPERTYKEY* key)
{
    if (key == nullptr) {
        return E_POINTER;
    }
    return m_values != nullptr ? m_values->GetAt(index, key) : E_UNEXPECTED;
}

IFACEMETHODIMP CPsdPropertyStore::GetValue(REFPROPERTYKEY key, PROPVARIANT* value)
{
    if (value == nullptr) {
        return E_POINTER;
    }
    // Done first so that the caller can clear the variant even when E_UNEXPECTED is returned.
    PropVariantInit(value);
    return m_values != nullptr ? m_values->GetValue(key, value) : E_UNEXPECTED;
}

IFACEMETHODIMP CPsdPropertyStore::SetValue(REFPROPERTYKEY /*key*/, REFPROPVARIANT /*value*/)
{
    return STG_E_ACCESSDENIED;
}

IFACEMETHODIMP CPsdPropertyStore::Commit()
{
    return STG_E_ACCESSDENIED;
}

IFACEMETHODIMP CPsdPropertyStore::IsPropertyWritable(REFPROPERTYKEY /*key*/)
{
    // S_FALSE means no, yet it is a success code that SUCCEEDED accepts.
    return S_FALSE;
}
