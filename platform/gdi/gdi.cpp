// Our implementation of the Win32 GDI subset, keeping the promises that
// Windows keeps: 24-bit bottom-up DIB sections with rows padded to 4 bytes,
// memory contexts holding one selected bitmap, bitmaps that outlive the
// context they are selected into, and stretched blits that map and merge
// cells as the stretch modes do: ANDed in the default mode, the nearest cell
// for COLORONCOLOR, an area average for HALFTONE.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/gdi/gdi_surface.h"
#include "platform/os/huge_page_memory.h"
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
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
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
// Loaders on several threads make, select and delete their own objects at
// once, as Windows lets them, so the table, and the selections that
// SelectObject, DeleteObject and DeleteDC check and change, are guarded by
// one lock. It is held for a lookup or a selection only, never while
// drawing, and a load makes about ten such calls.
std::mutex g_handlesLock;

std::unordered_set<const void*>& LiveHandles()
{
    static std::unordered_set<const void*> handles;
    return handles;
}

// The ...Locked lookups expect g_handlesLock to be held.
bool IsLiveLocked(const void* handle)
{
    return LiveHandles().count(handle) != 0;
}

GdiContext* ContextOfLocked(HDC dc)
{
    if (dc == &g_screen) {
        return &g_screen;
    }
    return IsLiveLocked(dc) ? static_cast<GdiContext*>(dc) : nullptr;
}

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

// The source cells [first, end) that make up one destination cell along one
// axis, in the device context's default stretch mode (BLACKONWHITE), as Windows
// maps them. Enlarging repeats source cells: each destination cell takes the
// one whose centre is nearest its own, a tie going to the lower cell.
// Shrinking merges cells: each source cell goes to the destination cell that
// its centre falls in, and a lone destination cell takes all source cells but
// the last. Both rules were measured cell for cell against the Win32 GDI.
struct CellSpan {
    std::int64_t first;
    std::int64_t end;
};

// The one source cell whose centre is nearest the centre of destination
// cell `cell`, a tie going to the lower cell: what enlarging repeats in every
// mode, and what COLORONCOLOR keeps when shrinking.
CellSpan NearestSpan(std::int64_t cell, std::int64_t count, std::int64_t extent)
{
    const std::int64_t source = ((2 * cell + 1) * extent - 1) / (2 * count);
    return {source, source + 1};
}

CellSpan StretchSpan(std::int64_t cell, std::int64_t count, std::int64_t extent)
{
    if (count >= extent) {
        return NearestSpan(cell, count, extent);
    }
    // The lowest source cell whose centre lies in destination cell `at`.
    const auto firstOf = [count, extent](std::int64_t at) {
        return at == 0 ? 0 : (2 * extent * at + 1 - count + 2 * count - 1) / (2 * count);
    };
    const std::int64_t end = cell + 1 < count ? firstOf(cell + 1) : (count == 1 ? extent - 1 : extent);
    return {firstOf(cell), end};
}

// into[i] &= from[i] for `bytes` bytes, eight at a time where it can.
void AndInto(BYTE* into, const BYTE* from, std::size_t bytes)
{
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, into + i, 8);
        std::memcpy(&b, from + i, 8);
        a &= b;
        std::memcpy(into + i, &a, 8);
    }
    for (; i < bytes; ++i) {
        into[i] = static_cast<BYTE>(into[i] & from[i]);
    }
}

// One axis of a stretched blit: where the destination cells start, how many
// there are, and where and how far the source extends, with the mirroring
// that a negative extent on exactly one side asks for.
struct StretchAxis {
    std::int64_t start;
    std::int64_t count;
    std::int64_t sourceStart;
    std::int64_t sourceExtent;
    bool mirrored;

    StretchAxis(int origin, int extent, int sourceOrigin, int sourceLength)
        : start(extent < 0 ? std::int64_t{origin} + extent : origin),
          count(extent < 0 ? -std::int64_t{extent} : extent),
          sourceStart(sourceLength < 0 ? std::int64_t{sourceOrigin} + sourceLength : sourceOrigin),
          sourceExtent(sourceLength < 0 ? -std::int64_t{sourceLength} : sourceLength),
          mirrored((extent < 0) != (sourceLength < 0))
    {
    }

