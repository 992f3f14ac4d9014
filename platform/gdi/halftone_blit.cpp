// HALFTONE stretching in the stand-in GDI, the area average. -O3 vectorises
// its row sums (platform/CMakeLists.txt).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/stretch_cells.h"

namespace orvane::gdi {

namespace {

// The destination columns [firstColumn, endColumn) of a HALFTONE blit, each
// as the source columns its area covers and their shares, laid end to end:
// column i's are shares[starts[i]] up to shares[starts[i + 1]]. Source
// columns are counted from `low`; [low, high) is every source column that
// some destination column takes (empty when none does).
struct ColumnShares {
    struct Share {
        std::int64_t column;
        std::uint64_t share;
    };
    std::vector<std::size_t> starts;
    std::vector<Share> shares;
    std::int64_t low = 0;
    std::int64_t high = 0;
};

ColumnShares ColumnSharesOf(const StretchAxis& across, LONG sourceWidth, std::int64_t firstColumn,
                            std::int64_t endColumn)
{
    ColumnShares columns;
    columns.low = sourceWidth;
    for (std::int64_t column = firstColumn; column < endColumn; ++column) {
        const CellSpan span = across.AreaOf(column - across.start, sourceWidth);
        if (span.first < span.end) {
            columns.low = std::min(columns.low, span.first);
            columns.high = std::max(columns.high, span.end);
        }
    }
    if (columns.low >= columns.high) {
        return columns;
    }
    for (std::int64_t column = firstColumn; column < endColumn; ++column) {
        columns.starts.push_back(columns.shares.size());
        const std::int64_t cell = column - across.start;
        const CellSpan span = across.AreaOf(cell, sourceWidth);
        for (std::int64_t source = span.first; source < span.end; ++source) {
            const std::int64_t share = across.ShareOf(source, cell);
            if (share > 0) {
                columns.shares.push_back({source - columns.low, static_cast<std::uint64_t>(share)});
            }
        }
    }
    columns.starts.push_back(columns.shares.size());
    return columns;
}

}  // namespace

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
    const ColumnShares columns = ColumnSharesOf(across, from.width, firstColumn, endColumn);
    if (columns.low >= columns.high) {
        return;
    }
    const std::int64_t columnLow = columns.low;
    const std::int64_t columnHigh = columns.high;
    const std::vector<std::size_t>& columnStarts = columns.starts;
    const std::vector<ColumnShares::Share>& columnShares = columns.shares;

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

template void HalftoneBlit<std::uint32_t>(const HDC__::Surface&, const HDC__::Surface&, const StretchAxis&,
                                          const StretchAxis&, std::int64_t, std::int64_t, std::int64_t,
                                          std::int64_t);
template void HalftoneBlit<std::uint64_t>(const HDC__::Surface&, const HDC__::Surface&, const StretchAxis&,
                                          const StretchAxis&, std::int64_t, std::int64_t, std::int64_t,
                                          std::int64_t);

}  // namespace orvane::gdi
