// The colour rules: every drawn colour mode with its worked values, and the
// images that are drawn as nothing.
#include <gtest/gtest.h>

#include "platform/pixel_store.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/decode/sample_layout.h"
#include "psd/psd_image_loader.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

// The outcome of one load, gathered so that a test can check status, drawn flag and pixels apart:
// a load can return PSD_OK and still draw nothing.
struct Drawn {
    int status;
    bool drew;
    Picture picture;
};

// Loads a one-row image of the given samples, one plane per channel.
Drawn LoadPlanes(const PsdHeader& header, const Planes& planes, bool runLength = true,
                 const Bytes& colourData = Bytes())
{
    // The header and the planes are given separately and must agree: PsdHeader takes channels,
    // height, width, depth and mode in that order, with one plane for each channel.
    PsdBuilder builder(header);
    builder.ColourData(colourData);
    runLength ? builder.RunLengthImage(planes) : builder.RawImage(planes);
    CPsdImageLoader loader;
    const int status = LoadBytes(loader, builder.Build());
    // The picture has to be read here, since the loader is local and is destroyed on return. The
    // status was taken above because the load must run before the flag and the bitmap mean
    // anything.
    return {status, loader.DrewBitmap(), ReadPicture(loader.m_hBitmap)};
}

// The colour of a single pixel whose channels hold `samples` (8-bit) or
// `samples` as 16-bit values.
COLORREF OnePixel(std::int16_t mode, const std::vector<std::uint32_t>& samples, std::int16_t depth = 8)
{
    Planes planes;
    for (std::uint32_t sample : samples) {
        // A 16-bit sample becomes two bytes with the high one first, so 0x1234 is stored as 0x12,
        // 0x34; an 8-bit sample is one byte.
        planes.push_back(depth == 16 ? Be16(sample) : Bytes{static_cast<std::uint8_t>(sample)});
    }
    const Drawn drawn =
        LoadPlanes(PsdHeader{static_cast<std::int16_t>(samples.size()), 1, 1, depth, mode}, planes);
    EXPECT_EQ(drawn.status, PSD_OK);
    EXPECT_TRUE(drawn.drew);
    // RGB() leaves the top byte zero, so CLR_INVALID (0xFFFFFFFF) equals none of the expected
    // colours. A missing picture thus fails the caller's comparison instead of reading a pixel
    // that is not there.
    return drawn.picture.width == 1 ? drawn.picture.At(0, 0) : CLR_INVALID;
}

TEST(PixelRendering, GreyAndDuotoneDrawTheirFirstChannelsHighByte)
{
    EXPECT_EQ(OnePixel(kGreyscale, {0x80}), RGB(128, 128, 128));
    EXPECT_EQ(OnePixel(kGreyscale, {0x1234}, 16), RGB(0x12, 0x12, 0x12));
    EXPECT_EQ(OnePixel(kDuotone, {0x40}), RGB(0x40, 0x40, 0x40));
    // Grey with alpha: the alpha channel is never read.
    EXPECT_EQ(OnePixel(kGreyscale, {0x20, 0xFF}), RGB(0x20, 0x20, 0x20));
}

TEST(PixelRendering, IndexedColoursComeFromTheTable)
{
    // The table is three runs of 256 bytes, reds then greens then blues, not triplets. Index 200
    // takes bytes 200, 456 and 712, which hold 200, 255 - 200 = 55 and 200 / 2 = 100.
    Bytes table(768);
    for (int i = 0; i < 256; ++i) {
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        table[static_cast<std::size_t>(256 + i)] = static_cast<std::uint8_t>(255 - i);
        table[static_cast<std::size_t>(512 + i)] = static_cast<std::uint8_t>(i / 2);
    }
    // No resource 1046 here, as ImageMagick writes them: the table alone draws.
    const Drawn drawn = LoadPlanes(PsdHeader{1, 1, 2, 8, kIndexed}, {{5, 200}}, true, table);
    ASSERT_TRUE(drawn.drew);
    EXPECT_EQ(drawn.picture.At(0, 0), RGB(table[5], table[261], table[517]));
    EXPECT_EQ(drawn.picture.At(1, 0), RGB(200, 55, 100));
    // An empty table, one byte too few and one too many: the load still succeeds, but the picture
    // stays white rather than taking the 3s of the table.
    for (std::size_t size : {0u, 767u, 769u}) {
        const Drawn blank = LoadPlanes(PsdHeader{1, 1, 2, 8, kIndexed}, {{5, 200}}, true, Bytes(size, 3));
        EXPECT_EQ(blank.status, PSD_OK) << size;
        EXPECT_FALSE(blank.drew) << size;
        EXPECT_EQ(blank.picture.At(0, 0), RGB(255, 255, 255)) << size;
    }
}

