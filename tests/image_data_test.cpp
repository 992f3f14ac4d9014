// The image data section: compression methods, the raw and run-length paths,
// the depth rules and the bitmap's resolution.
#include <gtest/gtest.h>

#include "psd/psd_image_loader.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

COLORREF Grey(std::uint8_t value)
{
    return RGB(value, value, value);
}

// One-channel 8-bit greyscale, W x H, with the given image data section.
Bytes GreyWith(std::int32_t width, std::int32_t height, const Bytes& imageData)
{
    // PsdHeader takes the height before the width, the reverse of this helper's own parameters, so
    // the two are swapped here.
    return PsdBuilder(PsdHeader{1, height, width, 8, 1}).ImageData(imageData).Build();
}

TEST(ImageData, ZipAndUnknownMethodsAreRefusedBeforeAnyBitmap)
{
    const struct {
        std::uint32_t method;
        int status;
    } cases[] = {
        {2, PSD_ERR_ZIP}, {3, PSD_ERR_ZIP_PREDICT}, {4, PSD_ERR_COMPRESSION}, {0xFFFF, PSD_ERR_COMPRESSION}};
    for (const auto& c : cases) {
        CPsdImageLoader loader;
        // Four data bytes are enough for a 2 x 2 image, so the status comes from the method number
        // and not from short data.
        EXPECT_EQ(LoadBytes(loader, GreyWith(2, 2, Concat({Be16(c.method), Bytes(4, 1)}))), c.status);
        EXPECT_EQ(loader.m_hBitmap, nullptr);
    }
}

TEST(ImageData, NoMethodMeansNothingToDraw)
{
    // The second section is one byte long, half of the two-byte method field. It must end the same
    // way as an empty section: a successful load without a bitmap.
    for (const Bytes& section : {Bytes(), Bytes{0}}) {
        CPsdImageLoader loader;
        EXPECT_EQ(LoadBytes(loader, GreyWith(2, 2, section)), PSD_OK);
        EXPECT_EQ(loader.m_hBitmap, nullptr);
        EXPECT_FALSE(loader.DrewBitmap());
    }
}

TEST(ImageData, ACompleteRawGreyImageIsDrawnAsItsBytes)
{
    const Bytes samples = {0, 50, 100, 150, 200, 250};
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, GreyWith(3, 2, Concat({Be16(0), samples}))), PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
    const Picture picture = ReadPicture(loader.m_hBitmap);
    ASSERT_EQ(picture.width, 3);
    ASSERT_EQ(picture.height, 2);
    // Samples run row by row from the top. Index 4, for example, is column 1 of row 1 and holds
    // 200.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(picture.At(i % 3, i / 3), Grey(samples[static_cast<std::size_t>(i)]));
    }
}

TEST(ImageData, RawDataOneByteShortDrawsNothing)
{
    CPsdImageLoader loader;
    // The first load is complete and leaves a bitmap in the loader, which gives the second load
    // something to keep.
    ASSERT_EQ(LoadBytes(loader, GreyWith(2, 2, Concat({Be16(0), Bytes(4, 9)}))), PSD_OK);
    HBITMAP earlier = loader.m_hBitmap;
    ASSERT_NE(earlier, nullptr);
    EXPECT_EQ(LoadBytes(loader, GreyWith(2, 2, Concat({Be16(0), Bytes(3, 9)}))), PSD_OK);
    EXPECT_EQ(loader.m_hBitmap, earlier);  // no new bitmap is made
    // After a short raw image the status is still PSD_OK and the old handle is still set, so only
    // DrewBitmap tells that this load produced no picture.
    EXPECT_FALSE(loader.DrewBitmap());
}

TEST(ImageData, RawModesThatAreNotDecodedReadNothing)
{
    // PatternPlanes supplies one plane for the 2 x 2 image in each case, so the colour mode is
    // what varies and what leaves the bitmap null.
    for (const int mode : {0, 5, 6, 10, -1}) {
        CPsdImageLoader loader;
        const Bytes file = PsdBuilder(PsdHeader{1, 2, 2, 8, static_cast<std::int16_t>(mode)})
                               .RawImage(PatternPlanes(1, 2, 2, 8))
                               .Build();
        EXPECT_EQ(LoadBytes(loader, file), PSD_OK) << mode;
        EXPECT_EQ(loader.m_hBitmap, nullptr) << mode;
    }
}

