// Icons as resource files store them: an icon group (RT_GROUP_ICON) lists the
// images, each an RT_ICON resource holding a device-independent bitmap of
// twice the icon's height (the colour rows, then a 1-bit transparency mask)
// or a PNG stream. Decoding of the bitmap form; nothing here depends on Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::res {

struct IconGroupEntry {
    int width = 0;  // 0 in the file means 256
    int height = 0;
    int colourCount = 0;
    int planes = 0;
    int bitCount = 0;
    std::uint32_t bytes = 0;
    std::uint16_t iconId = 0;
};

bool ParseIconGroup(const std::uint8_t* bytes, std::size_t size, std::vector<IconGroupEntry>& entries);

// Pixels as 0xAARRGGBB, row 0 at the top.
struct IconImage {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    std::vector<std::uint32_t> argb;
};

// Decodes the bitmap form at 1, 4, 8, 24 or 32 bits per pixel. A pixel whose
// mask bit is set is transparent; 32-bit images carry their own alpha. False
// for anything else, a PNG stream included.
bool DecodeIconImage(const std::uint8_t* bytes, std::size_t size, IconImage& out);

// Whether the image data is a PNG stream rather than a bitmap.
bool IsPngIcon(const std::uint8_t* bytes, std::size_t size);

}  // namespace orvane::res
