// Named registry values a DLL writes beside its COM classes' keys, as one
// table: on registration each is written (its key made as needed); on
// unregistration each is removed while it still holds what was written (a
// value another program changed since stays), then the keys above it that
// are left empty, up to the first two levels of the path, which stay.
#pragma once

#include <windows.h>

#include <cstddef>

struct RegistryValue {
    // Below the root, e.g. L"Software\\Classes\\.psd".
    const wchar_t* key;
    // nullptr for the key's default value.
    const wchar_t* name;
    // REG_SZ (text), REG_DWORD (number) or REG_BINARY (bytes, size), or
    // REG_NONE for the key alone, without a value.
    DWORD type;
    const wchar_t* text;
    DWORD number;
    const BYTE* bytes;
    DWORD size;
};

// Writes every value; on a failure removes what it wrote.
HRESULT WriteRegistryValues(HKEY root, const RegistryValue* values, std::size_t count);
// Keys and values already missing are no failure.
HRESULT RemoveRegistryValues(HKEY root, const RegistryValue* values, std::size_t count);
