// The drawn picture as the front ends read it: a 24-bit DIB section's size,
// resolution and pixel rows, bottom row first, each padded to 4 bytes, read
// by the Win32 subset's ReadDibSection (platform/dib_section.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32_gdi.h"

struct DibView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::size_t stride = 0;      // bytes from one stored row to the next
    const BYTE* bits = nullptr;  // the bottom row, blue, green, red per pixel
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    // The picture's transparency, where it has any: one byte a pixel, rows
    // top first, `width` bytes apart; null for an opaque picture.
    const BYTE* alpha = nullptr;
    // The ICC profile the colours are in, where the picture carries one.
    const BYTE* colourProfile = nullptr;
    std::size_t colourProfileSize = 0;
    // Whether the picture is grey (every pixel's three channels equal), so
    // that an encoder may write one channel for the three.
    bool grey = false;
    // The picture's 16-bit samples, where its document has them and the
    // picture keeps them: rows top first, `deepStride` bytes apart, each
    // pixel's samples big-endian as PNG holds them, grey or red, green, blue
    // as `grey` says, then alpha where `alpha` is set. Null otherwise.
    const BYTE* deep = nullptr;
    std::size_t deepStride = 0;

    // Row y counted from the top of the picture.
    const BYTE* TopDownRow(std::int32_t y) const
    {
        return bits + static_cast<std::size_t>(height - 1 - y) * stride;
    }
    const BYTE* AlphaRow(std::int32_t y) const
    {
        return alpha + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    // Samples a pixel as the encoders write it: grey or red, green, blue,
    // then alpha where there is one; and their bytes, two a sample where the
    // picture has its 16-bit samples.
    std::size_t WrittenChannels() const { return std::size_t{grey ? 1u : 3u} + (alpha != nullptr ? 1u : 0u); }
    std::size_t WrittenPixelBytes() const { return WrittenChannels() * (deep != nullptr ? 2 : 1); }
    const BYTE* DeepRow(std::int32_t y) const { return deep + static_cast<std::size_t>(y) * deepStride; }
};

// False when the handle is not a bottom-up 24-bit DIB section with pixels.
bool ReadDib(HBITMAP bitmap, DibView& view);
