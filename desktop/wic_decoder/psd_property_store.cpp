#include "desktop/wic_decoder/psd_property_store.h"

#include <propvarutil.h>

#include <cstdio>
#include <exception>
#include <new>

#include "desktop/wic_decoder/document_properties.h"
#include "desktop/wic_decoder/image_property_keys.h"

namespace {

HRESULT SetUInt32(IPropertyStore* store, REFPROPERTYKEY key, ULONG number)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI4;
    value.ulVal = number;
    return store->SetValue(key, value);
}

HRESULT SetUInt16(IPropertyStore* store, REFPROPERTYKEY key, USHORT number)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_UI2;
    value.uiVal = number;
    return store->SetValue(key, value);
}

HRESULT SetDouble(IPropertyStore* store, REFPROPERTYKEY key, double number)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = number;
    return store->SetValue(key, value);
}

HRESULT SetText(IPropertyStore* store, REFPROPERTYKEY key, const wchar_t* text)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(text);  // the store copies it
    return store->SetValue(key, value);
}

HRESULT StoreProperties(IPropertyStore* store, const PsdSummary& properties)
{
    // As Windows shows a picture's size: "width x height".
    wchar_t dimensions[32];
    std::swprintf(dimensions, sizeof dimensions / sizeof dimensions[0], L"%u x %u",
                  static_cast<unsigned>(properties.width), static_cast<unsigned>(properties.height));
    HRESULT result = SetText(store, image_keys::kDimensions, dimensions);
    if (SUCCEEDED(result)) {
        result = SetUInt32(store, image_keys::kHorizontalSize, properties.width);
    }
    if (SUCCEEDED(result)) {
        result = SetUInt32(store, image_keys::kVerticalSize, properties.height);
    }
    if (SUCCEEDED(result)) {
        result = SetUInt32(store, image_keys::kBitDepth, properties.bitDepth);
    }
    if (SUCCEEDED(result)) {
        result = SetDouble(store, image_keys::kHorizontalResolution, properties.dpiX);
    }
    if (SUCCEEDED(result)) {
        result = SetDouble(store, image_keys::kVerticalResolution, properties.dpiY);
    }
    if (SUCCEEDED(result)) {
        result = SetUInt16(store, image_keys::kColorSpace, properties.colorSpace);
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
    if (m_values != nullptr) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    }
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
    return S_FALSE;
}
