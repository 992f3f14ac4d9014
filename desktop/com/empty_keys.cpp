/*
 * Deletes registry keys that hold nothing, climbing one path component at a time until a key is
 * not deleted or two levels remain.
 */
#include "desktop/com/empty_keys.h"

#include <algorithm>

bool DeleteKeyIfEmpty(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return false;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    const LSTATUS status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && subkeys == 0 && values == 0 &&
           RegDeleteKeyW(root, key.c_str()) == ERROR_SUCCESS;
}

void DeleteEmptyKeys(HKEY root, std::wstring key)
{
    // Software\Classes\CLSID has two backslashes and may go; Software\Classes has one, which ends
    // the loop.
    while (std::count(key.begin(), key.end(), L'\\') >= 2 && DeleteKeyIfEmpty(root, key)) {
        key.erase(key.rfind(L'\\'));
    }
}
