// The stand-in GDI's device contexts: the screen's and the windows' (through
// the hooks the window subset sets), memory contexts and the bitmap selected
// into each, the context's stretch mode and brush origin, and the surface
// contexts over pixels a window owns.

#include <new>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/gdi_surface.h"

using orvane::gdi::AddLiveHandle;
using orvane::gdi::AttachBitmap;
using orvane::gdi::ContextKind;
using orvane::gdi::ContextOf;
using orvane::gdi::ContextOfLocked;
using orvane::gdi::DefaultBitmap;
using orvane::gdi::GdiContext;
using orvane::gdi::GdiObject;
using orvane::gdi::HandlesLock;
using orvane::gdi::LiveHandles;
using orvane::gdi::ObjectKind;
using orvane::gdi::ObjectOfLocked;
using orvane::gdi::Screen;
using orvane::gdi::StockBrush;

namespace {

// Only GetDC for the null window reads this; contexts of real windows come from the hooks below
// and are not affected by it.
bool g_screenAvailable = true;

// Until GdiSetWindowDcHooks sets these, GetDC for a window gives null and ReleaseDC for one gives
// 0.
GdiWindowDcProvider g_windowDcProvider = nullptr;
GdiWindowDcReleaser g_windowDcReleaser = nullptr;

}  // namespace

namespace orvane::gdi {

// Sets the bitmap and the surface together, so that drawing always follows the selection. The rows
// are stored bottom first, so the surface starts at the last stored row and steps backwards: with
// a stride of 16 and a height of 3, topRow is bits + 32 and the stride is -16, which puts row 2 at
// bits + 0.
void AttachBitmap(GdiContext& context, HBITMAP__* bitmap)
{
    context.bitmap = bitmap;
    HDC__::Surface& surface = context.surface;
    if (bitmap == nullptr || bitmap->bits == nullptr) {
        // Resetting the whole surface keeps the context from still pointing at the pixels of the
        // bitmap selected before.
        surface = HDC__::Surface{};
        return;
    }
    const LONG height = bitmap->header.biHeight;
    surface.topRow = bitmap->bits + static_cast<std::ptrdiff_t>(height - 1) * bitmap->stride;
    surface.stride = -static_cast<std::ptrdiff_t>(bitmap->stride);
    surface.width = bitmap->header.biWidth;
    surface.height = height;
    surface.bytesPerPixel = 3;
}

}  // namespace orvane::gdi

HDC GetDC(HWND window)
{
    if (window != nullptr) {
        return g_windowDcProvider != nullptr ? g_windowDcProvider(window) : nullptr;
    }
    return g_screenAvailable ? &Screen() : nullptr;
}

int ReleaseDC(HWND window, HDC dc)
{
    if (window != nullptr) {
        return g_windowDcReleaser != nullptr ? g_windowDcReleaser(window, dc) : 0;
    }
    return dc == &Screen() ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    // A null dc is accepted, but any other must be live. It is only checked; nothing is copied
    // from it into the new context.
    if (dc != nullptr && ContextOf(dc) == nullptr) {
        return nullptr;
    }
    auto* context = new (std::nothrow) GdiContext;
    if (context == nullptr) {
        return nullptr;
    }
    context->kind = ContextKind::Memory;
    context->bitmap = &DefaultBitmap();
    context->brush = &StockBrush(WHITE_BRUSH);
    // The table compares plain addresses, so the context is entered as the HDC that later lookups
    // will pass.
    AddLiveHandle(static_cast<HDC>(context));
    return context;
}

BOOL DeleteDC(HDC dc)
{
    // One lock spans the lookup and the erase, so two threads deleting the same handle cannot both
    // get past the check.
    std::unique_lock<std::mutex> lock(HandlesLock());
    GdiContext* context = ContextOfLocked(dc);
    if (context == nullptr || context->kind == ContextKind::Screen) {
        return FALSE;
    }
    // A bitmap still selected into the context outlives it.
    if (context->bitmap != nullptr && context->bitmap->selectedInto == dc) {
        context->bitmap->selectedInto = nullptr;
    }
    // Once the handle is out of the table no lookup can return it, so the delete itself can run
    // without the lock.
    LiveHandles().erase(dc);
    lock.unlock();
    delete context;
    return TRUE;
}

