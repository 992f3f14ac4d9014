/*
 * Copies a 24-bit DIB section into a Picture, turning its bottom-up rows into top-down order; any
 * other handle yields an empty one.
 */
#include "tests/support/picture.h"

namespace psdtest {

Picture ReadPicture(HBITMAP bitmap)
{
    Picture picture;
    DIBSECTION section{};
    // GetObject returns the bytes it filled: a bitmap that is not a DIB section gives only a
    // BITMAP, so the size differs.
    if (bitmap == nullptr || GetObject(bitmap, sizeof section, &section) != sizeof section ||
        section.dsBm.bmBits == nullptr || section.dsBm.bmBitsPixel != 24) {
        return picture;
    }
    picture.width = section.dsBm.bmWidth;
    picture.height = section.dsBm.bmHeight;
    picture.xPelsPerMeter = section.dsBmih.biXPelsPerMeter;
    picture.yPelsPerMeter = section.dsBmih.biYPelsPerMeter;
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    for (int y = 0; y < picture.height; ++y) {
        // Bottom-up: the top row is stored last.
        const BYTE* row =
            bits + static_cast<std::ptrdiff_t>(picture.height - 1 - y) * section.dsBm.bmWidthBytes;
        for (int x = 0; x < picture.width; ++x) {
            const BYTE* pixel = row + 3 * x;
            // Bytes are stored blue, green, red, hence the reversed indexes.
            picture.pixels.push_back(RGB(pixel[2], pixel[1], pixel[0]));
        }
    }
    return picture;
}

}  // namespace psdtest
