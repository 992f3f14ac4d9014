/*
 * Fills the caller's struct from one GetObject query, leaving it untouched on failure; the pixel
 * pointer stays valid only while the bitmap lives.
 */
#include "platform/dib_section.h"

bool ReadDibSection(HBITMAP bitmap, DibSectionPixels& pixels)
{
    DIBSECTION section{};
    // GetObject returns a smaller size for a bitmap that is no DIB section.
    if (bitmap == nullptr ||
        GetObject(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) {
        return false;
    }
    const BITMAP& plain = section.dsBm;
    const BITMAPINFOHEADER& header = section.dsBmih;
    if (plain.bmBits == nullptr || plain.bmBitsPixel != 24 || header.biBitCount != 24 ||
        header.biCompression != BI_RGB || plain.bmWidth <= 0 || plain.bmHeight <= 0 || header.biHeight <= 0) {
        return false;
    }
    pixels.width = plain.bmWidth;
    pixels.height = plain.bmHeight;
    // Width 5: 120 bits round up to 4 words, 16 bytes.
    pixels.stride = (static_cast<std::size_t>(plain.bmWidth) * 24 + 31) / 32 * 4;
    pixels.bits = static_cast<BYTE*>(plain.bmBits);
    pixels.xPelsPerMeter = header.biXPelsPerMeter;
    pixels.yPelsPerMeter = header.biYPelsPerMeter;
    return true;
}
