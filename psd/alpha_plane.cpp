/*
 * Searches whole rows in parallel for a byte below 255, then the bytes left after the last whole
 * row.
 */
#include "psd/alpha_plane.h"

#include <algorithm>

#include "psd/decode/composite_planes.h"

bool AnyBelowFull(const CAlphaPlane& plane, std::size_t width, int threads)
{
    // Returns before a zero width can reach the division.
    if (plane.empty() || width == 0) {
        return false;
    }
    const std::uint64_t rows = plane.size() / width;
    const std::uint8_t* bytes = plane.data();
    // Each part stops at its first byte below 255.
    const bool allFull =
        ForRowParts(std::max(threads, 1), rows, [&](std::uint64_t first, std::uint64_t last) {
            const std::uint8_t* from = bytes + static_cast<std::size_t>(first) * width;
            const std::uint8_t* to = bytes + static_cast<std::size_t>(last) * width;
            return std::all_of(from, to, [](std::uint8_t a) { return a == 255; });
        });
    // The division rounds down: 10 bytes at width 4 make 2 rows, which leaves bytes 8 and 9 to
    // this check.
    const std::uint8_t* tail = bytes + static_cast<std::size_t>(rows) * width;
    const std::uint8_t* end = plane.end();
    return !allFull || !std::all_of(tail, end, [](std::uint8_t a) { return a == 255; });
}
