// The shell's picture properties this handler gives, as propkey.h of the
// Windows SDK defines them (mingw-w64's header lacks them): the image
// summary set, and the EXIF colour space.
#pragma once

#include <windows.h>
// After windows.h:
#include <propkeydef.h>

namespace image_keys {

// {6444048f-4c8b-11d1-8b70-080036b11a03}
inline constexpr GUID kImageSummary = {
    0x6444048f, 0x4c8b, 0x11d1, {0x8b, 0x70, 0x08, 0x00, 0x36, 0xb1, 0x1a, 0x03}};

inline constexpr PROPERTYKEY kHorizontalSize = {kImageSummary, 3};        // UInt32
inline constexpr PROPERTYKEY kVerticalSize = {kImageSummary, 4};          // UInt32
inline constexpr PROPERTYKEY kHorizontalResolution = {kImageSummary, 5};  // Double
inline constexpr PROPERTYKEY kVerticalResolution = {kImageSummary, 6};    // Double
inline constexpr PROPERTYKEY kBitDepth = {kImageSummary, 7};              // UInt32
inline constexpr PROPERTYKEY kDimensions = {kImageSummary, 13};           // String
// System.Image.ColorSpace: 1 sRGB, 0xFFFF uncalibrated. UInt16.
inline constexpr PROPERTYKEY kColorSpace = {
    {0x14b81da1, 0x0135, 0x4d31, {0x96, 0xd9, 0x6c, 0xbf, 0xc9, 0x67, 0x1a, 0x99}}, 40961};

inline constexpr unsigned short kColorSpaceSrgb = 1;
inline constexpr unsigned short kColorSpaceUncalibrated = 0xFFFF;

}  // namespace image_keys
