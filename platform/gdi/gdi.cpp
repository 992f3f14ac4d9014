// Our implementation of the Win32 GDI subset, keeping the promises that
// Windows keeps: 24-bit bottom-up DIB sections with rows padded to 4 bytes,
// memory contexts holding one selected bitmap, bitmaps that outlive the
// context they are selected into, and nearest-neighbour stretched blits.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/gdi/gdi_surface.h"
#include "platform/huge_page_memory.h"
#include "platform/win32_gdi.h"

namespace {

enum class ObjectKind { Bitmap, Brush };

struct GdiObject {
    ObjectKind kind;
    bool stock;
};

}  // namespace

struct HBITMAP__ : GdiObject {
    BITMAPINFOHEADER header{};
    BYTE* bits = nullptr;  // bottom row first, as a DIB section is stored
    LONG stride = 0;
    HDC selectedInto = nullptr;
};

struct HBRUSH__ : GdiObject {
    COLORREF colour = 0;
    bool hollow = false;
};

namespace {

enum class ContextKind { Screen, Memory, Surface };

struct GdiContext : HDC__ {
    ContextKind kind = ContextKind::Memory;
    HBITMAP__* bitmap = nullptr;  // memory contexts: the selected bitmap
    HBRUSH__* brush = nullptr;
};

// Windows refuses DIB sections beyond what a 32-bit size can describe.
constexpr std::int64_t kMaxDibBytes = std::numeric_limits<std::int32_t>::max();

HBITMAP__ g_defaultBitmap = [] {
    // The 1 x 1 monochrome bitmap that a new memory context holds.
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
bool g_screenAvailable = true;

GdiWindowDcProvider g_windowDcProvider = nullptr;
GdiWindowDcReleaser g_windowDcReleaser = nullptr;

// Every live object and context that was made and not yet deleted, so that a
// stale or foreign handle is refused, as Windows refuses it, rather than used.
std::unordered_set<const void*>& LiveHandles()
{
    static std::unordered_set<const void*> handles;
    return handles;
}

bool IsLive(const void* handle)
{
    return LiveHandles().count(handle) != 0;
}

GdiContext* ContextOf(HDC dc)
{
    if (dc == &g_screen) {
        return &g_screen;
    }
    return IsLive(dc) ? static_cast<GdiContext*>(dc) : nullptr;
}

GdiObject* ObjectOf(HGDIOBJ object)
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
    return IsLive(object) ? candidate : nullptr;
}

void AttachBitmap(GdiContext& context, HBITMAP__* bitmap)
{
    context.bitmap = bitmap;
    HDC__::Surface& surface = context.surface;
    if (bitmap == nullptr || bitmap->bits == nullptr) {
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

BYTE* PixelAt(const HDC__::Surface& surface, LONG x, LONG y)
{
    return surface.topRow + y * surface.stride + x * surface.bytesPerPixel;
}

bool Inside(const HDC__::Surface& surface, LONG x, LONG y)
{
    return x >= 0 && y >= 0 && x < surface.width && y < surface.height;
}

// For each of `count` destination cells, the source cell whose centre is
// nearest, mirrored when exactly one of the two extents is negative.
std::vector<LONG> NearestSourceCells(LONG count, LONG sourceStart, LONG sourceExtent, bool mirrored)
{
    std::vector<LONG> cells(static_cast<std::size_t>(count));
    const std::int64_t extent = sourceExtent < 0 ? -std::int64_t{sourceExtent} : sourceExtent;
    const std::int64_t origin = sourceExtent < 0 ? std::int64_t{sourceStart} + sourceExtent : sourceStart;
    for (LONG i = 0; i < count; ++i) {
        std::int64_t offset = ((2 * std::int64_t{i} + 1) * extent) / (2 * std::int64_t{count});
        if (mirrored) {
            offset = extent - 1 - offset;
        }
        cells[static_cast<std::size_t>(i)] = static_cast<LONG>(origin + offset);
    }
    return cells;
}

}  // namespace

HDC GetDC(HWND window)
{
    if (window != nullptr) {
        return g_windowDcProvider != nullptr ? g_windowDcProvider(window) : nullptr;
    }
    return g_screenAvailable ? &g_screen : nullptr;
}

int ReleaseDC(HWND window, HDC dc)
{
    if (window != nullptr) {
        return g_windowDcReleaser != nullptr ? g_windowDcReleaser(window, dc) : 0;
    }
    return dc == &g_screen ? 1 : 0;
}

HDC CreateCompatibleDC(HDC dc)
{
    if (dc != nullptr && ContextOf(dc) == nullptr) {
        return nullptr;
    }
    auto* context = new (std::nothrow) GdiContext;
    if (context == nullptr) {
        return nullptr;
    }
    context->kind = ContextKind::Memory;
    context->bitmap = &g_defaultBitmap;
    context->brush = &g_stockBrushes[WHITE_BRUSH];
    LiveHandles().insert(static_cast<HDC>(context));
    return context;
}

BOOL DeleteDC(HDC dc)
{
    GdiContext* context = ContextOf(dc);
    if (context == nullptr || context->kind == ContextKind::Screen) {
        return FALSE;
    }
    // A bitmap still selected into the context outlives it.
    if (context->bitmap != nullptr && context->bitmap->selectedInto == dc) {
        context->bitmap->selectedInto = nullptr;
    }
    LiveHandles().erase(dc);
    delete context;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    GdiContext* context = ContextOf(dc);
    GdiObject* gdiObject = ObjectOf(object);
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
    if (previous != nullptr && previous->selectedInto == dc) {
        previous->selectedInto = nullptr;
    }
    if (!bitmap->stock) {
        bitmap->selectedInto = dc;
    }
    AttachBitmap(*context, bitmap);
    return static_cast<HBITMAP>(previous);
}

HGDIOBJ GetStockObject(int index)
{
    if (index < 0 || index >= static_cast<int>(sizeof g_stockBrushes / sizeof g_stockBrushes[0])) {
        return nullptr;
    }
    return static_cast<HBRUSH>(&g_stockBrushes[index]);
}

BOOL DeleteObject(HGDIOBJ object)
{
    GdiObject* gdiObject = ObjectOf(object);
    if (gdiObject == nullptr) {
        return FALSE;
    }
    if (gdiObject->stock) {
        return TRUE;
    }
    if (gdiObject->kind == ObjectKind::Bitmap) {
        auto* bitmap = static_cast<HBITMAP__*>(gdiObject);
        if (bitmap->selectedInto != nullptr) {
            return FALSE;  // Windows will not delete a bitmap a context still holds
        }
        LiveHandles().erase(object);
        ReleaseZeroedMemory(bitmap->bits, static_cast<std::size_t>(bitmap->stride) *
                                              static_cast<std::size_t>(bitmap->header.biHeight));
        delete bitmap;
        return TRUE;
    }
    LiveHandles().erase(object);
    delete static_cast<HBRUSH__*>(gdiObject);
    return TRUE;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset)
{
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (info == nullptr || (dc != nullptr && ContextOf(dc) == nullptr) || usage != DIB_RGB_COLORS ||
        section != nullptr || offset != 0) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biWidth <= 0 || header.biHeight <= 0 ||
        header.biPlanes != 1 || header.biBitCount != 24 || header.biCompression != BI_RGB) {
        return nullptr;
    }
    const std::int64_t stride = (std::int64_t{header.biWidth} * 3 + 3) & ~std::int64_t{3};
    const std::int64_t size = stride * header.biHeight;
    if (size > kMaxDibBytes) {
        return nullptr;
    }
    auto* bitmap = new (std::nothrow) HBITMAP__;
    if (bitmap == nullptr) {
        return nullptr;
    }
    // Like the pages Windows maps for a section, the pixels start as zeros.
    bitmap->bits = static_cast<BYTE*>(AllocateZeroedMemory(static_cast<std::size_t>(size)));
    if (bitmap->bits == nullptr) {
        delete bitmap;
        return nullptr;
    }
    bitmap->kind = ObjectKind::Bitmap;
    bitmap->stock = false;
    bitmap->header = header;
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->stride = static_cast<LONG>(stride);
    LiveHandles().insert(static_cast<HGDIOBJ>(bitmap));
    if (bits != nullptr) {
        *bits = bitmap->bits;
    }
    return bitmap;
}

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
    if (context == nullptr || !Inside(context->surface, x, y)) {
        return CLR_INVALID;
    }
    const BYTE* pixel = PixelAt(context->surface, x, y);
    return RGB(pixel[2], pixel[1], pixel[0]);
}

