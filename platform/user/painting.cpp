// Painting: invalidation, paint device contexts over the dialog's back
// buffer, and the window device contexts that GetDC hands out.

#include <cstring>

#include "platform/gdi/gdi_surface.h"
#include "platform/user/window_internal.h"

namespace {

// Lets a program draw on a dialog through device contexts that point into the pixels of
// window->backBuffer. InvalidateRect records what is due in the invalid and eraseBackground flags
// and asks Qt for a repaint; BeginPaint consumes the flags, sizes the buffer to the widget and
// makes the DC, and EndPaint frees it. The two functions given to GdiSetWindowDcHooks do the same
// for window DCs, but provide none until a back buffer exists.
HDC ProvideWindowDc(HWND window)
{
    if (!orvane::user::IsLiveWindow(window) || window->kind != WindowKind::Dialog ||
        window->backBuffer.isNull()) {
        return nullptr;
    }
    QImage& buffer = window->backBuffer;
    return GdiCreateSurfaceDC(buffer.bits(), buffer.bytesPerLine(), buffer.width(), buffer.height(), 4);
}

int ReleaseWindowDc(HWND window, HDC dc)
{
    GdiDeleteSurfaceDC(dc);
    if (orvane::user::IsLiveWindow(window) && window->widget != nullptr) {
        window->widget->update();
    }
    return 1;
}

}  // namespace

namespace orvane::user {

void FillSurface(HDC dc, COLORREF colour)
{
    if (dc == nullptr || dc->surface.topRow == nullptr) {
        return;
    }
    const HDC__::Surface& surface = dc->surface;
    for (LONG y = 0; y < surface.height; ++y) {
        BYTE* pixel = surface.topRow + y * surface.stride;
        for (LONG x = 0; x < surface.width; ++x, pixel += surface.bytesPerPixel) {
            // Pixels are stored blue first, so RGB(255, 128, 0) is written as 0, 128, 255.
            // Four-byte pixels also get 0xFF on top, as QImage's RGB32 format expects.
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
            if (surface.bytesPerPixel == 4) {
                pixel[3] = 0xFF;
            }
        }
    }
}

void InstallWindowDcHooks()
{
    GdiSetWindowDcHooks(ProvideWindowDc, ReleaseWindowDc);
}

}  // namespace orvane::user

using orvane::user::LiveWindows;

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase)
{
    if (window == nullptr) {
        for (const HWND__* live : LiveWindows()) {
            if (live->kind == WindowKind::Dialog) {
                InvalidateRect(const_cast<HWND>(live), nullptr, erase);
            }
        }
        return TRUE;
    }
    if (!orvane::user::IsLiveWindow(window)) {
        return FALSE;
    }
    // The whole client area is repainted whatever the rectangle: painting
    // more than was invalidated is always allowed.
    if (window->kind == WindowKind::Dialog) {
        window->invalid = true;
        // Requests add up until the next BeginPaint: a later call with erase FALSE does not cancel
        // an earlier one with TRUE.
        window->eraseBackground = window->eraseBackground || erase != FALSE;
    }
    if (window->widget != nullptr) {
        window->widget->update();
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window)
{
    QWidget* widget = orvane::user::WidgetOf(window);
    if (widget == nullptr) {
        return FALSE;
    }
    // repaint() paints before it returns, whereas the update() used by InvalidateRect only
    // schedules a paint.
    widget->repaint();
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (paint == nullptr) {
        return nullptr;
    }
    // Cleared before the window is checked, so after a failure hdc is null and EndPaint returns
    // FALSE without touching anything.
    std::memset(paint, 0, sizeof *paint);
    if (!orvane::user::IsLiveWindow(window) || window->kind != WindowKind::Dialog ||
        window->widget == nullptr) {
        return nullptr;
    }
    const QSize size = window->widget->size();
    // The buffer must be replaced before the DC is made, since the DC keeps a raw pointer to its
    // pixels. A new buffer has lost the earlier drawing, so the whole area is marked invalid.
    if (window->backBuffer.size() != size) {
        window->backBuffer = QImage(size, QImage::Format_RGB32);
        window->backBuffer.fill(orvane::user::DialogBackground());
        window->invalid = true;
    }
    QImage& buffer = window->backBuffer;
    paint->hdc = GdiCreateSurfaceDC(buffer.bits(), buffer.bytesPerLine(), buffer.width(), buffer.height(), 4);
    if (window->invalid) {
        paint->rcPaint = RECT{0, 0, buffer.width(), buffer.height()};
    }
    const bool erase = window->eraseBackground;
    // Both flags are cleared before WM_ERASEBKGND is sent, so an InvalidateRect made by its
    // handler stays recorded for the next paint.
    window->invalid = false;
    window->eraseBackground = false;
    if (erase) {
        paint->fErase =
            SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) != 0 ? FALSE : TRUE;
    }
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr) {
        return FALSE;
    }
    GdiDeleteSurfaceDC(paint->hdc);
    // A paint sent outside the widget's own paint event still has to reach
    // the screen.
    if (orvane::user::IsLiveWindow(window) && !window->insidePaintEvent && window->widget != nullptr) {
        window->widget->update();
    }
    return TRUE;
}