// A header n from 0 to 127 copies the next n + 1 bytes, and one from 129 to 255 repeats the next
// byte 257 - n times. 128 takes up only itself. In the mixed row, 1 copies 10 and 20, then 254
// gives 257 - 254 = 3 times 30, which fills the five pixels.
TEST(ImageData, RunLengthHeadersDecodeAsPackBits)
{
    const struct {
        const char* what;
        std::int32_t width;
        Bytes row;
        Bytes expected;
    } cases[] = {
        {"128 is no operation", 1, {128, 0, 77}, {77}},
        {"0 is one literal", 1, {0, 77}, {77}},
        {"255 repeats twice", 2, {255, 66}, {66, 66}},
        {"129 repeats 128 times", 128, {129, 55}, Bytes(128, 55)},
        {"127 is 128 literals", 128, Concat({Bytes{127}, Bytes(128, 44)}), Bytes(128, 44)},
        {"runs mixed", 5, {1, 10, 20, 254, 30}, {10, 20, 30, 30, 30}},
    };
    for (const auto& c : cases) {
        CPsdImageLoader loader;
        // Be16(1) selects run-length data and Be16(0) is the byte count of the single row. The
        // count is zero although the row has bytes, so these cases also pin that decoding goes by
        // the run headers and not by the counts.
        ASSERT_EQ(LoadBytes(loader, GreyWith(c.width, 1, Concat({Be16(1), Be16(0), c.row}))), PSD_OK)
            << c.what;
        const Picture picture = ReadPicture(loader.m_hBitmap);
        ASSERT_EQ(picture.width, c.width) << c.what;
        for (std::int32_t x = 0; x < c.width; ++x) {
            EXPECT_EQ(picture.At(x, 0), Grey(c.expected[static_cast<std::size_t>(x)]))
                << c.what << " at " << x;
        }
    }
}

// Unlike the raw path, where missing samples mean no bitmap, a run-length image that ends early
// still counts as drawn. Header 1 copies 10 and 20 into the top row, and the bottom row, which
// gets no data, must read 254.
TEST(ImageData, RunLengthDataEndingEarlyIsStillDrawnWith254)
{
    CPsdImageLoader loader;
    // Four pixels, of which the data holds two.
    ASSERT_EQ(LoadBytes(loader, GreyWith(2, 2, Concat({Be16(1), Be16(0), Be16(0), Bytes{1, 10, 20}}))),
              PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
    const Picture picture = ReadPicture(loader.m_hBitmap);
    EXPECT_EQ(picture.At(0, 0), Grey(10));
    EXPECT_EQ(picture.At(1, 0), Grey(20));
    EXPECT_EQ(picture.At(0, 1), Grey(254));
    EXPECT_EQ(picture.At(1, 1), Grey(254));
}

TEST(ImageData, RunsThatOvershootShiftTheLaterChannelsAndStopAtTheBuffer)
{
    // RGB 2 x 1. The red channel's run gives three bytes for two pixels, so
    // green starts one byte late; blue's run of 128 goes far past the buffer.
    const Bytes rows = {254, 0x10, 1, 0x20, 0x21, 129, 0x30};
    // The six zero bytes are the row counts: three channels of one row, two bytes each. The packed
    // data starts right after them.
    const Bytes file =
        PsdBuilder(PsdHeader{3, 1, 2, 8, 3}).ImageData(Concat({Be16(1), Bytes(6, 0), rows})).Build();
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
    const Picture picture = ReadPicture(loader.m_hBitmap);
    // Planar bytes: 10 10 | 10 20 | 21 30, then the rest of blue's run is dropped.
    EXPECT_EQ(picture.At(0, 0), RGB(0x10, 0x10, 0x21));
    // With two pixels per channel, pixel 1 takes planar bytes 1, 3 and 5, which are 0x10, 0x20 and
    // 0x30. Only the first byte of blue's run fits into the six-byte buffer.
    EXPECT_EQ(picture.At(1, 0), RGB(0x10, 0x20, 0x30));
}

TEST(ImageData, SixteenBitSamplesAreDrawnFromTheirHighBytes)
{
    // Samples are stored high byte first, so these two are 0x1234 and 0xABCD and must come out as
    // 0x12 and 0xAB. The 0x99 low bytes below would show up in a pixel if the wrong half were
    // taken.
    const Planes grey = {{0x12, 0x34, 0xAB, 0xCD}};
    const Planes rgb = {{0x11, 0x99, 0x12, 0x99}, {0x21, 0x99, 0x22, 0x99}, {0x31, 0x99, 0x32, 0x99}};
    for (bool runLength : {false, true}) {
        // One loader takes both files, so the three-channel load must also work after a
        // one-channel one.
        CPsdImageLoader loader;
        PsdBuilder greyFile(PsdHeader{1, 1, 2, 16, 1});
        ASSERT_EQ(
            LoadBytes(loader, (runLength ? greyFile.RunLengthImage(grey) : greyFile.RawImage(grey)).Build()),
            PSD_OK);
        Picture picture = ReadPicture(loader.m_hBitmap);
        EXPECT_EQ(picture.At(0, 0), Grey(0x12));
        EXPECT_EQ(picture.At(1, 0), Grey(0xAB));
        PsdBuilder rgbFile(PsdHeader{3, 1, 2, 16, 3});
        ASSERT_EQ(
            LoadBytes(loader, (runLength ? rgbFile.RunLengthImage(rgb) : rgbFile.RawImage(rgb)).Build()),
            PSD_OK);
        picture = ReadPicture(loader.m_hBitmap);
        EXPECT_EQ(picture.At(0, 0), RGB(0x11, 0x21, 0x31)) << runLength;
        EXPECT_EQ(picture.At(1, 0), RGB(0x12, 0x22, 0x32)) << runLength;
    }
}

TEST(ImageData, OnlyDepths8And16AreDrawn)
{
    CPsdImageLoader loader;
    // One bit: nothing to decode (no bytes per sample), then refused.
    const Bytes oneBit =
        PsdBuilder(PsdHeader{1, 4, 4, 1, 0}).ImageData(Concat({Be16(1), Bytes(8, 0)})).Build();
    EXPECT_EQ(LoadBytes(loader, oneBit), PSD_ERR_ONE_BIT);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
    // Two samples of four bytes make a full plane, so the depth is refused although the data is
    // complete.
    const Bytes deep = PsdBuilder(PsdHeader{1, 1, 2, 32, 1}).RawImage({Bytes(8, 1)}).Build();
    EXPECT_EQ(LoadBytes(loader, deep), PSD_ERR_DEPTH);
    const Bytes odd = PsdBuilder(PsdHeader{1, 1, 2, 12, 1}).RawImage({Bytes(2, 1)}).Build();
    EXPECT_EQ(LoadBytes(loader, odd), PSD_ERR_DEPTH);
    // The loader is shared, so this covers all three refused files.
    EXPECT_EQ(loader.m_hBitmap, nullptr);
}

TEST(ImageData, TheBitmapCarriesTheResolutionInPixelsPerMetre)
{
    const struct {
        std::int16_t perInch;
        // An inch is 0.0254 m and the fraction is cut towards zero: 72 / 0.0254 = 2834.6 gives
        // 2834, and -72 gives -2834 rather than -2835.
        LONG perMetre;
    } cases[] = {{72, 2834}, {96, 3779}, {300, 11811}, {-72, -2834}};
    for (const auto& c : cases) {
        CPsdImageLoader loader;
        const Bytes file =
            PsdBuilder(PsdHeader{}).Resource(ResolutionBlock(c.perInch, 72)).RawImage({Bytes{1}}).Build();
        ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
        const Picture picture = ReadPicture(loader.m_hBitmap);
        EXPECT_EQ(picture.xPelsPerMeter, c.perMetre) << c.perInch;
        // The vertical resolution stays at 72 in each case, which shows that the two axes are
        // converted separately.
        EXPECT_EQ(picture.yPelsPerMeter, 2834);
    }
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, PsdBuilder(PsdHeader{}).RawImage({Bytes{1}}).Build()), PSD_OK);
    // Without a resolution block both axes get 3780. That is not what 96 per inch converts to
    // above, 3779, so the default must not be run through the same truncation.
    EXPECT_EQ(ReadPicture(loader.m_hBitmap).xPelsPerMeter, 3780);
    EXPECT_EQ(ReadPicture(loader.m_hBitmap).yPelsPerMeter, 3780);
}

