/*
 * Writes and removes the machine-wide registry keys that tie .psd files to the thumbnail provider.
 * Registration stores the class first and the handler entries after it, stops writing at the first
 * failure and then calls the removal to undo what was written. Removal deletes the class, then the
 * handler entries that still name this provider, and tidies up empty parent keys along the way.
 * The first error from writing or deleting an entry is returned, but a parent key that cannot be
 * tidied up is not reported.
 */
#include "desktop/thumbnail_provider/registration.h"

#include <cwchar>
#include <string>

#include "desktop/thumbnail_provider/provider_clsid.h"

namespace {

const wchar_t kClasses[] = L"Software\\Classes";
const wchar_t kThumbnailHandler[] = L"{e357fccd-a995-4576-b01f-234630154e96}";
const wchar_t kDescription[] = L"Orvane PSD thumbnail provider";

// The handler entries, each with the keys above it that are ours to remove
// once empty, innermost first.
const wchar_t* const kHandlerParents[][3] = {
    {L".psd\\ShellEx", L".psd", nullptr},
    {L"SystemFileAssociations\\.psd\\ShellEx", L"SystemFileAssociations\\.psd", L"SystemFileAssociations"},
};

std::wstring ClassesPath(const std::wstring& below)
{
    return std::wstring(kClasses) + L"\\" + below;
}

std::wstring ClassKey()
{
    return ClassesPath(std::wstring(L"CLSID\\") + kThumbnailProviderClsidText);
}

// Creates the key when it is absent and opens it otherwise; a null name sets the default value.
HRESULT SetString(const std::wstring& key, const wchar_t* name, const wchar_t* value)
{
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        // REG_SZ sizes are in bytes and include the terminating null: "Apartment" has 9
        // characters, so (9 + 1) * 2 = 20.
        const auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
        status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
        RegCloseKey(handle);
    }
    return HRESULT_FROM_WIN32(status);
}

// Whether the key's default value is exactly `expected`.
bool DefaultValueIs(const std::wstring& key, const wchar_t* expected)
{
    wchar_t value[64] = {};
    // One character is held back so that the text always ends in a null. A value too long for the
    // other 63 characters fails the call and counts as no match; the class identifier's text needs
    // 39.
    DWORD bytes = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
        ERROR_SUCCESS) {
        return false;
    }
    return _wcsicmp(value, expected) == 0;
}

// Deletes the key when it has neither subkeys nor values.
void DeleteIfEmpty(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    const LSTATUS status = RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(handle);
    // The value count matters because RegDeleteKeyW deletes a key together with its values.
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0) {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
}

}  // namespace

HRESULT RegisterThumbnailProvider(const wchar_t* dllPath)
{
    const std::wstring server = ClassKey() + L"\\InprocServer32";
    HRESULT result = SetString(ClassKey(), nullptr, kDescription);
    if (SUCCEEDED(result)) {
        result = SetString(server, nullptr, dllPath);
    }
    if (SUCCEEDED(result)) {
        result = SetString(server, L"ThreadingModel", L"Apartment");
    }
    for (const auto& parents : kHandlerParents) {
        if (SUCCEEDED(result)) {
            result = SetString(ClassesPath(std::wstring(parents[0]) + L"\\" + kThumbnailHandler), nullptr,
                               kThumbnailProviderClsidText);
        }
    }
    // The removal's own result is dropped so that the caller sees the error that stopped the
    // registration.
    if (FAILED(result)) {
        UnregisterThumbnailProvider();
    }
    return result;
}

HRESULT UnregisterThumbnailProvider()
{
    LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str());
    // A class that is already absent counts as removed, so unregistering twice succeeds.
    HRESULT result =
        status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
    for (const auto& parents : kHandlerParents) {
        const std::wstring handler = ClassesPath(std::wstring(parents[0]) + L"\\" + kThumbnailHandler);
        // Another program's handler that replaced ours stays.
        if (DefaultValueIs(handler, kThumbnailProviderClsidText)) {
            status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, handler.c_str());
            // The loop goes on after a failure, and only the first error is kept.
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && SUCCEEDED(result)) {
                result = HRESULT_FROM_WIN32(status);
            }
        }
        // The order matters: .psd still has a subkey until .psd\ShellEx is deleted, and would be
        // kept if it were tried first.
        for (const wchar_t* parent : parents) {
            if (parent != nullptr) {
                DeleteIfEmpty(ClassesPath(parent));
            }
        }
    }
    return result;
}