    // The source cells of destination cell `cell` (0 = the first one), cut to
    // the `limit` cells that the source surface has: all that merge into it,
    // or only the nearest one.
    CellSpan SourceOf(std::int64_t cell, LONG limit, bool nearestOnly) const
    {
        const std::int64_t at = mirrored ? count - 1 - cell : cell;
        const CellSpan span =
            nearestOnly ? NearestSpan(at, count, sourceExtent) : StretchSpan(at, count, sourceExtent);
        return {std::max<std::int64_t>(sourceStart + span.first, 0),
                std::min<std::int64_t>(sourceStart + span.end, limit)};
    }

    // The area of destination cell `cell` as a range of source cells, cut to
    // the surface, with the share of each. Measured in 1/count of a source
    // cell, source cell i spans [i * count, (i + 1) * count) and the
    // destination cell spans sourceExtent units, so that the shares are
    // exact integers adding up to sourceExtent over the uncut range.
    CellSpan AreaOf(std::int64_t cell, LONG limit) const
    {
        const std::int64_t at = mirrored ? count - 1 - cell : cell;
        const std::int64_t first = at * sourceExtent / count;
        const std::int64_t end = ((at + 1) * sourceExtent + count - 1) / count;
        return {std::max<std::int64_t>(sourceStart + first, 0),
                std::min<std::int64_t>(sourceStart + end, limit)};
    }

    // The share of source cell `source` (a surface cell) in destination
    // cell `cell`'s area, in the units of AreaOf.
    std::int64_t ShareOf(std::int64_t source, std::int64_t cell) const
    {
        const std::int64_t at = mirrored ? count - 1 - cell : cell;
        const std::int64_t i = source - sourceStart;
        return std::min((i + 1) * count, (at + 1) * sourceExtent) - std::max(i * count, at * sourceExtent);
    }
};

// HALFTONE: each destination cell takes the mean of the source area it
// covers, every source cell weighted by the part of it inside that area, so
// that a shrunk picture keeps its colours and brightness. The axes are
// worked one after the other: for each destination row the source rows are
// summed column by column, full rows as plain sums (in 16 bits, which the
// compiler vectorises, flushed before they could overflow) and the two
// part rows with their shares; then each destination cell sums its columns.
// `Sum` holds a column's weighted sum, up to 255 x the source height.
template <typename Sum>
void HalftoneBlit(const HDC__::Surface& to, const HDC__::Surface& from, const StretchAxis& across,
                  const StretchAxis& down, std::int64_t firstColumn, std::int64_t endColumn,
                  std::int64_t firstRow, std::int64_t endRow)
{
    struct ColumnShare {
        std::int64_t column;  // source column, relative to columnLow
        std::uint64_t share;
    };
    // Each destination column's source columns and shares, laid end to end.
    std::vector<std::size_t> columnStarts;
    std::vector<ColumnShare> columnShares;
    std::int64_t columnLow = from.width;
    std::int64_t columnHigh = 0;
    for (std::int64_t column = firstColumn; column < endColumn; ++column) {
        const CellSpan span = across.AreaOf(column - across.start, from.width);
        if (span.first < span.end) {
            columnLow = std::min(columnLow, span.first);
            columnHigh = std::max(columnHigh, span.end);
        }
    }
    if (columnLow >= columnHigh) {
        return;
    }
    for (std::int64_t column = firstColumn; column < endColumn; ++column) {
        columnStarts.push_back(columnShares.size());
        const std::int64_t cell = column - across.start;
        const CellSpan span = across.AreaOf(cell, from.width);
        for (std::int64_t source = span.first; source < span.end; ++source) {
            const std::int64_t share = across.ShareOf(source, cell);
            if (share > 0) {
                columnShares.push_back({source - columnLow, static_cast<std::uint64_t>(share)});
            }
        }
    }
    columnStarts.push_back(columnShares.size());

    const std::size_t segment = static_cast<std::size_t>((columnHigh - columnLow) * from.bytesPerPixel);
    const auto fullShare = static_cast<Sum>(down.count);
    const std::uint64_t area =
        static_cast<std::uint64_t>(across.sourceExtent) * static_cast<std::uint64_t>(down.sourceExtent);
    std::vector<std::uint16_t> fullRows(segment);
    std::vector<Sum> sums(segment);
    constexpr int kRowsPer16Bits = 257;  // 257 x 255 = 65535
    for (std::int64_t row = firstRow; row < endRow; ++row) {
        const std::int64_t cell = row - down.start;
        const CellSpan rows = down.AreaOf(cell, from.height);
        std::fill(sums.begin(), sums.end(), Sum{0});
        std::fill(fullRows.begin(), fullRows.end(), std::uint16_t{0});
        int rowsInFull = 0;
        const auto flushFullRows = [&] {
            for (std::size_t i = 0; i < segment; ++i) {
                sums[i] += fullShare * static_cast<Sum>(fullRows[i]);
                fullRows[i] = 0;
            }
            rowsInFull = 0;
        };
        for (std::int64_t sourceRow = rows.first; sourceRow < rows.end; ++sourceRow) {
            const BYTE* in = PixelAt(from, static_cast<LONG>(columnLow), static_cast<LONG>(sourceRow));
            const std::int64_t share = down.ShareOf(sourceRow, cell);
            if (share == down.count) {
                std::uint16_t* full = fullRows.data();
                for (std::size_t i = 0; i < segment; ++i) {
                    full[i] = static_cast<std::uint16_t>(full[i] + in[i]);
                }
                if (++rowsInFull == kRowsPer16Bits) {
                    flushFullRows();
                }
            } else if (share > 0) {
                const auto weight = static_cast<Sum>(share);
                for (std::size_t i = 0; i < segment; ++i) {
                    sums[i] += weight * static_cast<Sum>(in[i]);
                }
            }
        }
        if (rowsInFull > 0) {
            flushFullRows();
        }
        BYTE* out = PixelAt(to, static_cast<LONG>(firstColumn), static_cast<LONG>(row));
        for (std::size_t column = 0; column + 1 < columnStarts.size(); ++column, out += to.bytesPerPixel) {
            std::uint64_t total[3] = {0, 0, 0};
            for (std::size_t k = columnStarts[column]; k < columnStarts[column + 1]; ++k) {
                const Sum* at = sums.data() + columnShares[k].column * from.bytesPerPixel;
                for (int channel = 0; channel < 3; ++channel) {
                    total[channel] += columnShares[k].share * static_cast<std::uint64_t>(at[channel]);
                }
            }
            for (int channel = 0; channel < 3; ++channel) {
                out[channel] = static_cast<BYTE>((total[channel] + area / 2) / area);
            }
            if (to.bytesPerPixel == 4) {
                out[3] = 0xFF;
            }
        }
    }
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
    AddLiveHandle(static_cast<HDC>(context));
    return context;
}