BOOL StretchBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                int sourceWidth, int sourceHeight, DWORD rop)
{
    GdiContext* target = ContextOf(destination);
    GdiContext* origin = ContextOf(source);
    if (target == nullptr || origin == nullptr || rop != SRCCOPY) {
        return FALSE;
    }
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0) {
        return TRUE;
    }
    const HDC__::Surface& to = target->surface;
    const HDC__::Surface& from = origin->surface;
    const LONG columns = width < 0 ? -width : width;
    const LONG rows = height < 0 ? -height : height;
    const LONG left = width < 0 ? x + width : x;
    const LONG top = height < 0 ? y + height : y;
    const std::vector<LONG> sourceColumns =
        NearestSourceCells(columns, sourceX, sourceWidth, (width < 0) != (sourceWidth < 0));
    const std::vector<LONG> sourceRows =
        NearestSourceCells(rows, sourceY, sourceHeight, (height < 0) != (sourceHeight < 0));
    for (LONG row = 0; row < rows; ++row) {
        const LONG targetY = top + row;
        const LONG fromY = sourceRows[static_cast<std::size_t>(row)];
        if (targetY < 0 || targetY >= to.height || fromY < 0 || fromY >= from.height) {
            continue;
        }
        for (LONG column = 0; column < columns; ++column) {
            const LONG targetX = left + column;
            const LONG fromX = sourceColumns[static_cast<std::size_t>(column)];
            if (targetX < 0 || targetX >= to.width || fromX < 0 || fromX >= from.width) {
                continue;
            }
            const BYTE* in = PixelAt(from, fromX, fromY);
            BYTE* out = PixelAt(to, targetX, targetY);
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            if (to.bytesPerPixel == 4) {
                out[3] = 0xFF;
            }
        }
    }
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    GdiObject* gdiObject = ObjectOf(object);
    if (gdiObject == nullptr || gdiObject->kind != ObjectKind::Bitmap) {
        return 0;
    }
    const auto* bitmap = static_cast<HBITMAP__*>(gdiObject);
    BITMAP plain{};
    plain.bmWidth = bitmap->header.biWidth;
    plain.bmHeight = bitmap->header.biHeight;
    plain.bmWidthBytes = bitmap->stride;
    plain.bmPlanes = 1;
    plain.bmBitsPixel = bitmap->header.biBitCount;
    plain.bmBits = bitmap->bits;
    const bool isSection = bitmap->bits != nullptr;
    if (buffer == nullptr) {
        return isSection ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    }
    if (isSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION section{};
        section.dsBm = plain;
        section.dsBmih = bitmap->header;
        section.dsBmih.biSizeImage =
            static_cast<DWORD>(bitmap->stride) * static_cast<DWORD>(bitmap->header.biHeight);
        std::memcpy(buffer, &section, sizeof section);
        return static_cast<int>(sizeof section);
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(buffer, &plain, sizeof plain);
        return static_cast<int>(sizeof plain);
    }
    return 0;
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

DWORD GetGuiResources(HANDLE process, DWORD flags)
{
    if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
        return 0;
    }
    return static_cast<DWORD>(LiveHandles().size());
}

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
    context->brush = &g_stockBrushes[WHITE_BRUSH];
    context->surface.topRow = topRow;
    context->surface.stride = stride;
    context->surface.width = width;
    context->surface.height = height;
    context->surface.bytesPerPixel = bytesPerPixel;
    LiveHandles().insert(static_cast<HDC>(context));
    return context;
}

void GdiDeleteSurfaceDC(HDC dc)
{
    GdiContext* context = ContextOf(dc);
    if (context == nullptr || context->kind != ContextKind::Surface) {
        return;
    }
    LiveHandles().erase(dc);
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
