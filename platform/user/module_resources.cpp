// The program module's embedded resources and the Win32 resource functions
// over them.

#include "platform/user/module_resources.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Holds the one parsed resource image of the program and serves Win32 lookups from it.
// UserSetModuleResources has to run first; after that ModuleResources turns a module handle into
// the directory, FindResourceA wraps a found entry in an HRSRC, and LoadResource and
// SizeofResource read that entry's data pointer and size. LoadStringA takes its own path through
// the string tables and converts the text to UTF-8. The data is not copied, so the registered
// bytes must stay in place while resources are in use.
struct ModuleState {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    orvane::res::ResourceDirectory directory;
};

// Function-local, so that registration from another file's static
// initialiser finds it constructed.
ModuleState& Module()
{
    static ModuleState state;
    return state;
}

// The module handle: the address of a byte of ours, as a module handle on
// Windows is the address at which the module is loaded.
const char g_moduleTag = 0;

HINSTANCE ProgramModule()
{
    return reinterpret_cast<HINSTANCE>(const_cast<char*>(&g_moduleTag));
}

}  // namespace

struct HRSRC__ {
    const orvane::res::ResourceEntry* entry;
};

// Parsing again replaces the entries that HRSRC handles point to, so this belongs before the first
// lookup. If the image is malformed part way, the entries ahead of the fault can still be found.
void UserSetModuleResources(const std::uint8_t* bytes, std::size_t size)
{
    ModuleState& state = Module();
    state.bytes = bytes;
    state.size = size;
    state.directory.Parse(bytes, size);
}

namespace orvane::user {

// A null instance means the program's own module, just as the handle from
// GetModuleHandleA(nullptr) does.
const res::ResourceDirectory* ModuleResources(HINSTANCE instance)
{
    if (instance != nullptr && instance != ProgramModule()) {
        return nullptr;
    }
    return &Module().directory;
}

res::ResourceId IdFromName(LPCSTR name)
{
    // An ordinal is a small number in place of a pointer, so this test must come before name[0] is
    // read.
    if (IS_INTRESOURCE(name)) {
        return res::ResourceId::Ordinal(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(name)));
    }
    if (name[0] == '#') {
        unsigned value = 0;
        // The bound on value stops the loop before a long run of digits can overflow: the largest
        // result is 65535 * 10 + 9.
        for (const char* c = name + 1; *c >= '0' && *c <= '9' && value <= 0xFFFF; ++c) {
            value = value * 10 + static_cast<unsigned>(*c - '0');
        }
        return res::ResourceId::Ordinal(static_cast<std::uint16_t>(value));
    }
    std::u16string text;
    for (const char* c = name; *c != '\0'; ++c) {
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9
        // becomes 0x00E9, not 0xFFE9.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return res::ResourceId::Name(text);
}

std::string Utf8FromUtf16(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, written below as F0 9F 98 80. The extra ++i steps over the low
            // half.
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // an unpaired surrogate
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace orvane::user

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    return moduleName == nullptr ? ProgramModule() : nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    const orvane::res::ResourceDirectory* directory = orvane::user::ModuleResources(module);
    if (directory == nullptr || name == nullptr || type == nullptr) {
        return nullptr;
    }
    const orvane::res::ResourceEntry* entry =
        directory->Find(orvane::user::IdFromName(type), orvane::user::IdFromName(name));
    if (entry == nullptr) {
        return nullptr;
    }
    // Handles stay valid for the module's life, as on Windows.
    static thread_local std::vector<std::unique_ptr<HRSRC__>> handles;
    for (const auto& handle : handles) {
        if (handle->entry == entry) {
            return handle.get();
        }
    }
    // When the vector grows it moves the unique_ptrs, not the HRSRC__ objects they own, so handles
    // given out earlier keep their addresses.
    handles.push_back(std::make_unique<HRSRC__>(HRSRC__{entry}));
    return handles.back().get();
}

// The result points straight into the registered bytes: callers must treat it as read-only and
// have nothing to free.
HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    return resource == nullptr ? nullptr : const_cast<std::uint8_t*>(resource->entry->data);
}

LPVOID LockResource(HGLOBAL data)
{
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource == nullptr ? 0 : static_cast<DWORD>(resource->entry->size);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax)
{
    if (buffer == nullptr || bufferMax <= 0) {
        return 0;
    }
    // Terminated before the lookup, so a missing string leaves the caller an empty one.
    buffer[0] = '\0';
    const orvane::res::ResourceDirectory* directory = orvane::user::ModuleResources(instance);
    std::u16string text;
    if (directory == nullptr || !orvane::res::FindString(*directory, id, text)) {
        return 0;
    }
    const std::string narrow = orvane::user::Utf8FromUtf16(text);
    // Lengths here are UTF-8 bytes, not characters. A 10-byte string with bufferMax 8 is cut to 7
    // bytes plus the terminator, and 7 is returned.
    const std::size_t count = std::min(narrow.size(), static_cast<std::size_t>(bufferMax - 1));
    std::memcpy(buffer, narrow.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}
