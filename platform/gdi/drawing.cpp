// The stand-in GDI's pixels: filling a rectangle with a brush's colour, and
// reading one pixel back.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

using orvane::gdi::ContextOf;
using orvane::gdi::GdiContext;
using orvane::gdi::GdiObject;
using orvane::gdi::Inside;
using orvane::gdi::ObjectKind;
using orvane::gdi::ObjectOf;
using orvane::gdi::PixelAt;

// Returns 0 only for a bad context, rectangle or brush; a hollow brush or a rectangle wholly off
// the surface counts as success and draws nothing.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    GdiContext* context = ContextOf(dc);
    GdiObject* brushObject = ObjectOf(brush);
    if (context == nullptr || rect == nullptr || brushObject == nullptr ||
        brushObject->kind != ObjectKind::Brush) {
        return 0;
    }
    const auto* fill = static_cast<HBRUSH__*>(brushObject);
    const HDC__::Surface& surface = context->surface;
    // The right and bottom edges are exclusive. On an 8 x 20 surface, a rectangle from (-5, 2) to
    // (10, 50) is cut to columns 0 to 7 and rows 2 to 19.
    const LONG left = std::max<LONG>(rect->left, 0);
    const LONG top = std::max<LONG>(rect->top, 0);
    const LONG right = std::min<LONG>(rect->right, surface.width);
    const LONG bottom = std::min<LONG>(rect->bottom, surface.height);
    if (fill->hollow || left >= right || top >= bottom) {
        return 1;
    }
    const BYTE blue = GetBValue(fill->colour);
    const BYTE green = GetGValue(fill->colour);
    const BYTE red = GetRValue(fill->colour);
    for (LONG y = top; y < bottom; ++y) {
        BYTE* pixel = PixelAt(surface, left, y);
        const std::size_t bytes =
            static_cast<std::size_t>(right - left) * static_cast<std::size_t>(surface.bytesPerPixel);
        // With three equal channels and no fourth byte, every byte of the run is the same, so one
        // memset fills the row. Surfaces with 4 bytes per pixel take the loop below, which leaves
        // the fourth byte as it was.
        if (blue == green && green == red && surface.bytesPerPixel == 3) {
            std::memset(pixel, blue, bytes);
            continue;
        }
        for (LONG x = left; x < right; ++x, pixel += surface.bytesPerPixel) {
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
        }
    }
    return 1;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    GdiContext* context = ContextOf(dc);
    // The bounds check must come before PixelAt, which computes an address without checking it.
    if (context == nullptr || !Inside(context->surface, x, y)) {
        return CLR_INVALID;
    }
    const BYTE* pixel = PixelAt(context->surface, x, y);
    // Pixels are stored blue first, so the bytes are read in reverse to give RGB its red, green
    // and blue.
    return RGB(pixel[2], pixel[1], pixel[0]);
}
