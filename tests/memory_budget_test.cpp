// The loader's memory budget set by the process that hosts it (a shell
// extension keeps it small): a file that fits the default budget is refused
// under a smaller one, with nothing left charged, and 0 gives the default back;
// a composition from the layers that does not fit leaves nothing charged either.

#include <gtest/gtest.h>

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
