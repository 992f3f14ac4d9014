/*
 * Turns picture rows into PNG's filtered rows, by a fast path and by a plain one. In the fast path
 * FilterRange reads each row in its written layout, FilterRow tries the five filters on it and
 * keeps the one with the least sum, and the bytes inside the asked range are copied out. The
 * unfiltered row is then kept as the row above the next, by swapping scratch buffers, so threads
 * running at once each need their own FilterScratch. FilterRowsPlain does the whole picture byte
 * by byte and must settle ties the same way for the two to agree.
 */
#include "imaging/png_row_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The values are PNG's own filter type bytes and go into the stream as they are, so they cannot be
// renumbered.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The bitmap's blue-green-red row y (from the top) as red-green-blue, and
// its alpha after them where the picture has a plane of it.
void ReadRgbRow(const DibView& picture, std::int32_t y, std::uint8_t* rgb)
{
    const BYTE* source = picture.TopDownRow(y);
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (picture.alpha != nullptr) {
        const BYTE* alpha = picture.AlphaRow(y);
        for (std::size_t x = 0; x < width; ++x) {
            rgb[4 * x] = source[3 * x + 2];
            rgb[4 * x + 1] = source[3 * x + 1];
            rgb[4 * x + 2] = source[3 * x];
            rgb[4 * x + 3] = alpha[x];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        rgb[3 * x] = source[3 * x + 2];
        rgb[3 * x + 1] = source[3 * x + 1];
        rgb[3 * x + 2] = source[3 * x];
    }
}

// A grey picture's row y: one of its equal channels, and its alpha after
// it where it has a plane of it.
void ReadGreyRow(const DibView& picture, std::int32_t y, std::uint8_t* grey)
{
    const BYTE* source = picture.TopDownRow(y);
    const std::size_t width = static_cast<std::size_t>(picture.width);
    if (picture.alpha != nullptr) {
        const BYTE* alpha = picture.AlphaRow(y);
        for (std::size_t x = 0; x < width; ++x) {
            grey[2 * x] = source[3 * x];
            grey[2 * x + 1] = alpha[x];
        }
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        grey[x] = source[3 * x];
    }
}

// Row y as it is written: the 16-bit samples as they are kept, or the
// bitmap's row.
void ReadWrittenRow(const DibView& picture, std::int32_t y, std::uint8_t* row)
{
    // Tested before grey, because a grey picture may have 16-bit samples too. Those already hold
    // the alpha and PNG's byte order, so a plain copy does.
    if (picture.deep != nullptr) {
        std::memcpy(row, picture.DeepRow(y), static_cast<std::size_t>(picture.width) * picture.WrittenPixelBytes());
    } else if (picture.grey) {
        ReadGreyRow(picture, y, row);
    } else {
        ReadRgbRow(picture, y, row);
    }
}

// The loops below are written without branches or carried values, so that
// the compiler turns each into vector code; a row is at most 90000 bytes,
// so every sum fits in 32 bits (and a 16-bit RGBA row of 240000 bytes too).
std::uint32_t SumOfMagnitudes(const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // A filtered byte is a difference modulo 256, so 255 counts as -1 and adds 1, while 128
        // counts as -128 and adds 128.
        const int value = static_cast<std::int8_t>(bytes[i]);
        sum += static_cast<std::uint32_t>(value < 0 ? -value : value);
    }
    return sum;
}

// kPixelBytes is the distance back to the same byte of the pixel on the left. The first pixel has
// no left neighbour, which PNG takes as 0, so it is copied unchanged. Differences are taken
// between unfiltered bytes and wrap: 5 after 10 gives 251.
template <std::size_t kPixelBytes>
void Sub(const std::uint8_t* row, std::size_t count, std::uint8_t* out)
{
    const std::size_t head = std::min(count, kPixelBytes);
    std::memcpy(out, row, head);
    for (std::size_t i = kPixelBytes; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - kPixelBytes]);
    }
}

// Needs no pixel width, since the byte above has the same index. For the picture's first row
// `above` is all zeros and the row comes out unchanged.
void Up(const std::uint8_t* row, const std::uint8_t* above, std::size_t count, std::uint8_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

template <std::size_t kPixelBytes>
void Average(const std::uint8_t* row, const std::uint8_t* above, std::size_t count, std::uint8_t* out)
{
    const std::size_t head = std::min(count, kPixelBytes);
    // The missing left neighbour counts as 0, so the mean is half the byte above.
    for (std::size_t i = 0; i < head; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - (above[i] >> 1));
    }
    for (std::size_t i = kPixelBytes; i < count; ++i) {
        // Summed wider than a byte, so 200 and 101 give 301 >> 1 = 150; a sum cut to 8 bits would
        // give 22. The half is dropped, as PNG defines this filter.
        const unsigned mean = (unsigned{row[i - kPixelBytes]} + above[i]) >> 1;
        out[i] = static_cast<std::uint8_t>(row[i] - mean);
    }
}