TEST(PixelRendering, ATableTheFileCutShortDrawsItsMissingBytesAs254)
{
    // The reds and the first 44 greens held, the rest of the 768 missing.
    Bytes held(300);
    for (std::size_t i = 0; i < held.size(); ++i) {
        // 7 is odd, so the 256 reds all differ modulo 256 and a red taken from the wrong entry
        // shows.
        held[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    ColourTableBlock table;
    // The length is what the file declares, while held counts the bytes really present. The block
    // only points at them, so the vector must outlive the drawing.
    table.length = 768;
    table.data = held.data();
    table.held = static_cast<std::int32_t>(held.size());
    PsdHeaderFields header;
    header.channels = 1;
    header.width = 256;
    header.height = 1;
    header.depth = 8;
    header.colourMode = kIndexed;
    Bytes indices(256);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Pixel x holds index x, so the single row shows every table entry once.
        indices[i] = static_cast<std::uint8_t>(i);
    }
    HBITMAP bitmap = MakeDibSection(256, 1);
    bool drew = false;
    {
        // The selection ends with this block, before ReadPicture gets the bitmap; GDI allows a
        // bitmap in only one device context at a time.
        const SelectedBitmap selected(bitmap);
        drew = DrawSamples(CPixelStore(selected.Dc()), indices.data(), SampleLayout::Planar(256, 256, 1),
                           header, table);
    }
    const Picture picture = ReadPicture(bitmap);
    // Freed before the ASSERT below, which leaves the test at once when it fails and would
    // otherwise leak the bitmap.
    DeleteObject(bitmap);
    ASSERT_TRUE(drew);
    for (int index = 0; index < 256; ++index) {
        // Index 43 has its green at byte 299, the last one held; index 44 looks for byte 300 and
        // gets 254. Blues start at byte 512, so all of them are 254.
        const auto byte = [&](int at) { return at < 300 ? held[static_cast<std::size_t>(at)] : 254; };
        EXPECT_EQ(picture.At(index, 0), RGB(byte(index), byte(256 + index), 254)) << index;
    }
}

TEST(PixelRendering, RgbSkipsExtraChannels)
{
    EXPECT_EQ(OnePixel(kRgb, {0x10, 0x20, 0x30, 0xFF}), RGB(0x10, 0x20, 0x30));
    // The low byte is dropped, not rounded: adding half to 0x1080 would carry it to 0x11.
    EXPECT_EQ(OnePixel(kRgb, {0x1080, 0x2080, 0x3080}, 16), RGB(0x10, 0x20, 0x30));
}

TEST(PixelRendering, CmykInkIsInvertedAndConverted)
{
    // Samples are stored inverted, 255 meaning no ink and 0 full ink. Paper white comes out as 253
    // from 8-bit samples but 255 from 16-bit ones, and both values are pinned.
    EXPECT_EQ(OnePixel(kCmyk, {255, 255, 255, 255}), RGB(253, 253, 253));
    EXPECT_EQ(OnePixel(kCmyk, {0, 0, 0, 0}), RGB(0, 0, 0));
    EXPECT_EQ(OnePixel(kCmyk, {65535, 65535, 65535, 65535}, 16), RGB(255, 255, 255));
    EXPECT_EQ(OnePixel(kCmyk, {0, 255, 255, 255, 17}),
              RGB(0, 253, 253));  // full cyan; a fifth channel is skipped
}

TEST(PixelRendering, MultichannelIsInkWithOptionalBlack)
{
    // With three channels there is no black, and no ink gives 254; a fourth channel at 255 adds no
    // black ink, yet the result is 253.
    EXPECT_EQ(OnePixel(kMultichannel, {255, 255, 255}), RGB(254, 254, 254));
    EXPECT_EQ(OnePixel(kMultichannel, {255, 255, 255, 255}), RGB(253, 253, 253));
    EXPECT_EQ(OnePixel(kMultichannel, {255, 255, 255, 0}), RGB(0, 0, 0));  // the fourth is black ink
}

TEST(PixelRendering, LabWorkedValues)
{
    EXPECT_EQ(OnePixel(kLab, {0, 128, 128}), RGB(0, 0, 0));
    // 128 is the neutral point of a and b, and a lightness of 128 / 255 is about 50%, which is the
    // sRGB grey 119.
    EXPECT_EQ(OnePixel(kLab, {128, 128, 128}), RGB(119, 119, 119));
    EXPECT_EQ(OnePixel(kLab, {255, 128, 128}), RGB(253, 253, 253));
    EXPECT_EQ(OnePixel(kLab, {255, 0, 0}), RGB(0, 255, 255));  // clamped both ways
    EXPECT_EQ(OnePixel(kLab, {65535, 32768, 32768}, 16), RGB(253, 253, 253));
    EXPECT_EQ(OnePixel(kLab, {128, 128, 128, 9}), RGB(119, 119, 119));  // an extra channel is stepped over
}

TEST(PixelRendering, ImagesWithTooFewChannelsOrUndrawnModesStayWhite)
{
    // Each channel count here is one below a count that draws in the tests above; the remaining
    // rows are modes that draw nothing at any count tried.
    const struct {
        const char* what;
        std::int16_t mode;
        int channels;
    } cases[] = {
        {"multichannel with two", kMultichannel, 2},
        {"RGB with two", kRgb, 2},
        {"Lab with two", kLab, 2},
        {"CMYK with three", kCmyk, 3},
        {"bitmap mode", 0, 1},
        {"mode 5", 5, 3},
        {"mode 6", 6, 3},
        {"mode 10", 10, 3},
    };
    for (const auto& c : cases) {
        for (bool runLength : {true, false}) {
            const Drawn drawn = LoadPlanes(PsdHeader{static_cast<std::int16_t>(c.channels), 1, 2, 8, c.mode},
                                           PatternPlanes(c.channels, 2, 1, 8), runLength);
            EXPECT_EQ(drawn.status, PSD_OK) << c.what;
            EXPECT_FALSE(drawn.drew) << c.what;
            // A picture of width 0 has no pixel to look at; where there is one, the second and
            // last pixel must still be white.
            if (drawn.picture.width != 0) {
                EXPECT_EQ(drawn.picture.At(1, 0), RGB(255, 255, 255)) << c.what;
            }
        }
    }
}

TEST(PixelRendering, PixelsGoRowByRowFromTheTop)
{
    const Planes column = {{10, 20, 30}};  // width 1: every pixel starts a row
    const Drawn tall = LoadPlanes(PsdHeader{1, 3, 1, 8, kGreyscale}, column);
    EXPECT_EQ(tall.picture.At(0, 0), RGB(10, 10, 10));
    EXPECT_EQ(tall.picture.At(0, 2), RGB(30, 30, 30));
    // Two rows of three: the fourth sample starts the second row, so At(0, 1) is 4.
    const Drawn wide = LoadPlanes(PsdHeader{1, 2, 3, 8, kGreyscale}, {{1, 2, 3, 4, 5, 6}});
    EXPECT_EQ(wide.picture.At(2, 0), RGB(3, 3, 3));
    EXPECT_EQ(wide.picture.At(0, 1), RGB(4, 4, 4));
}

}  // namespace
