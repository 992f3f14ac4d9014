// How a picture's rows are shared out in bands, by the banded decode and the
// layer composer alike: as many rows a band as its buffers have room for,
// and few enough that every thread gets several bands.
#pragma once

#include <algorithm>
#include <cstdint>

struct BandPlan {
    int rows = 0;  // rows per band (the last band may have fewer)
    int bands = 0;
    int threads = 0;  // never more than the bands

    // The first row of band `band` and how many rows it holds, in a picture
    // `height` rows high.
    int FirstRow(int band) const { return band * rows; }
    int RowsOf(int band, std::int64_t height) const
    {
        return static_cast<int>(std::min<std::int64_t>(rows, height - FirstRow(band)));
    }
};

// The plan for a picture of `height` rows (at least one) on `threads` threads
// (at least one), whose band buffers have room for `rowsInBudget` rows (0
// when not even one fits: a band is still one row).
inline BandPlan PlanBands(std::int32_t height, std::int64_t rowsInBudget, int threads)
{
    // At least four bands a thread where the picture has the rows, so that a
    // thread that falls behind holds up the rest by little.
    const std::int64_t share = (std::int64_t{height} + 4 * threads - 1) / (4 * threads);
    const std::int64_t rows = std::max<std::int64_t>(1, std::min(rowsInBudget, share));
    BandPlan plan;
    plan.rows = static_cast<int>(rows);
    plan.bands = static_cast<int>((height + rows - 1) / rows);
    plan.threads = std::min(threads, plan.bands);
    return plan;
}
