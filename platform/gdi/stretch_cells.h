// How a stretched blit maps destination cells to source cells along each
// axis, shared by the stand-in's StretchBlt (stretch_blt.cpp) and its
// HALFTONE area average (halftone_blit.cpp). Only platform/gdi includes this.
#pragma once

#ifndef _WIN32

#include <algorithm>
#include <cstdint>

#include "platform/win32_gdi.h"

namespace orvane::gdi {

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
inline CellSpan NearestSpan(std::int64_t cell, std::int64_t count, std::int64_t extent)
{
    const std::int64_t source = ((2 * cell + 1) * extent - 1) / (2 * count);
    return {source, source + 1};
}

inline CellSpan StretchSpan(std::int64_t cell, std::int64_t count, std::int64_t extent)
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

// HALFTONE over the destination cells [firstColumn, endColumn) x
// [firstRow, endRow), all on the surface `to`. `Sum` holds a column's
// weighted sum, up to 255 x the source height: std::uint32_t below 2^24
// source rows, std::uint64_t beyond.
template <typename Sum>
void HalftoneBlit(const HDC__::Surface& to, const HDC__::Surface& from, const StretchAxis& across,
                  const StretchAxis& down, std::int64_t firstColumn, std::int64_t endColumn,
                  std::int64_t firstRow, std::int64_t endRow);

}  // namespace orvane::gdi

#endif  // _WIN32
