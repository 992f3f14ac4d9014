// The class identifier of Orvane's thumbnail provider, and its text form
// as the registry holds it.
#pragma once

#include <windows.h>

// {b2972fca-830d-44d8-9c96-e3400b640a9d}
inline constexpr CLSID kThumbnailProviderClsid = {
    0xb2972fca, 0x830d, 0x44d8, {0x9c, 0x96, 0xe3, 0x40, 0x0b, 0x64, 0x0a, 0x9d}};
inline constexpr wchar_t kThumbnailProviderClsidText[] = L"{b2972fca-830d-44d8-9c96-e3400b640a9d}";