template <std::size_t kPixelBytes>
void Paeth(const std::uint8_t* row, const std::uint8_t* above, std::size_t count, std::uint8_t* out)
{
    // With nothing to the left, the predictor is the byte above.
    const std::size_t head = std::min(count, kPixelBytes);
    for (std::size_t i = 0; i < head; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
    for (std::size_t i = kPixelBytes; i < count; ++i) {
        const int a = row[i - kPixelBytes];
        const int b = above[i];
        const int c = above[i - kPixelBytes];
        const int towardsA = b - c;  // p - a, where p = a + b - c
        const int towardsB = a - c;  // p - b
        const int pa = std::abs(towardsA);
        const int pb = std::abs(towardsB);
        // The distance p - c is the sum of the other two, so p itself is never needed. With a =
        // 10, b = 20 and c = 12 the distances are 8, 2 and 6, and b is the predictor.
        const int pc = std::abs(towardsA + towardsB);
        // Ties go to a, then b, then c. PNG fixes this order and a decoder repeats it, so a < in
        // place of a <= would make some pixels decode wrongly.
        const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<std::uint8_t>(row[i] - predictor);
    }
}

// Filters `row` below `above` into `scratch.filtered` (filter byte first).
template <std::size_t kPixelBytes>
void FilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t count, FilterScratch& scratch)
{
    // The two pointers trade places when a candidate wins, so a win costs no copy of the row.
    std::uint8_t* best = scratch.filtered.data();
    std::uint8_t* trial = scratch.trial.data();
    best[0] = kNone;
    std::memcpy(best + 1, row, count);
    std::uint32_t bestSum = SumOfMagnitudes(row, count);
    // None is missing here because the unfiltered row has already been summed as the first best.
    for (const Filter filter : {kSub, kUp, kAverage, kPaeth}) {
        switch (filter) {
            case kSub:
                Sub<kPixelBytes>(row, count, trial + 1);
                break;
            case kUp:
                Up(row, above, count, trial + 1);
                break;
            case kAverage:
                Average<kPixelBytes>(row, above, count, trial + 1);
                break;
            default:
                Paeth<kPixelBytes>(row, above, count, trial + 1);
                break;
        }
        const std::uint32_t sum = SumOfMagnitudes(trial + 1, count);
        // Strictly less, so the earlier filter keeps a tie, as in FilterRowsPlain.
        if (sum < bestSum) {
            bestSum = sum;
            // Set before the swap, while `trial` still points at the winning row.
            trial[0] = filter;
            std::swap(best, trial);
        }
    }
    // After an odd number of wins the best row lies in scratch.trial, but FilterRange reads only
    // scratch.filtered.
    if (best != scratch.filtered.data()) {
        std::memcpy(scratch.filtered.data(), best, count + 1);
    }
}

// The plain forms, from the definitions.
std::uint8_t PaethPredictor(int a, int b, int c)
{
    // May leave the range of a byte, from -255 to 510, so it is held as an int.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// x is the byte to filter, a the one to its left, b the one above and c the one above a, all
// unfiltered; the caller passes 0 for neighbours outside the picture.
std::uint8_t FilteredByte(Filter filter, int x, int a, int b, int c)
{
    int predictor = 0;
    switch (filter) {
        case kNone:
            break;
        case kSub:
            predictor = a;
            break;
        case kUp:
            predictor = b;
            break;
        case kAverage:
            predictor = (a + b) / 2;
            break;
        case kPaeth:
            predictor = PaethPredictor(a, b, c);
            break;
    }
    return static_cast<std::uint8_t>(x - predictor);
}

}  // namespace

