// Inputs the fuzzer found that hurt the loader, each cut down to the fields
// that matter, with the status the loader's rules give them.

#include <gtest/gtest.h>

#include "psd/file_sized_memory.h"
#include "tests/support/fixture_set.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

Bytes ZeroChannelImage(std::int32_t height, std::int32_t width, std::int16_t depth, std::int16_t mode,
                       const Bytes& imageData)
{
    return PsdBuilder(PsdHeader{0, height, width, depth, mode}).ImageData(imageData).Build();
}

// Run-length data with no channels: S is 0 whatever W x H is, but the width of
// one channel, N x B, overflowed 64 bits (W 0x13000800, H 0x02000002, depth
// 19456) and UndefinedBehaviorSanitizer stopped the load.
TEST(FuzzRegressions, ChannelWidthOfAZeroChannelImageDoesNotOverflow)
{
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, ZeroChannelImage(0x02000002, 0x13000800, 0x4C00, 1, Be16(1))), PSD_ERR_DEPTH);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
}

// A zero-channel image needs no sample buffer, so only the bitmap's own size
// stood between a 100-byte file and a 2 GB white bitmap (7 x 84148224 pixels,
// Lab, 16 bits): the fuzzer ran out of memory. The bitmap now counts against
// the memory budget, and this one is refused.
TEST(FuzzRegressions, BitmapOfAZeroChannelImageIsBoundByTheBudget)
{
    ASSERT_LT(FileSizedBudgetBytes(), std::uint64_t{2} << 30) << "run with ORVANE_MAX_MEMORY_MB below 2048";
    for (const Bytes& imageData : {Be16(0), Be16(1)}) {
        CPsdImageLoader loader;
        EXPECT_EQ(LoadBytes(loader, ZeroChannelImage(0x05040000, 7, 16, 9, imageData)), PSD_ERR_NO_BITMAP);
        EXPECT_EQ(loader.m_hBitmap, nullptr);
        EXPECT_FALSE(loader.DrewBitmap());
    }
}

// Within the budget a zero-channel image still ends as before: a white bitmap
// of its size, with nothing drawn on it.
TEST(FuzzRegressions, SmallZeroChannelImageKeepsItsWhiteBitmap)
{
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, ZeroChannelImage(3, 4, 8, 3, Be16(1))), PSD_OK);
    const Picture picture = ReadPicture(loader.m_hBitmap);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    for (COLORREF pixel : picture.pixels) {
        EXPECT_EQ(pixel, RGB(255, 255, 255));
    }
}

}  // namespace
