// Nothing a load makes outlives its owner: bitmaps are counted as live GDI
// objects, the loader's own buffers by the file-sized allocator. Together with
// LeakSanitizer over the whole suite this shows that repeated loads on one
// loader, successful or not, leak neither.

#include <gtest/gtest.h>

#include "psd/file_sized_memory.h"
#include "tests/support/fixture_set.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/load.h"
#ifndef _WIN32
#include "platform/gdi/gdi_surface.h"
#endif

using namespace psdtest;

namespace {

const PsdHeader kGrey{1, 2, 3, 8, 1};

Bytes DrawableFile()
{
    return PsdBuilder(kGrey).RunLengthImage(PatternPlanes(1, 3, 2, 8)).Build();
}

TEST(LeakCheck, RepeatedLoadsKeepOneBitmapAndFreeItWithTheLoader)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        CPsdImageLoader loader;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);
            ASSERT_TRUE(loader.DrewBitmap());
            // Each new bitmap replaced the one nobody took.
            EXPECT_EQ(LiveGdiObjects(), before + 1) << "load " << i;
        }
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(LeakCheck, TakenBitmapsBelongToTheTaker)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        CPsdImageLoader loader;
        std::vector<HBITMAP> taken;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);
            taken.push_back(loader.TakeBitmap());
        }
        // The loader deleted none of them, and will not.
        EXPECT_EQ(LiveGdiObjects(), before + 5);
        ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);  // one more, never taken
        EXPECT_EQ(LiveGdiObjects(), before + 6);
        for (HBITMAP bitmap : taken) {
            EXPECT_TRUE(DeleteObject(bitmap));
        }
        EXPECT_EQ(LiveGdiObjects(), before + 1);
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(LeakCheck, FailedLoadsBetweenGoodOnesLeakNothing)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    const std::uint64_t bytesBefore = FileSizedBytesInUse();
    const Bytes table(768, 9);
    const std::vector<std::pair<Bytes, int>> failures = {
        // Fail before the bitmap is made: the earlier one stays.
        {PsdBuilder(kGrey).ImageData(Be16(2)).Build(), PSD_ERR_ZIP},
        {PsdBuilder({1, 1 << 20, 1 << 20, 8, 1}).ColourData(table).ImageData(Be16(1)).Build(),
         PSD_ERR_IMAGE_DATA},
        {PsdBuilder(kGrey).ResourceSection(Bytes(5, 1)).Build(), PSD_ERR_RESOURCES},
        {PsdBuilder({1, 2, 3, 32, 1}).RunLengthImage(PatternPlanes(1, 3, 2, 32)).Build(), PSD_ERR_DEPTH},
        // Fail at the bitmap: the earlier one is gone with it.
        {PsdBuilder({1, 2, 0, 8, 1}).ImageData(Be16(0)).Build(), PSD_ERR_NO_BITMAP},
    };
    {
        CPsdImageLoader loader;
        for (const auto& [file, status] : failures) {
            ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);
            ASSERT_EQ(LoadBytes(loader, file), status);
            EXPECT_EQ(LiveGdiObjects(), before + (status == PSD_ERR_NO_BITMAP ? 0 : 1)) << status;
            // Only the colour table the loader keeps is still held.
            EXPECT_EQ(FileSizedBytesInUse(), bytesBefore + (loader.m_colourData.data != nullptr ? 768 : 0))
                << status;
        }
    }
    EXPECT_EQ(LiveGdiObjects(), before);
    EXPECT_EQ(FileSizedBytesInUse(), bytesBefore);
}

TEST(LeakCheck, KeptColourTableAndResourceNameAreReleased)
{
    const std::uint64_t bytesBefore = FileSizedBytesInUse();
    {
        CPsdImageLoader loader;
        const Bytes file = PsdBuilder({1, 2, 3, 8, 2})
                               .ColourData(Bytes(768, 3))
                               .Resource(ResourceBlock(4000, {1, 2}, "seven!!"))
                               .RawImage(PatternPlanes(1, 3, 2, 8))
                               .Build();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
            EXPECT_EQ(FileSizedBytesInUse(), bytesBefore + 768 + 7);
        }
        // A file with no resources keeps the last block's name; one whose
        // block has no name and no colour data releases both.
        ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);
        EXPECT_EQ(FileSizedBytesInUse(), bytesBefore + 7);
        ASSERT_EQ(LoadBytes(loader, PsdBuilder(kGrey)
                                        .Resource(ResolutionBlock(72, 72))
                                        .RunLengthImage(PatternPlanes(1, 3, 2, 8))
                                        .Build()),
                  PSD_OK);
        EXPECT_EQ(FileSizedBytesInUse(), bytesBefore);
        ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
    }
    EXPECT_EQ(FileSizedBytesInUse(), bytesBefore);
}

TEST(LeakCheck, EveryFixtureOnOneLoaderLeavesNothingBehind)
{
    const DWORD before = LiveGdiObjects();
    const std::uint64_t bytesBefore = FileSizedBytesInUse();
    {
        CPsdImageLoader loader;
        for (int round = 0; round < 3; ++round) {
            for (const Fixture& fixture : FixtureSet()) {
                ASSERT_EQ(LoadBytes(loader, fixture.bytes), PSD_OK) << fixture.name;
                if (round == 1) {
                    DeleteObject(loader.TakeBitmap());
                }
            }
        }
    }
    EXPECT_EQ(LiveGdiObjects(), before);
    EXPECT_EQ(FileSizedBytesInUse(), bytesBefore);
}

#ifndef _WIN32
TEST(LeakCheck, NoScreenDeviceContextDropsTheEarlierBitmap)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, DrawableFile()), PSD_OK);
        GdiSetScreenAvailable(false);
        const int status = LoadBytes(loader, DrawableFile());
        GdiSetScreenAvailable(true);
        EXPECT_EQ(status, PSD_ERR_NO_BITMAP);
        EXPECT_EQ(loader.m_hBitmap, nullptr);
        EXPECT_EQ(LiveGdiObjects(), before);
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}
#endif

}  // namespace