// Filters each touched row whole, even where the range holds a few of its bytes, because the
// choice of filter depends on the sum over the full row.
void FilterRange(const DibView& picture, std::uint64_t begin, std::uint64_t end, std::uint8_t* out,
                 FilterScratch& scratch)
{
    // Has to come before end - 1 below, which would wrap round for an end of 0.
    if (begin >= end) {
        return;
    }
    const std::uint64_t rowBytes = FilteredRowBytes(picture);
    const std::size_t count = static_cast<std::size_t>(rowBytes - 1);
    // Sized on each call, so the scratch may last have served a picture of another width.
    scratch.above.resize(count);
    scratch.current.resize(count);
    scratch.filtered.resize(count + 1);
    scratch.trial.resize(count + 1);
    const auto firstRow = static_cast<std::int32_t>(begin / rowBytes);
    // `end` is exclusive, hence the - 1. With rows of 31 bytes, the range [40, 93) touches rows 1
    // and 2; 93 / 31 would add row 3.
    const auto lastRow = static_cast<std::int32_t>((end - 1) / rowBytes);
    if (firstRow == 0) {
        // PNG takes the row above the first as zeros, and the scratch may still hold a row from an
        // earlier call.
        std::fill(scratch.above.begin(), scratch.above.end(), std::uint8_t{0});
    } else {
        // This row is not written, but the first row's filters need it to give the same bytes as a
        // pass from the top.
        ReadWrittenRow(picture, firstRow - 1, scratch.above.data());
    }
    const std::size_t pixelBytes = picture.WrittenPixelBytes();
    for (std::int32_t y = firstRow; y <= lastRow; ++y) {
        ReadWrittenRow(picture, y, scratch.current.data());
        // Turns the pixel's size into a template argument. 2 is grey with alpha or 16-bit grey, 4
        // is RGBA or 16-bit grey with alpha, 6 and 8 are 16-bit RGB and RGBA, and 8-bit RGB takes
        // the default.
        switch (pixelBytes) {
            case 1:
                FilterRow<1>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
            case 2:
                FilterRow<2>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
            case 4:
                FilterRow<4>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
            case 6:
                FilterRow<6>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
            case 8:
                FilterRow<8>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
            default:
                FilterRow<3>(scratch.current.data(), scratch.above.data(), count, scratch);
                break;
        }
        const std::uint64_t rowStart = static_cast<std::uint64_t>(y) * rowBytes;
        // Clips the row to the range: for [40, 93) and rows of 31 bytes, row 1 gives bytes 40 to
        // 61, read from offset 9 of the filtered row.
        const std::uint64_t from = std::max(begin, rowStart);
        const std::uint64_t to = std::min(end, rowStart + rowBytes);
        std::memcpy(out + (from - begin), scratch.filtered.data() + (from - rowStart),
                    static_cast<std::size_t>(to - from));
        // Only after filtering may this row become the one above. The old row's buffer is fully
        // overwritten by the next read.
        std::swap(scratch.above, scratch.current);
    }
}

// Reads, filters and sums rows with code of its own, so a change to the written layout or to the
// choice of filter must be made here as well as in FilterRange.
std::vector<std::uint8_t> FilterRowsPlain(const DibView& picture)
{
    const auto width = static_cast<std::size_t>(picture.width);
    const std::size_t pixelBytes = picture.WrittenPixelBytes();
    const std::size_t count = pixelBytes * width;
    std::vector<std::uint8_t> stream;
    stream.reserve((count + 1) * static_cast<std::size_t>(picture.height));
    std::vector<std::uint8_t> above(count, 0);
    std::vector<std::uint8_t> row(count);
    std::vector<std::uint8_t> candidate(count);
    std::vector<std::uint8_t> best(count);
    // Also the place of the alpha byte within an 8-bit pixel.
    const std::size_t colours = picture.grey ? 1 : 3;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        const BYTE* source = picture.TopDownRow(y);
        for (std::size_t x = 0; x < width; ++x) {
            if (picture.deep != nullptr) {
                for (std::size_t k = 0; k < pixelBytes; ++k) {
                    row[pixelBytes * x + k] = picture.DeepRow(y)[pixelBytes * x + k];
                }
                // The 16-bit samples include their alpha; going on would overwrite some of their
                // bytes with 8-bit values.
                continue;
            }
            if (picture.grey) {
                row[pixelBytes * x] = source[3 * x];
            } else {
                row[pixelBytes * x] = source[3 * x + 2];
                row[pixelBytes * x + 1] = source[3 * x + 1];
                row[pixelBytes * x + 2] = source[3 * x];
            }
            if (picture.alpha != nullptr) {
                row[pixelBytes * x + colours] = picture.AlphaRow(y)[x];
            }
        }
        Filter bestFilter = kNone;
        // No real sum is negative, so -1 marks that no filter has been tried yet.
        long bestSum = -1;
        for (const Filter filter : {kNone, kSub, kUp, kAverage, kPaeth}) {
            long sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const int a = i >= pixelBytes ? row[i - pixelBytes] : 0;
                const int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
                candidate[i] = FilteredByte(filter, row[i], a, above[i], c);
                // The same measure as SumOfMagnitudes: 200 counts as 256 - 200 = 56.
                sum += candidate[i] < 128 ? candidate[i] : 256 - candidate[i];
            }
            if (bestSum < 0 || sum < bestSum) {
                bestSum = sum;
                bestFilter = filter;
                best = candidate;
            }
        }
        stream.push_back(bestFilter);
        stream.insert(stream.end(), best.begin(), best.end());
        // The unfiltered row is kept, since the filters predict from original bytes.
        above = row;
    }
    return stream;
}
