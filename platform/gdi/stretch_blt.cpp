// StretchBlt in the stand-in GDI: the cells of the destination on the
// surface, each made of its source cells as the context's stretch mode
// says: ANDed in the default mode, the nearest cell for COLORONCOLOR, an
// area average for HALFTONE (halftone_blit.cpp).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/stretch_cells.h"

using orvane::gdi::CellSpan;
using orvane::gdi::ContextOf;
using orvane::gdi::GdiContext;
using orvane::gdi::HalftoneBlit;
using orvane::gdi::PixelAt;
using orvane::gdi::StretchAxis;

namespace {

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

// The default stretch mode's blit, and COLORONCOLOR's (`nearestOnly`): each
// destination cell in [firstColumn, endColumn) x [firstRow, endRow) takes
// its source cells ANDed, or only the nearest one.
void MergedCellBlit(const HDC__::Surface& to, const HDC__::Surface& from, const StretchAxis& across,
                    const StretchAxis& down, std::int64_t firstColumn, std::int64_t endColumn,
                    std::int64_t firstRow, std::int64_t endRow, bool nearestOnly)
{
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
        return;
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
}

}  // namespace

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
    MergedCellBlit(to, from, across, down, firstColumn, endColumn, firstRow, endRow, nearestOnly);
    return TRUE;
}
