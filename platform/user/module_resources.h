// The resources of the program's own module. Off Windows the build compiles
// the resource script to the .res format and embeds it; the generated source
// hands the bytes over here during static initialisation, and the resource
// functions of win32_user.h (FindResourceA, LoadStringA, LoadIconA,
// DialogBoxParamA) read them through the module handle GetModuleHandleA(NULL)
// gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/user/res_file.h"
#include "platform/win32_user.h"

void UserSetModuleResources(const std::uint8_t* bytes, std::size_t size);

namespace orvane::user {

// The directory of the module's resources; null for a handle that is not a
// module (only the program's own module exists here).
const res::ResourceDirectory* ModuleResources(HINSTANCE instance);

// A resource type or name given as a Win32 name: an ordinal made with
// MAKEINTRESOURCE, "#123", or a string.
res::ResourceId IdFromName(LPCSTR name);

// UTF-16 text as the 8-bit strings of this platform: UTF-8.
std::string Utf8FromUtf16(const std::u16string& text);

}  // namespace orvane::user
