// What the files of the stand-in GDI share: the objects behind the handles,
// the table of live handles and the lookups through it, and pixel
// addressing on a context's surface. Only platform/gdi includes this.
//
// The stand-in keeps the promises that Windows keeps: 24-bit bottom-up DIB
// sections with rows padded to 4 bytes, memory contexts holding one selected
// bitmap, bitmaps that outlive the context they are selected into, stale or
// foreign handles refused, and stretched blits that map and merge cells as
// the stretch modes do.
#pragma once

#ifndef _WIN32

#include <mutex>
#include <unordered_set>

#include "platform/win32_gdi.h"

namespace orvane::gdi {

enum class ObjectKind { Bitmap, Brush };

struct GdiObject {
    ObjectKind kind;
    bool stock;
};

}  // namespace orvane::gdi

struct HBITMAP__ : orvane::gdi::GdiObject {
    BITMAPINFOHEADER header{};
    BYTE* bits = nullptr;  // bottom row first, as a DIB section is stored
    LONG stride = 0;
    HDC selectedInto = nullptr;
};

struct HBRUSH__ : orvane::gdi::GdiObject {
    COLORREF colour = 0;
    bool hollow = false;
};

namespace orvane::gdi {

enum class ContextKind { Screen, Memory, Surface };

struct GdiContext : HDC__ {
    ContextKind kind = ContextKind::Memory;
    HBITMAP__* bitmap = nullptr;  // memory contexts: the selected bitmap
    HBRUSH__* brush = nullptr;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
};

// The stock objects and the screen's context (handles.cpp), which are never
// made nor deleted: the 1 x 1 monochrome bitmap that a new memory context
// holds, the brushes GetStockObject hands out, indexed by WHITE_BRUSH to
// NULL_BRUSH, and the screen.
HBITMAP__& DefaultBitmap();
HBRUSH__& StockBrush(int index);
int StockBrushCount();
GdiContext& Screen();

// Every live object and context that was made and not yet deleted, so that
// a stale or foreign handle is refused, as Windows refuses it, rather than
// used. Loaders on several threads make, select and delete their own
// objects at once, as Windows lets them, so the table, and the selections
// that SelectObject, DeleteObject and DeleteDC check and change, are
// guarded by one lock. It is held for a lookup or a selection only, never
// while drawing, and a load makes about ten such calls.
std::mutex& HandlesLock();
std::unordered_set<const void*>& LiveHandles();

// The ...Locked lookups expect HandlesLock() to be held; null for a handle
// that is not live (stock objects and the screen always are).
GdiContext* ContextOfLocked(HDC dc);
GdiObject* ObjectOfLocked(HGDIOBJ object);
GdiContext* ContextOf(HDC dc);
GdiObject* ObjectOf(HGDIOBJ object);
void AddLiveHandle(const void* handle);

// Makes `bitmap` the memory context's selection and its surface the
// bitmap's pixels (none for a bitmap without bits).
void AttachBitmap(GdiContext& context, HBITMAP__* bitmap);

inline BYTE* PixelAt(const HDC__::Surface& surface, LONG x, LONG y)
{
    return surface.topRow + y * surface.stride + x * surface.bytesPerPixel;
}

inline bool Inside(const HDC__::Surface& surface, LONG x, LONG y)
{
    return x >= 0 && y >= 0 && x < surface.width && y < surface.height;
}

}  // namespace orvane::gdi

#endif  // _WIN32
