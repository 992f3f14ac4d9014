// The loader object: its initial state, the open and close of the file, what
// persists from one load to the next, and who owns the bitmap.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "psd/psd_image_loader.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/held_for_writing.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

#ifndef _WIN32
#include "platform/gdi/gdi_surface.h"
#endif

using namespace psdtest;

namespace {

// A small drawable file: 2 x 2 grey, run-length encoded, optionally with a
// resolution resource.
Bytes GreyFile(std::int16_t resolution = 0)
{
    // The fields are channels, height, width, depth and colour mode, so this is one 8-bit plane of
    // 2 x 2 pixels.
    PsdBuilder builder(PsdHeader{1, 2, 2, 8, 1});
    // Zero stands for "no resource block", which leaves the loader nothing to read a resolution
    // from; the persistence test below depends on that.
    if (resolution != 0) {
        builder.Resource(ResolutionBlock(resolution, resolution));
    }
    return builder.RunLengthImage(PatternPlanes(1, 2, 2, 8)).Build();
}

// Holds a file so that a shared-read open must fail.
using WriterHold = psdtest::HeldForWriting;

// Reads the fields before any load has run. Most numbers start at -1 and pointers at null, but the
// global angle (30), the display padding (48) and the display colour (0) have starting values of
// their own, so -1 can't serve as a general test for "not read yet".
TEST(LoaderLifecycle, StartsWithTheInitialValues)
{
    CPsdImageLoader loader;
    EXPECT_EQ(loader.m_hBitmap, nullptr);
    EXPECT_FALSE(loader.m_bBitmapTaken);
    EXPECT_EQ(loader.m_header.channels, -1);
    EXPECT_EQ(loader.m_header.height, -1);
    EXPECT_EQ(loader.m_header.width, -1);
    EXPECT_EQ(loader.m_header.depth, -1);
    EXPECT_EQ(loader.m_header.colourMode, -1);
    EXPECT_EQ(loader.m_colourData.length, -1);
    EXPECT_EQ(loader.m_colourData.data, nullptr);
    EXPECT_EQ(loader.m_indexedColourCount, -1);
    EXPECT_EQ(loader.m_transparentIndex, -1);
    EXPECT_EQ(loader.m_resource.length, -1);
    EXPECT_EQ(loader.m_resource.id, -1);
    EXPECT_EQ(loader.m_resource.name, nullptr);
    EXPECT_EQ(loader.m_resource.size, -1);
    EXPECT_EQ(loader.m_globalAngle, 30);
    EXPECT_EQ(loader.m_resolution.horizontalRes, -1);
    EXPECT_EQ(loader.m_resolution.verticalTail, -1);
    EXPECT_FALSE(loader.m_bHasResolution);
    EXPECT_EQ(loader.m_legacyInfo.mode, -1);
    EXPECT_FALSE(loader.m_bHasLegacyInfo);
    EXPECT_EQ(loader.m_display.colourSpace, -1);
    EXPECT_EQ(loader.m_display.colour[3], 0);
    EXPECT_EQ(loader.m_display.opacity, -1);
    EXPECT_FALSE(loader.m_display.kind);
    EXPECT_EQ(loader.m_display.padding, 48);
    EXPECT_FALSE(loader.m_bHasDisplayInfo);
    EXPECT_EQ(loader.m_thumbnail.format, -1);
    EXPECT_EQ(loader.m_thumbnail.planes, -1);
    EXPECT_FALSE(loader.m_bHasThumbnail);
    EXPECT_FALSE(loader.m_bCopyrighted);
}

// Bytes are folded in as unsigned values into a 32-bit result: two 0xFF bytes give 65535, while
// four fill the sign bit and give -1. A count of zero or below gives 0. With five bytes the first,
// 0x01, is shifted out at the top.
TEST(LoaderLifecycle, ReadBigEndianFoldsUnsignedBytes)
{
    const BYTE ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const BYTE five[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(CPsdImageLoader::ReadBigEndian(ones, 2), 65535);
    EXPECT_EQ(CPsdImageLoader::ReadBigEndian(ones, 4), -1);
    EXPECT_EQ(CPsdImageLoader::ReadBigEndian(ones, 0), 0);
    EXPECT_EQ(CPsdImageLoader::ReadBigEndian(ones, -3), 0);
    EXPECT_EQ(CPsdImageLoader::ReadBigEndian(five, 5), 0x02030405);  // the last four remain
}

// The flag is set even though there was no bitmap to hand out. TakePicture differs: when it
// returns nothing it leaves the flag alone, as a later test checks.
TEST(LoaderLifecycle, TakeBitmapOnAFreshLoaderGivesNullAndMarksIt)
{
    CPsdImageLoader loader;
    EXPECT_EQ(loader.TakeBitmap(), nullptr);
    EXPECT_TRUE(loader.m_bBitmapTaken);
}

// A good load comes first so that the fields hold real values; on a fresh loader, untouched fields
// and reset ones would look the same.
TEST(LoaderLifecycle, AFileThatCannotBeOpenedChangesNoField)
{
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, GreyFile(72)), PSD_OK);
    EXPECT_EQ(loader.OpenFailure().kind, SharedReadFailure::Kind::kNone);
    EXPECT_EQ(loader.LoadFile("/no/such/folder/file.psd"), PSD_ERR_OPEN);
    EXPECT_EQ(loader.OpenFailure().kind, SharedReadFailure::Kind::kSystemError);
    EXPECT_EQ(loader.OpenFailure().error, ENOENT);
    // A null path is reported like any other failed open, through the status and the failure kind.
    EXPECT_EQ(loader.LoadFile(nullptr), PSD_ERR_OPEN);
    EXPECT_EQ(loader.OpenFailure().kind, SharedReadFailure::Kind::kSystemError);
    EXPECT_EQ(loader.m_header.width, 2);
    EXPECT_EQ(loader.m_resolution.horizontalRes, 72);
    EXPECT_NE(loader.m_hBitmap, nullptr);
}

