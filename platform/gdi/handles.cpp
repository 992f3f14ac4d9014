// The stand-in GDI's handles: the stock objects and the screen, the table of
// live handles that every call checks its handles against, and the count of
// them that GetGuiResources reports.

#include <cstdint>

#include "platform/gdi/gdi_internal.h"

namespace orvane::gdi {

namespace {

// Its `bits` stay null, so GetObjectA reports it as a plain bitmap and not as a section. The
// stride of 2 is one 1-bit pixel padded to a 16-bit word.
HBITMAP__ g_defaultBitmap = [] {
    HBITMAP__ bitmap{};
    bitmap.kind = ObjectKind::Bitmap;
    bitmap.stock = true;
    bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.header.biWidth = 1;
    bitmap.header.biHeight = 1;
    bitmap.header.biPlanes = 1;
    bitmap.header.biBitCount = 1;
    bitmap.stride = 2;
    return bitmap;
}();

HBRUSH__ MakeStockBrush(COLORREF colour, bool hollow = false)
{
    HBRUSH__ brush{};
    brush.kind = ObjectKind::Brush;
    brush.stock = true;
    brush.colour = colour;
    brush.hollow = hollow;
    return brush;
}

// A brush's position is the index that GetStockObject takes, so moving an entry changes which
// brush callers get.
HBRUSH__ g_stockBrushes[] = {
    MakeStockBrush(RGB(255, 255, 255)), MakeStockBrush(RGB(192, 192, 192)),
    MakeStockBrush(RGB(128, 128, 128)), MakeStockBrush(RGB(64, 64, 64)),
    MakeStockBrush(RGB(0, 0, 0)),       MakeStockBrush(0, true),
};

GdiContext g_screen = [] {
    GdiContext screen;
    screen.kind = ContextKind::Screen;
    return screen;
}();

std::mutex g_handlesLock;

// Expects the lock to be held. It compares the address only and never reads through it, so a
// pointer to freed memory can be asked about.
bool IsLiveLocked(const void* handle)
{
    return LiveHandles().count(handle) != 0;
}

}  // namespace

HBITMAP__& DefaultBitmap()
{
    return g_defaultBitmap;
}

// Does no range check; the caller tests the index against StockBrushCount() first, as
// GetStockObject does.
HBRUSH__& StockBrush(int index)
{
    return g_stockBrushes[index];
}

int StockBrushCount()
{
    return static_cast<int>(sizeof g_stockBrushes / sizeof g_stockBrushes[0]);
}

GdiContext& Screen()
{
    return g_screen;
}

std::mutex& HandlesLock()
{
    return g_handlesLock;
}

// A local static is built on first use, so a call made while other globals are still being
// initialised finds a working set.
std::unordered_set<const void*>& LiveHandles()
{
    static std::unordered_set<const void*> handles;
    return handles;
}

GdiContext* ContextOfLocked(HDC dc)
{
    if (dc == &g_screen) {
        return &g_screen;
    }
    return IsLiveLocked(dc) ? static_cast<GdiContext*>(dc) : nullptr;
}

// The pointer is not read until a comparison or the table has recognised it. Callers must check
// `kind` before casting the result to a bitmap or brush.
GdiObject* ObjectOfLocked(HGDIOBJ object)
{
    auto* candidate = static_cast<GdiObject*>(object);
    if (candidate == &g_defaultBitmap) {
        return candidate;
    }
    for (HBRUSH__& brush : g_stockBrushes) {
        if (candidate == &brush) {
            return candidate;
        }
    }
    return IsLiveLocked(object) ? candidate : nullptr;
}

// The screen needs no lock, as it is not in the table. A thread that already holds HandlesLock()
// must use ContextOfLocked, because std::mutex cannot be locked twice by one thread.
GdiContext* ContextOf(HDC dc)
{
    if (dc == &g_screen) {
        return &g_screen;
    }
    const std::lock_guard<std::mutex> lock(g_handlesLock);
    return ContextOfLocked(dc);
}

GdiObject* ObjectOf(HGDIOBJ object)
{
    const std::lock_guard<std::mutex> lock(g_handlesLock);
    return ObjectOfLocked(object);
}

void AddLiveHandle(const void* handle)
{
    const std::lock_guard<std::mutex> lock(g_handlesLock);
    LiveHandles().insert(handle);
}

}  // namespace orvane::gdi

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

// Stock objects and the screen are not in the table and so are not counted: one live DIB section
// and one live memory context give 2.
DWORD GetGuiResources(HANDLE process, DWORD flags)
{
    if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
        return 0;
    }
    const std::lock_guard<std::mutex> lock(orvane::gdi::HandlesLock());
    return static_cast<DWORD>(orvane::gdi::LiveHandles().size());
}
