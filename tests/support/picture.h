// Reading a bitmap back as tests compare it: every pixel as a COLORREF, row 0
// at the top, through GetObject and the section's own bits, as on Windows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32_gdi.h"

namespace psdtest {

struct Picture {
    int width = 0;
    int height = 0;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    std::vector<COLORREF> pixels;  // row by row from the top

    COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    bool operator==(const Picture& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

// An empty picture (width 0) when the handle is not a 24-bit DIB section.
Picture ReadPicture(HBITMAP bitmap);

}  // namespace psdtest
