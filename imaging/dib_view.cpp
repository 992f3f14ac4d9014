/*
 * Reads a bitmap handle's 24-bit DIB section into a view; the view borrows the bitmap's pixels, so
 * it must not outlive them.
 */
#include "imaging/dib_view.h"

bool ReadDib(HBITMAP bitmap, DibView& view)
{
    DIBSECTION section{};
    // A bitmap that is no DIB section fills only a BITMAP, so the returned size tells them apart.
    if (bitmap == nullptr ||
        GetObject(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) {
        return false;
    }
    const BITMAP& plain = section.dsBm;
    if (plain.bmBits == nullptr || plain.bmBitsPixel != 24 || plain.bmWidth <= 0 || plain.bmHeight <= 0 ||
        plain.bmWidthBytes < 3 * plain.bmWidth) {
        return false;
    }
    view.width = plain.bmWidth;
    view.height = plain.bmHeight;
    view.stride = static_cast<std::size_t>(plain.bmWidthBytes);
    view.bits = static_cast<const BYTE*>(plain.bmBits);
    view.xPelsPerMeter = section.dsBmih.biXPelsPerMeter;
    view.yPelsPerMeter = section.dsBmih.biYPelsPerMeter;
    return true;
}
