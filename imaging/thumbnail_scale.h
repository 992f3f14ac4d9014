// Shrinking a drawn 24-bit bitmap to a thumbnail by area averaging: every
// output pixel is the mean of the part of the picture it covers, source
// pixels cut by its edges counted by the fraction that lies inside, rounded
// to the nearest value. Portable standard C++ on the OS services' threads, so
// that the Windows build shares it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/dib_view.h"

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The size of a width x height picture fitted into bound x bound: the same
// proportions (each side rounded to the nearest pixel), never larger than the
// picture itself, and at least one pixel a side. All three must be positive.
PictureSize FitWithin(std::int32_t width, std::int32_t height, std::int32_t bound);

// A picture of its own in the bitmap's layout: rows bottom first, blue,
// green, red per pixel, each row padded to 4 bytes.
struct ScaledPicture {
    PictureSize size;
    std::size_t stride = 0;
    std::vector<BYTE> bits;

    // For the encoders; valid while this object lives unchanged.
    DibView View() const;
    BYTE* TopDownRow(std::int32_t y)
    {
        return bits.data() + static_cast<std::size_t>(size.height - 1 - y) * stride;
    }
};

// The source scaled to `size` (at least 1 and at most the source's own size
// on each side; std::invalid_argument otherwise). One pass over the source's
// rows, in `threads` threads, or with 0 as many as the thread rule gives
// (platform/os/thread_count.h: ORVANE_THREADS or the machine's) where the
// picture is large enough for them to pay, one for each 4 MiB of it; never
// more than the output has rows.
ScaledPicture ScaleByAreaAverage(const DibView& source, PictureSize size, unsigned threads = 0);

// The same result from the definition itself, one output pixel at a time over
// every source pixel it touches: the reference the fast path is tested
// against, and the path for pictures too tall for its 32-bit sums.
ScaledPicture ScaleByAreaAveragePlain(const DibView& source, PictureSize size);
