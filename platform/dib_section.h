// The pixels of a 24-bit bottom-up DIB section, read back through GetObject,
// as on Windows: the one place that tells such a section from any other
// bitmap, for the pixel store that draws into it and for the front ends that
// read the drawn picture (imaging/dib_view.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32_gdi.h"

struct DibSectionPixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Bytes from one stored row to the next: three a pixel, padded to 4
    // bytes, as the DIB format lays rows out.
    std::size_t stride = 0;
    BYTE* bits = nullptr;  // the bottom row, blue, green, red per pixel
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
};

// False when `bitmap` is not a bottom-up, uncompressed 24-bit DIB section
// with pixels (a device-dependent bitmap, another depth, a top-down section).
bool ReadDibSection(HBITMAP bitmap, DibSectionPixels& pixels);