BOOL DeleteDC(HDC dc)
{
    std::unique_lock<std::mutex> lock(g_handlesLock);
    GdiContext* context = ContextOfLocked(dc);
    if (context == nullptr || context->kind == ContextKind::Screen) {
        return FALSE;
    }
    // A bitmap still selected into the context outlives it.
    if (context->bitmap != nullptr && context->bitmap->selectedInto == dc) {
        context->bitmap->selectedInto = nullptr;
    }
    LiveHandles().erase(dc);
    lock.unlock();
    delete context;
    return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    const std::lock_guard<std::mutex> lock(g_handlesLock);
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
    std::unique_lock<std::mutex> lock(g_handlesLock);
    GdiObject* gdiObject = ObjectOfLocked(object);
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
        lock.unlock();
        ReleaseZeroedMemory(bitmap->bits, static_cast<std::size_t>(bitmap->stride) *
                                              static_cast<std::size_t>(bitmap->header.biHeight));
        delete bitmap;
        return TRUE;
    }
    LiveHandles().erase(object);
    lock.unlock();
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
    AddLiveHandle(static_cast<HGDIOBJ>(bitmap));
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
    const StretchAxis across(x, width, sourceX, sourceWidth);
    const StretchAxis down(y, height, sourceY, sourceHeight);
    // Only destination cells on the surface are worked out, so the cost is
    // bounded by what is drawn, whatever the extents.
    const std::int64_t firstColumn = std::max<std::int64_t>(across.start, 0);
    const std::int64_t endColumn = std::min<std::int64_t>(across.start + across.count, to.width);
    const std::int64_t firstRow = std::max<std::int64_t>(down.start, 0);
    const std::int64_t endRow = std::min<std::int64_t>(down.start + down.count, to.height);
    if (firstColumn >= endColumn || firstRow >= endRow || from.width <= 0 || from.height <= 0) {
        return TRUE;
    }
    // An area average's sums stay within 64 bits for any source area up to
    // 2^54 cells, beyond anything a surface holds; a larger source
    // rectangle falls back on the nearest cells.
    const bool nearestOnly = target->stretchMode == COLORONCOLOR ||
                             (target->stretchMode == HALFTONE &&
                              across.sourceExtent > (std::int64_t{1} << 54) / down.sourceExtent);
    if (target->stretchMode == HALFTONE && !nearestOnly) {
        // 255 x the source height fits 32 bits below 2^24 rows.
        if (down.sourceExtent < (std::int64_t{1} << 24)) {
            HalftoneBlit<std::uint32_t>(to, from, across, down, firstColumn, endColumn, firstRow, endRow);
        } else {
            HalftoneBlit<std::uint64_t>(to, from, across, down, firstColumn, endColumn, firstRow, endRow);
        }
        return TRUE;
    }
    std::vector<CellSpan> columnSpans;
    columnSpans.reserve(static_cast<std::size_t>(endColumn - firstColumn));
    for (std::int64_t column = firstColumn; column < endColumn; ++column) {
        columnSpans.push_back(across.SourceOf(column - across.start, from.width, nearestOnly));
    }
    // Only the source columns that some destination cell takes are read.
    std::int64_t columnLow = from.width;
    std::int64_t columnHigh = 0;
    for (const CellSpan& columns : columnSpans) {
        if (columns.first < columns.end) {
            columnLow = std::min(columnLow, columns.first);
            columnHigh = std::max(columnHigh, columns.end);
        }
    }
    if (columnLow >= columnHigh) {
        return TRUE;
    }
    // Merged cells combine with AND, as BLACKONWHITE stretching does (and,
    // in this subset, WHITEONBLACK too; nothing asks for its OR): first
    // the source rows of a destination row, byte by byte in memory order,
    // then the columns of each destination cell.
    const std::size_t segmentBytes = static_cast<std::size_t>((columnHigh - columnLow) * from.bytesPerPixel);
    std::vector<BYTE> rowsMerged(segmentBytes);
    for (std::int64_t row = firstRow; row < endRow; ++row) {
        const CellSpan rows = down.SourceOf(row - down.start, from.height, nearestOnly);
        if (rows.first >= rows.end) {
            continue;
        }
        const BYTE* merged = PixelAt(from, static_cast<LONG>(columnLow), static_cast<LONG>(rows.first));
        if (rows.end - rows.first > 1) {
            BYTE* into = rowsMerged.data();
            std::memcpy(into, merged, segmentBytes);
            for (std::int64_t fromY = rows.first + 1; fromY < rows.end; ++fromY) {
                AndInto(into, PixelAt(from, static_cast<LONG>(columnLow), static_cast<LONG>(fromY)),
                        segmentBytes);
            }
            merged = into;
        }
        BYTE* out = PixelAt(to, static_cast<LONG>(firstColumn), static_cast<LONG>(row));
        for (const CellSpan& columns : columnSpans) {
            if (columns.first < columns.end) {
                const BYTE* in = merged + (columns.first - columnLow) * from.bytesPerPixel;
                BYTE blue = in[0];
                BYTE green = in[1];
                BYTE red = in[2];
                for (std::int64_t fromX = columns.first + 1; fromX < columns.end; ++fromX) {
                    in += from.bytesPerPixel;
                    blue = static_cast<BYTE>(blue & in[0]);
                    green = static_cast<BYTE>(green & in[1]);
                    red = static_cast<BYTE>(red & in[2]);
                }
                out[0] = blue;
                out[1] = green;
                out[2] = red;
                if (to.bytesPerPixel == 4) {
                    out[3] = 0xFF;
                }
            }
            out += to.bytesPerPixel;
        }
    }
    return TRUE;
}

int SetStretchBltMode(HDC dc, int mode)
{
    GdiContext* context = ContextOf(dc);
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
        // Windows reports the size of a BITMAP here, for DIB sections too.
        return static_cast<int>(sizeof(BITMAP));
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

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

DWORD GetGuiResources(HANDLE process, DWORD flags)
{
    if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
        return 0;
    }
    const std::lock_guard<std::mutex> lock(g_handlesLock);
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
    AddLiveHandle(static_cast<HDC>(context));
    return context;
}

void GdiDeleteSurfaceDC(HDC dc)
{
    std::unique_lock<std::mutex> lock(g_handlesLock);
    GdiContext* context = ContextOfLocked(dc);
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
