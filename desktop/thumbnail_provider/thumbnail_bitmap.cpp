/*
 * Copies a picture's three-byte pixels into a new 32-bit DIB section, colours premultiplied by
 * alpha where the picture has it and opaque otherwise. The caller owns the returned bitmap; null
 * means none could be made.
 */
#include "desktop/thumbnail_provider/thumbnail_bitmap.h"

#include <cstddef>

HBITMAP MakeThumbnailBitmap(const DibView& source)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = source.width;
    // Bottom row first, the layout every reader of a DIB section takes
    // without asking (GetObject reports a top-down section's height as
    // positive under Wine).
    info.bmiHeader.biHeight = source.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
        return nullptr;
    }
    auto* out = static_cast<BYTE*>(bits);
    // The rows are read from the last up to match the positive height. `out` simply runs on from
    // row to row, since four-byte pixels leave no padding.
    for (std::int32_t y = source.height - 1; y >= 0; --y) {
        const BYTE* in = source.TopDownRow(y);
        if (source.alpha != nullptr) {
            const BYTE* alpha = source.AlphaRow(y);
            for (std::int32_t x = 0; x < source.width; ++x, in += 3, out += 4) {
                const unsigned a = alpha[x];
                // Adding 127 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101, where
                // plain division would give 100. Alpha 255 leaves the colour unchanged.
                out[0] = static_cast<BYTE>((in[0] * a + 127) / 255);
                out[1] = static_cast<BYTE>((in[1] * a + 127) / 255);
                out[2] = static_cast<BYTE>((in[2] * a + 127) / 255);
                out[3] = static_cast<BYTE>(a);
            }
            continue;
        }
        for (std::int32_t x = 0; x < source.width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
    return bitmap;
}