TEST(LoaderLifecycle, AFileHeldForWritingCannotBeOpened)
{
    TempFile file(GreyFile());
    WriterHold writer(file.Path());
    ASSERT_TRUE(writer.Holding());
    CPsdImageLoader loader;
    EXPECT_EQ(loader.LoadFile(file.Path().c_str()), PSD_ERR_OPEN);
    // Still the initial value: the load ended before any header was stored.
    EXPECT_EQ(loader.m_header.width, -1);
    EXPECT_EQ(loader.OpenFailure().kind, SharedReadFailure::Kind::kHeldForWriting);
    // The next load, whatever its input, has no open failure of its own.
    const Bytes bytes = GreyFile();
    EXPECT_EQ(loader.LoadMemory(bytes.data(), bytes.size()), PSD_OK);
    EXPECT_EQ(loader.OpenFailure().kind, SharedReadFailure::Kind::kNone);
}

// Covers three ways out of a load: success, a header refused for its version (byte 5 is the low
// byte of the version, made 2 here), and image data with compression 2, which is refused later,
// after the header has been read.
TEST(LoaderLifecycle, TheFileIsReleasedAfterEveryLoad)
{
    const Bytes good = GreyFile();
    Bytes badHeader = good;
    badHeader[5] = 2;
    Bytes zip = PsdBuilder(PsdHeader{1, 2, 2, 8, 1}).ImageData(Be16(2)).Build();
    for (const Bytes& contents : {good, badHeader, zip}) {
        TempFile file(contents);
        CPsdImageLoader loader;
        // The status is ignored on purpose, as two of the three loads fail. The loader is still
        // alive when the writer tries to take the file, so the release must come from the load
        // itself and not from the destructor.
        loader.LoadFile(file.Path().c_str());
        WriterHold writer(file.Path());
        EXPECT_TRUE(writer.Holding());
    }
}

// The first file fills the header, colour table, resolution and indexed colour count. The second
// differs only in its first signature byte, so it fails before anything of its own replaces them.
TEST(LoaderLifecycle, ABadHeaderKeepsThePreviousLoadsFields)
{
    CPsdImageLoader loader;
    const Bytes first = PsdBuilder(PsdHeader{1, 2, 2, 8, 2})
                            .ColourData(Bytes(768, 7))
                            .Resource(ResolutionBlock(300, 150))
                            .Resource(ResourceBlock(1046, Be16(5)))
                            .RawImage(PatternPlanes(1, 2, 2, 8))
                            .Build();
    ASSERT_EQ(LoadBytes(loader, first), PSD_OK);
    const BYTE* table = loader.m_colourData.data;
    Bytes notPsd = first;
    notPsd[0] = 'X';
    EXPECT_EQ(LoadBytes(loader, notPsd), PSD_ERR_HEADER);
    EXPECT_EQ(loader.m_header.colourMode, 2);
    EXPECT_EQ(loader.m_colourData.length, 768);
    // The same pointer as before: the table was kept, not read again.
    EXPECT_EQ(loader.m_colourData.data, table);
    EXPECT_EQ(loader.m_resolution.horizontalRes, 300);
    EXPECT_EQ(loader.m_resolution.verticalRes, 150);
    EXPECT_EQ(loader.m_indexedColourCount, 5);
}

TEST(LoaderLifecycle, ResolutionPersistsIntoALoadWithout)
{
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, GreyFile(96)), PSD_OK);
    ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
    EXPECT_TRUE(loader.m_bHasResolution);
    EXPECT_EQ(loader.m_resolution.horizontalRes, 96);
    // 96 pixels per inch is 96 / 0.0254 = 3779.5 per metre, cut to 3779. The second file has no
    // resolution, so its bitmap was given the one left by the first.
    EXPECT_EQ(ReadPicture(loader.m_hBitmap).xPelsPerMeter, 3779);
}

