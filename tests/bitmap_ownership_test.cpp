// Who deletes the loader's bitmap, seen through the handle itself: a deleted
// bitmap's handle no longer answers GetObject. This holds on every system,
// including Wine, whose GetGuiResources cannot count the objects.
#include <gtest/gtest.h>

#include "psd/psd_image_loader.h"
#include "tests/support/load.h"

using namespace psdtest;

namespace {

bool Alive(HBITMAP bitmap)
{
    BITMAP plain{};
    return GetObject(bitmap, sizeof plain, &plain) == static_cast<int>(sizeof plain);
}

Bytes SmallGrey()
{
    return PsdBuilder(PsdHeader{1, 2, 3, 8, 1}).RunLengthImage(PatternPlanes(1, 2, 3, 8)).Build();
}

TEST(BitmapOwnership, AnUntakenBitmapGoesWithTheLoaderOrTheNextLoad)
{
    HBITMAP replaced = nullptr;
    HBITMAP last = nullptr;
    {
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, SmallGrey()), PSD_OK);
        replaced = loader.m_hBitmap;
        ASSERT_TRUE(Alive(replaced));
        ASSERT_EQ(LoadBytes(loader, SmallGrey()), PSD_OK);
        last = loader.m_hBitmap;
        EXPECT_TRUE(Alive(last));
        if (last != replaced) {
            EXPECT_FALSE(Alive(replaced));
        }
    }
    EXPECT_FALSE(Alive(last));
}

TEST(BitmapOwnership, ATakenBitmapOutlivesTheLoaderAndItsNextLoad)
{
    HBITMAP taken = nullptr;
    {
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, SmallGrey()), PSD_OK);
        taken = loader.TakeBitmap();
        ASSERT_EQ(LoadBytes(loader, SmallGrey()), PSD_OK);
        EXPECT_TRUE(Alive(taken));
    }
    EXPECT_TRUE(Alive(taken));
    EXPECT_TRUE(DeleteObject(taken));
    EXPECT_FALSE(Alive(taken));
}

}  // namespace