TEST(ImageData, ABitmapThatCannotBeMadeEndsTheLoad)
{
    CPsdImageLoader loader;
    // Two negative dimensions make a positive pixel count, but no bitmap.
    const Bytes file = PsdBuilder(PsdHeader{1, -1, -2, 8, 1}).RawImage({Bytes{1, 2}}).Build();
    EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_NO_BITMAP);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
}

TEST(ImageData, AnImageTooLargeForTheBudgetFailsItsStage)
{
    // The tests run with a 512 MiB budget; this asks for 30000 x 30000 x 3.
    CPsdImageLoader loader;
    const Bytes file =
        PsdBuilder(PsdHeader{3, 30000, 30000, 8, 3}).ImageData(Concat({Be16(1), Bytes(20, 0)})).Build();
    // The planes would need 2,700,000,000 bytes against a budget of 536,870,912. Running out must
    // come back as a status, with no bitmap left behind.
    EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_IMAGE_DATA);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
}

}  // namespace

namespace {

TEST(ImageData, ARawSixteenBitRgbImageMissingOnlyItsLastLowByteKeepsItsHighByte)
{
    // The last sample's high byte arrives and counts; its low byte is read
    // and discarded unnoticed, so the image is complete and drawn.
    const Planes rgb = {{0x11, 0x99, 0x12, 0x99}, {0x21, 0x99, 0x22, 0x99}, {0x31, 0x99, 0x32, 0x99}};
    Bytes file = PsdBuilder(PsdHeader{3, 1, 2, 16, 3}).RawImage(rgb).Build();
    // The image data ends the file, so this drops the low byte of the last blue sample, 0x3299. In
    // an 8-bit image the last byte is a whole sample, and losing it means nothing is drawn.
    file.pop_back();
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
    EXPECT_EQ(ReadPicture(loader.m_hBitmap).At(1, 0), RGB(0x12, 0x22, 0x32));
}

}  // namespace