TEST(LoaderLifecycle, AColourTableTooLargeToHoldFailsItsStage)
{
    // The tests run with a memory budget far below 2 GiB.
    Bytes file = PsdBuilder(PsdHeader{}).Build();
    // The header takes 26 bytes, so bytes 26 to 29 are the big-endian length of the colour data,
    // here 0x7FFFFFFF.
    file[26] = 0x7F;
    file[27] = file[28] = file[29] = 0xFF;
    auto loader = std::make_unique<CPsdImageLoader>();
    EXPECT_EQ(LoadBytes(*loader, file), PSD_ERR_COLOUR_DATA);
    // The declared length is stored although the allocation failed, so a positive length doesn't
    // mean there is data; check the pointer.
    EXPECT_EQ(loader->m_colourData.length, 0x7FFFFFFF);
    EXPECT_EQ(loader->m_colourData.data, nullptr);
    loader.reset();  // destroying it afterwards is safe
}

TEST(LoaderLifecycle, ABitmapNobodyTookGoesWithTheLoader)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
        EXPECT_EQ(LiveGdiObjects(), before + 1);
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(LoaderLifecycle, ATakenBitmapBelongsToItsTaker)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    HBITMAP taken = nullptr;
    {
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
        taken = loader.TakeBitmap();
        EXPECT_EQ(loader.TakeBitmap(), taken);  // taking again hands out the same bitmap
        // A later load replaces it with a bitmap of the loader's own.
        ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
        // The taken bitmap is still alive, so an equal handle would mean the loader had drawn into
        // a bitmap it no longer owns.
        EXPECT_NE(loader.m_hBitmap, taken);
        EXPECT_EQ(LiveGdiObjects(), before + 2);
    }
    // The loader's destructor deleted its own second bitmap and left the taken one, which can
    // still be read below.
    EXPECT_EQ(LiveGdiObjects(), before + 1);
    EXPECT_EQ(ReadPicture(taken).width, 2);
    EXPECT_TRUE(DeleteObject(taken));
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(LoaderLifecycle, TakePictureHandsTheDrawnBitmapToOneOwner)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        // Declared outside the loader's scope so that the picture outlives the loader.
        COwnedBitmap picture;
        {
            CPsdImageLoader loader;
            ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
            picture = loader.TakePicture();
            ASSERT_TRUE(picture);
            // The loader still shows the handle after giving it away, but no longer deletes it.
            EXPECT_EQ(picture.Get(), loader.m_hBitmap);
            EXPECT_FALSE(loader.TakePicture());  // handed out once only
            EXPECT_TRUE(loader.m_bBitmapTaken);
        }
        EXPECT_EQ(LiveGdiObjects(), before + 1);
        EXPECT_EQ(ReadPicture(picture.Get()).width, 2);
        // Moving passes on the one handle and empties the source, so the count stays the same and
        // the bitmap is deleted once, at the end of this scope.
        COwnedBitmap moved = std::move(picture);
        EXPECT_FALSE(picture);
        EXPECT_EQ(LiveGdiObjects(), before + 1);
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}

// After a failed load the loader may still hold the bitmap of an earlier file. TakePicture must
// not pass that off as the result of the latest load.
TEST(LoaderLifecycle, TakePictureAfterALoadThatDrewNothingIsEmpty)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    {
        CPsdImageLoader loader;
        EXPECT_FALSE(loader.TakePicture());  // nothing loaded yet
        ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
        Bytes notPsd = GreyFile();
        notPsd[0] = 'X';
        ASSERT_EQ(LoadBytes(loader, notPsd), PSD_ERR_HEADER);
        EXPECT_FALSE(loader.TakePicture());
        // The flag stays false, so the loader still owns the earlier bitmap and deletes it when
        // destroyed; the final count depends on this.
        EXPECT_FALSE(loader.m_bBitmapTaken);
    }
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(LoaderLifecycle, RepeatedLoadsHoldOneBitmap)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    CPsdImageLoader loader;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
    }
    // Counted while the loader is alive: five loads leave one bitmap, because each load frees the
    // untaken one before it.
    EXPECT_EQ(LiveGdiObjects(), before + 1);
}

#ifndef _WIN32
TEST(LoaderLifecycle, WithoutAScreenContextNoEarlierBitmapIsDrawnInto)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, GreyFile()), PSD_OK);
    // No assertion stands between the two switches: a failing ASSERT returns from the test at once
    // and would leave the screen unavailable. The status is therefore kept and checked afterwards.
    GdiSetScreenAvailable(false);
    const int status = LoadBytes(loader, GreyFile());
    GdiSetScreenAvailable(true);
    EXPECT_EQ(status, PSD_ERR_NO_BITMAP);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
    EXPECT_FALSE(loader.DrewBitmap());
    EXPECT_EQ(LiveGdiObjects(), before);  // the earlier bitmap, never taken, went
}
#endif

}  // namespace
