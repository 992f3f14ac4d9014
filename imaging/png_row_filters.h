// The filtered image data of a PNG file of a drawn bitmap: 8-bit RGB rows,
// or grey where the picture is grey, with alpha where it has an alpha plane,
// or its 16-bit samples where it keeps them (DibView); rows top first, each
// behind the byte that names its filter (None, Sub, Up, Average, Paeth), the
// filter chosen row by row as the one whose output has the least sum of
// absolute values, bytes read as signed (libpng's heuristic; the first of
// equal sums wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/dib_view.h"

// Bytes of one filtered row of a picture `width` pixels wide.
inline std::uint64_t FilteredRowBytes(std::int32_t width, std::size_t pixelBytes = 3)
{
    return 1 + pixelBytes * static_cast<std::uint64_t>(width);
}
inline std::uint64_t FilteredRowBytes(const DibView& picture)
{
    return FilteredRowBytes(picture.width, picture.WrittenPixelBytes());
}

// Bytes [begin, end) of the picture's filtered rows, written to `out`
// (end - begin bytes). Any range can be asked for, cut anywhere in a row:
// each row's bytes depend only on it and the row above it, so every range
// gives the bytes the whole would give there. `scratch` is reused between
// calls of one thread.
struct FilterScratch {
    std::vector<std::uint8_t> above;     // the row above, as it is written
    std::vector<std::uint8_t> current;   // this row
    std::vector<std::uint8_t> filtered;  // the chosen filter byte and the row
    std::vector<std::uint8_t> trial;     // a candidate being summed
};
void FilterRange(const DibView& picture, std::uint64_t begin, std::uint64_t end, std::uint8_t* out,
                 FilterScratch& scratch);

// Every filtered row, one byte at a time from the definitions: the reference
// FilterRange is tested against.
std::vector<std::uint8_t> FilterRowsPlain(const DibView& picture);
