// The filtered image data of a PNG file of a drawn bitmap: 8-bit RGB rows
// top first, each behind the byte that names its filter (None, Sub, Up,
// Average, Paeth), the filter chosen row by row as the one whose output has
// the least sum of absolute values, bytes read as signed (libpng's heuristic;
// the first of equal sums wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/dib_view.h"

// Bytes of one filtered row of a picture `width` pixels wide.
inline std::uint64_t FilteredRowBytes(std::int32_t width)
{
    return 1 + 3 * static_cast<std::uint64_t>(width);
}

// Bytes [begin, end) of the picture's filtered rows, written to `out`
// (end - begin bytes). Any range can be asked for, cut anywhere in a row:
// each row's bytes depend only on it and the row above it, so every range
// gives the bytes the whole would give there. `scratch` is reused between
// calls of one thread.
struct FilterScratch {
    std::vector<std::uint8_t> above;     // the row above, RGB
    std::vector<std::uint8_t> current;   // this row, RGB
    std::vector<std::uint8_t> filtered;  // the chosen filter byte and the row
    std::vector<std::uint8_t> trial;     // a candidate being summed
};
void FilterRange(const DibView& picture, std::uint64_t begin, std::uint64_t end, std::uint8_t* out,
                 FilterScratch& scratch);

// Every filtered row, one byte at a time from the definitions: the reference
// FilterRange is tested against.
std::vector<std::uint8_t> FilterRowsPlain(const DibView& picture);