// Returns what was selected before, or null on refusal. A brush goes into a context of any kind, a
// bitmap only into a memory context. The lock is held throughout, so two threads cannot both claim
// the same bitmap.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    const std::lock_guard<std::mutex> lock(HandlesLock());
    GdiContext* context = ContextOfLocked(dc);
    GdiObject* gdiObject = ObjectOfLocked(object);
    if (context == nullptr || gdiObject == nullptr) {
        return nullptr;
    }
    if (gdiObject->kind == ObjectKind::Brush) {
        HBRUSH__* previous = context->brush;
        context->brush = static_cast<HBRUSH__*>(gdiObject);
        return previous;
    }
    auto* bitmap = static_cast<HBITMAP__*>(gdiObject);
    if (context->kind != ContextKind::Memory) {
        return nullptr;
    }
    // A bitmap can be selected into one memory context at a time.
    if (!bitmap->stock && bitmap->selectedInto != nullptr && bitmap->selectedInto != dc) {
        return nullptr;
    }
    HBITMAP__* previous = context->bitmap;
    // The old bitmap must be let go before the new one is claimed. If the same bitmap is selected
    // again, the reverse order would leave it marked as free while the context still holds it.
    if (previous != nullptr && previous->selectedInto == dc) {
        previous->selectedInto = nullptr;
    }
    // A stock bitmap may sit in many contexts at once, so it never records an owner.
    if (!bitmap->stock) {
        bitmap->selectedInto = dc;
    }
    AttachBitmap(*context, bitmap);
    return static_cast<HBITMAP>(previous);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    GdiContext* context = ContextOf(dc);
    if (context == nullptr || type != OBJ_BITMAP || context->kind != ContextKind::Memory) {
        return nullptr;
    }
    return context->bitmap;
}

BOOL GdiFlush()
{
    // Every call here draws at once; there is no batch to wait for.
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    GdiContext* context = ContextOf(dc);
    // Returning 0 can only mean failure, since the lowest mode accepted, BLACKONWHITE, is 1.
    if (context == nullptr || mode < BLACKONWHITE || mode > HALFTONE) {
        return 0;
    }
    const int previous = context->stretchMode;
    context->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC dc)
{
    GdiContext* context = ContextOf(dc);
    return context != nullptr ? context->stretchMode : 0;
}

// Only patterned brushes would use the origin; it is kept for what asks.
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    GdiContext* context = ContextOf(dc);
    if (context == nullptr) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = context->brushOrigin;
    }
    context->brushOrigin = POINT{x, y};
    return TRUE;
}

// Wraps the caller's pixels without copying or owning them, so they must stay valid for as long as
// the context draws. The stride is taken as given and may be negative for rows stored bottom
// first.
HDC GdiCreateSurfaceDC(BYTE* topRow, std::ptrdiff_t stride, LONG width, LONG height, int bytesPerPixel)
{
    if (topRow == nullptr || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
        return nullptr;
    }
    auto* context = new (std::nothrow) GdiContext;
    if (context == nullptr) {
        return nullptr;
    }
    context->kind = ContextKind::Surface;
    context->brush = &StockBrush(WHITE_BRUSH);
    context->surface.topRow = topRow;
    context->surface.stride = stride;
    context->surface.width = width;
    context->surface.height = height;
    context->surface.bytesPerPixel = bytesPerPixel;
    AddLiveHandle(static_cast<HDC>(context));
    return context;
}

void GdiDeleteSurfaceDC(HDC dc)
{
    std::unique_lock<std::mutex> lock(HandlesLock());
    GdiContext* context = ContextOfLocked(dc);
    // Contexts of other kinds are left alone. No bitmap needs releasing here, because SelectObject
    // refuses bitmaps for surface contexts.
    if (context == nullptr || context->kind != ContextKind::Surface) {
        return;
    }
    LiveHandles().erase(dc);
    lock.unlock();
    delete context;
}

void GdiSetWindowDcHooks(GdiWindowDcProvider provider, GdiWindowDcReleaser releaser)
{
    g_windowDcProvider = provider;
    g_windowDcReleaser = releaser;
}

void GdiSetScreenAvailable(bool available)
{
    g_screenAvailable = available;
}
