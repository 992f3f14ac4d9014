/*
 * Writes a table of registry values under a root key and takes them out again. Both directions
 * build a value's data with DataOf, so removal can compare byte for byte with what writing stored.
 * Writing stops at the first failure and undoes the entries before it; removal carries on through
 * the table and returns the first failure it met.
 */
#include "desktop/wic_decoder/registry_values.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "desktop/com/empty_keys.h"

namespace {

// The value's data as the registry holds it.
std::vector<BYTE> DataOf(const RegistryValue& value)
{
    switch (value.type) {
        case REG_SZ: {
            const auto* text = reinterpret_cast<const BYTE*>(value.text);
            // The terminator is part of the data: L"abc" gives 4 characters, 8 bytes.
            return std::vector<BYTE>(text, text + (std::wcslen(value.text) + 1) * sizeof(wchar_t));
        }
        case REG_DWORD: {
            const auto* number = reinterpret_cast<const BYTE*>(&value.number);
            return std::vector<BYTE>(number, number + sizeof value.number);
        }
        case REG_BINARY:
            return std::vector<BYTE>(value.bytes, value.bytes + value.size);
        default:
            return {};
    }
}

HRESULT Write(HKEY root, const RegistryValue& value)
{
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(root, value.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS && value.type != REG_NONE) {
        const std::vector<BYTE> data = DataOf(value);
        status =
            RegSetValueExW(handle, value.name, 0, value.type, data.data(), static_cast<DWORD>(data.size()));
    }
    if (handle != nullptr) {
        RegCloseKey(handle);
    }
    return HRESULT_FROM_WIN32(status);
}

// Whether the value holds exactly what the table says.
bool StillOurs(HKEY key, const RegistryValue& value)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, value.name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != value.type) {
        return false;
    }
    std::vector<BYTE> held(size);
    // A value that grew since its size was asked fails here and counts as changed; one that shrank
    // is cut to its real length before the comparison.
    if (RegQueryValueExW(key, value.name, nullptr, nullptr, held.data(), &size) != ERROR_SUCCESS) {
        return false;
    }
    held.resize(size);
    return held == DataOf(value);
}

HRESULT Remove(HKEY root, const RegistryValue& value)
{
    HKEY handle = nullptr;
    LSTATUS status = RegOpenKeyExW(root, value.key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &handle);
    if (status == ERROR_FILE_NOT_FOUND) {
        return S_OK;
    }
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(status);
    }
    // A missing or changed value is skipped without an error, and the empty keys are still cleaned
    // up below.
    if (value.type != REG_NONE && StillOurs(handle, value)) {
        status = RegDeleteValueW(handle, value.name);
    }
    RegCloseKey(handle);
    // The key and those above it that are left empty, keeping the first
    // two levels.
    DeleteEmptyKeys(root, value.key);
    // The value may vanish between the comparison and the deletion, which counts as removed.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace

HRESULT WriteRegistryValues(HKEY root, const RegistryValue* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT result = Write(root, values[i]);
        if (FAILED(result)) {
            // Entry i is left out: a failure at index 2 undoes entries 0 and 1. The removal's own
            // result is dropped so that the caller learns why writing failed.
            RemoveRegistryValues(root, values, i);
            return result;
        }
    }
    return S_OK;
}

HRESULT RemoveRegistryValues(HKEY root, const RegistryValue* values, std::size_t count)
{
    HRESULT result = S_OK;
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT removed = Remove(root, values[i]);
        if (FAILED(removed) && SUCCEEDED(result)) {
            result = removed;
        }
    }
    return result;
}
