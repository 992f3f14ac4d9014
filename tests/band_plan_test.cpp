// The band plan the banded decode and the layer composer share: a band holds
// what its buffers have room for, at least one row, and no more than leaves
// every thread four bands where the picture has the rows; the bands cover
// the picture's rows exactly once, the last one holding what is left.
#include <gtest/gtest.h>

#include <cstdint>

#include "psd/decode/band_plan.h"

namespace {

struct PlanCase {
    std::int32_t height;
    std::int64_t rowsInBudget;
    int threads;
    int rows;
    int bands;
    int threadsUsed;
};

TEST(BandPlan, RowsFollowTheBudgetTheThreadsAndThePicture)
{
    const PlanCase cases[] = {
        {1000, 64, 1, 64, 16, 1},      // the budget decides
        {1000, 64, 8, 32, 32, 8},      // four bands a thread: ceil(1000 / 32) rows
        {1000, 0, 4, 1, 1000, 4},      // not one row fits: a band is still one
        {1, 500, 16, 1, 1, 1},         // fewer bands than threads: one thread a band
        {10, 500, 3, 1, 10, 3},        // ceil(10 / 12) = 1 row a band
        {30000, 2, 32, 2, 15000, 32},  // a tall picture of wide rows
        {7, 3, 1, 2, 4, 1},            // ceil(7 / 4) = 2 under the budget of 3
    };
    for (const PlanCase& c : cases) {
        const BandPlan plan = PlanBands(c.height, c.rowsInBudget, c.threads);
        SCOPED_TRACE(testing::Message()
                     << c.height << " rows, " << c.rowsInBudget << " in budget, " << c.threads << " threads");
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_EQ(plan.bands, c.bands);
        EXPECT_EQ(plan.threads, c.threadsUsed);
    }
}

TEST(BandPlan, TheBandsCoverEveryRowOnce)
{
    for (const std::int32_t height : {1, 2, 7, 100, 1023, 4097}) {
        for (const int threads : {1, 3, 8, 32}) {
            const BandPlan plan = PlanBands(height, 37, threads);
            std::int64_t next = 0;
            for (int band = 0; band < plan.bands; ++band) {
                ASSERT_EQ(plan.FirstRow(band), next);
                const int rows = plan.RowsOf(band, height);
                ASSERT_GE(rows, 1);
                ASSERT_LE(rows, plan.rows);
                next += rows;
            }
            EXPECT_EQ(next, height) << height << " rows on " << threads << " threads";
        }
    }
}

}  // namespace
