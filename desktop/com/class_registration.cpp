/*
 * Turns a table of classes into registry keys below a given root and takes them out again.
 * Registration goes entry by entry, writes nothing more after the first failure and then runs the
 * removal over the table. Both directions build their paths with ClassesPath and their identifier
 * text with ClsidText, so that removal finds what registration wrote. Removal carries on past a
 * failure and reports the first one.
 */
#include "desktop/com/class_registration.h"

#include <objbase.h>

#include <cwchar>
#include <cwctype>

#include "desktop/com/empty_keys.h"

namespace {

const wchar_t kClasses[] = L"Software\\Classes";

std::wstring ClassesPath(const std::wstring& below)
{
    return std::wstring(kClasses) + L"\\" + below;
}

// The class identifier as the registry holds it, in lower case.
std::wstring ClsidText(const CLSID& clsid)
{
    // The text form is 38 characters with its braces, 39 with the terminating null, so 40 is
    // enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    for (wchar_t* letter = text; *letter != L'\0'; ++letter) {
        *letter = static_cast<wchar_t>(std::towlower(*letter));
    }
    return text;
}

std::wstring ClassKey(const ComClass& entry)
{
    return ClassesPath(L"CLSID\\" + ClsidText(*entry.clsid));
}

HRESULT SetString(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                     nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        // The registry counts REG_SZ data in bytes, the terminating null included: "Apartment", 9
        // characters, gives (9 + 1) * 2 = 20.
        const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
        RegCloseKey(handle);
    }
    return HRESULT_FROM_WIN32(status);
}

// Whether the key's default value is exactly `expected`, in any letter case.
bool DefaultValueIs(HKEY root, const std::wstring& key, const std::wstring& expected)
{
    wchar_t value[64] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    // A missing key, a value of another type and a string too long for the buffer all fail here
    // and count as no match, so the caller leaves such a key alone.
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS) {
        return false;
    }
    return _wcsicmp(value, expected.c_str()) == 0;
}

// Deletes the empty keys above `below` (a path below Software\Classes),
// innermost first, up to Software\Classes itself, which stays.
void DeleteEmptyParents(HKEY root, const std::wstring& below)
{
    const std::wstring key = ClassesPath(below);
    // Cutting the last component starts the walk at the parent: for CLSID\{class} that is
    // Software\Classes\CLSID.
    DeleteEmptyKeys(root, key.substr(0, key.rfind(L'\\')));
}

HRESULT DeleteTree(HKEY root, const std::wstring& key)
{
    const LSTATUS status = RegDeleteTreeW(root, key.c_str());
    // A key that is already gone counts as removed, so unregistering twice succeeds.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT RegisterClass(HKEY root, const ComClass& entry, const std::wstring& dllPath)
{
    const std::wstring server = ClassKey(entry) + L"\\InprocServer32";
    HRESULT result = SetString(root, ClassKey(entry), nullptr, entry.description);
    if (SUCCEEDED(result)) {
        result = SetString(root, server, nullptr, dllPath);
    }
    if (SUCCEEDED(result)) {
        result = SetString(root, server, L"ThreadingModel", entry.threadingModel);
    }
    // The list pointer itself must not be null: a class without such keys still needs a list that
    // holds just the closing nullptr.
    for (const wchar_t* const* key = entry.namedBy; SUCCEEDED(result) && *key != nullptr; ++key) {
        result = SetString(root, ClassesPath(*key), nullptr, ClsidText(*entry.clsid));
    }
    return result;
}

HRESULT UnregisterClass(HKEY root, const ComClass& entry)
{
    HRESULT result = DeleteTree(root, ClassKey(entry));
    DeleteEmptyParents(root, L"CLSID\\" + ClsidText(*entry.clsid));
    for (const wchar_t* const* key = entry.namedBy; *key != nullptr; ++key) {
        const std::wstring path = ClassesPath(*key);
        // Another program's class that replaced ours stays.
        if (DefaultValueIs(root, path, ClsidText(*entry.clsid))) {
            const HRESULT deleted = DeleteTree(root, path);
            if (FAILED(deleted) && SUCCEEDED(result)) {
                result = deleted;
            }
        }
        DeleteEmptyParents(root, *key);
    }
    return result;
}

}  // namespace

HRESULT RegisterClasses(HKEY root, const ComServerClasses& classes, const std::wstring& dllPath)
{
    HRESULT result = S_OK;
    for (const ComClass& entry : classes) {
        if (SUCCEEDED(result)) {
            result = RegisterClass(root, entry, dllPath);
        }
    }
    // The removal's own result is dropped, so that the caller learns why the registration failed.
    // Entries that were never written do no harm there, as missing keys are no failure.
    if (FAILED(result)) {
        UnregisterClasses(root, classes);
    }
    return result;
}

HRESULT UnregisterClasses(HKEY root, const ComServerClasses& classes)
{
    HRESULT result = S_OK;
    for (const ComClass& entry : classes) {
        const HRESULT removed = UnregisterClass(root, entry);
        if (FAILED(removed) && SUCCEEDED(result)) {
            result = removed;
        }
    }
    return result;
}
