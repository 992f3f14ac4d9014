// The loader's memory budget set by the process that hosts it (a shell
// extension keeps it small): a file that fits the default budget is refused
// under a smaller one, with nothing left charged, and 0 gives the default back;
// a composition from the layers that does not fit leaves nothing charged either.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "psd/file_sized_memory.h"
#include "psd/load_status.h"
#include "psd/psd_image_loader.h"
#include "tests/support/layer_builder.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

TEST(MemoryBudget, AHostSetsItsOwnBudgetAndZeroGivesTheDefaultBack)
{
    const std::uint64_t defaultBudget = FileSizedBudgetBytes();
    // 3 MiB of samples and 3 MiB of bitmap: within the suite's 16 MiB.
    const Bytes file = PsdBuilder({3, 1024, 1024, 8, 3}).RawImage(PatternPlanes(3, 1024, 1024, 8)).Build();
    ASSERT_GT(defaultBudget, std::uint64_t{8} << 20);

    SetFileSizedBudgetBytes(std::uint64_t{1} << 20);
    EXPECT_EQ(FileSizedBudgetBytes(), std::uint64_t{1} << 20);
    for (const int threads : {1, 4}) {
        CPsdImageLoader loader;
        loader.SetThreadCount(threads);
        EXPECT_NE(loader.LoadMemory(file.data(), file.size()), PSD_OK) << threads << " threads";
        EXPECT_FALSE(loader.DrewBitmap());
        EXPECT_EQ(FileSizedBytesInUse(), 0u);
    }

    SetFileSizedBudgetBytes(0);
    EXPECT_EQ(FileSizedBudgetBytes(), defaultBudget);
    CPsdImageLoader loader;
    EXPECT_EQ(loader.LoadMemory(file.data(), file.size()), PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
}

// Each ZIP channel's inflation is charged as it starts; the one the budget
// refuses must not be given back when the composition ends, or every later
// load in the process would meet a budget it had not used.
TEST(MemoryBudget, ACompositionThatDoesNotFitLeavesNothingCharged)
{
    std::vector<Layer> layers;
    for (int i = 0; i < 20; ++i) {
        const Bytes plane(16 * 16, static_cast<std::uint8_t>(i * 10));
        Layer layer = PixelLayer(0, 0, 16, 16, {plane, plane, plane});
        layer.compression = ChannelCompression::kZip;
        layers.push_back(layer);
    }
    const Bytes file = WithoutComposite(PsdBuilder({3, 16, 16, 8, 3})
                                            .LayerSection(LayerSectionBody(layers))
                                            .RawImage(PatternPlanes(3, 16, 16, 8))
                                            .Build());
    SetFileSizedBudgetBytes(std::uint64_t{1} << 20);  // 60 channels of 64 KiB do not fit
    for (const int threads : {1, 4}) {
        CPsdImageLoader loader;
        loader.SetThreadCount(threads);
        EXPECT_EQ(loader.LoadMemory(file.data(), file.size()), PSD_OK) << threads << " threads";
        EXPECT_STREQ(loader.LayerProblemReason(), LayerProblemText(LayerProblem::kMemory));
        EXPECT_EQ(loader.LayerProblemFound(), LayerProblem::kMemory);
        EXPECT_EQ(FileSizedBytesInUse(), 0u) << threads << " threads";
    }
    SetFileSizedBudgetBytes(std::uint64_t{8} << 20);
    CPsdImageLoader loader;
    EXPECT_EQ(loader.LoadMemory(file.data(), file.size()), PSD_OK);
    EXPECT_TRUE(loader.PictureFromLayers());
    SetFileSizedBudgetBytes(0);
}

// A composition that runs out of memory says so whichever band runs out and
// however the others stand: a band waiting on a ZIP stream that the failed
// band would have inflated is let go and fails too, and its failure must not
// pass for data that does not decode (a batch converts a file that ran out
// among others again alone, and keeps what a file that does not decode gave).
// Strips of layers, one starting in each band, so that the budget refuses
// the stream that starts in any band while bands above and below it inflate
// streams of their own; every budget from a few of the streams to all of
// them, on several threads, many times over.
TEST(MemoryBudget, ACompositionThatRunsOutInAnyBandSaysMemory)
{
    constexpr int kWidth = 32;
    constexpr int kHeight = 64;
    std::vector<Layer> layers;
    const Bytes full(kWidth * kHeight, 200);
    Layer base = PixelLayer(0, 0, kHeight, kWidth, {full, full, full}, Bytes(kWidth * kHeight, 255));
    base.compression = ChannelCompression::kZip;
    layers.push_back(base);
    for (int top = 0; top < kHeight; top += 4) {
        const int rows = std::min(8, kHeight - top);
        const Bytes strip(static_cast<std::size_t>(kWidth * rows), static_cast<std::uint8_t>(top * 3));
        Layer layer = PixelLayer(top, 0, rows, kWidth, {strip, strip, strip},
                                 Bytes(static_cast<std::size_t>(kWidth * rows), 160));
        layer.compression = ChannelCompression::kZip;
        layers.push_back(layer);
    }
    const Bytes file = WithoutComposite(PsdBuilder({3, kHeight, kWidth, 8, 3})
                                            .LayerSection(LayerSectionBody(layers))
                                            .RawImage(PatternPlanes(3, kWidth, kHeight, 8))
                                            .Build());
    // 68 streams of 64 KiB: 4.25 MiB, beside the bitmap and the buffers.
    constexpr std::uint64_t kStream = 64 * 1024;
    bool someComposed = false;
    bool someRanOut = false;
    for (std::uint64_t budget = 2 * kStream; budget <= 80 * kStream; budget += kStream / 2) {
        SetFileSizedBudgetBytes(budget);
        for (const int threads : {2, 4, 8}) {
            for (int run = 0; run < 4; ++run) {
                CPsdImageLoader loader;
                loader.SetThreadCount(threads);
                if (loader.LoadMemory(file.data(), file.size()) != PSD_OK) {
                    continue;  // the bitmap itself did not fit
                }
                const LayerProblem problem = loader.LayerProblemFound();
                ASSERT_TRUE(problem == LayerProblem::kNone || problem == LayerProblem::kMemory)
                    << "budget " << budget << ", " << threads << " threads: " << loader.LayerProblemReason();
                someComposed = someComposed || problem == LayerProblem::kNone;
                someRanOut = someRanOut || problem == LayerProblem::kMemory;
                ASSERT_EQ(FileSizedBytesInUse(), 0u) << "budget " << budget << ", " << threads << " threads";
            }
        }
    }
    SetFileSizedBudgetBytes(0);
    EXPECT_TRUE(someComposed);
    EXPECT_TRUE(someRanOut);
}
