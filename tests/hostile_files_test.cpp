// Named hostile files: sizes that overflow or exceed the memory budget, empty
// and negative dimensions and channel counts, section and resource lengths at
// the ends of their range, run-length data that overshoots, files that end
// inside every field. Each ends with exactly the status the loader's rules
// give it. This suite runs under a small memory budget (ORVANE_MAX_MEMORY_MB),
// so that files claiming huge images are refused at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "psd/colour_modes.h"
#include "psd/file_sized_memory.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/fixture_set.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

constexpr std::uint32_t kLargest = 0x7FFFFFFF;
constexpr std::uint32_t kNegative = 0x80000000;

Bytes HeaderBytes(const PsdHeader& header)
{
    const Bytes file = PsdBuilder(header).Build();
    return Bytes(file.begin(), file.begin() + 26);
}

// A file of its sections exactly as given: each length field as stated, each
// body as given, whether or not the two agree.
Bytes Sections(const PsdHeader& header, std::uint32_t colourLength, const Bytes& colour,
               std::uint32_t resourceLength, const Bytes& resources, std::uint32_t layerLength,
               const Bytes& layers, const Bytes& imageData)
{
    return Concat({HeaderBytes(header), Be32(colourLength), colour, Be32(resourceLength), resources,
                   Be32(layerLength), layers, imageData});
}

// The run-length image data of a PsdBuilder for these planes.
Bytes RunLengthData(const PsdHeader& header, const Planes& planes)
{
    const Bytes file = PsdBuilder(header).RunLengthImage(planes).Build();
    return Bytes(file.begin() + 26 + 12, file.end());
}

Bytes GreyValues(const Picture& picture)
{
    Bytes values;
    for (COLORREF pixel : picture.pixels) {
        EXPECT_TRUE(GetRValue(pixel) == GetGValue(pixel) && GetGValue(pixel) == GetBValue(pixel));
        values.push_back(GetRValue(pixel));
    }
    return values;
}

class HostileFiles : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_LE(FileSizedBudgetBytes(), std::uint64_t{256} << 20) << "small budget"; }
};

struct ShapeCase {
    const char* name;
    PsdHeader header;
    std::uint16_t method;
    Bytes data;  // what follows the method
    int status;
};

void ExpectShapes(const std::vector<ShapeCase>& cases)
{
    for (const ShapeCase& shape : cases) {
        CPsdImageLoader loader;
        const Bytes file =
            PsdBuilder(shape.header).ImageData(Concat({Be16(shape.method), shape.data})).Build();
        EXPECT_EQ(LoadBytes(loader, file), shape.status) << shape.name;
        EXPECT_EQ(loader.m_hBitmap, nullptr) << shape.name;
        EXPECT_EQ(FileSizedBytesInUse(), 0u) << shape.name;
    }
}

TEST_F(HostileFiles, SampleBufferOfTwoToTheFortyBytesIsRefused)
{
    ExpectShapes({
        {"grey raw 2^20 x 2^20", {1, 1 << 20, 1 << 20, 8, kGreyscale}, 0, {}, PSD_ERR_IMAGE_DATA},
        {"grey RLE 16-bit 2^20 x 2^19", {1, 1 << 20, 1 << 19, 16, kGreyscale}, 1, {}, PSD_ERR_IMAGE_DATA},
        {"CMYK raw 4 x 2^19 x 2^19", {4, 1 << 19, 1 << 19, 8, kCmyk}, 0, {}, PSD_ERR_IMAGE_DATA},
        {"RGB raw 16-bit 4 x 2^19 x 2^18", {4, 1 << 19, 1 << 18, 16, kRgb}, 0, {}, PSD_ERR_IMAGE_DATA},
        {"multichannel RLE 16 x 2^18 x 2^18",
         {16, 1 << 18, 1 << 18, 8, kMultichannel},
         1,
         {},
         PSD_ERR_IMAGE_DATA},
        {"Lab raw 16-bit 8 x 2^18 x 2^18", {8, 1 << 18, 1 << 18, 16, kLab}, 0, {}, PSD_ERR_IMAGE_DATA},
    });
}

TEST_F(HostileFiles, EmptyAndNegativeDimensions)
{
    const std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    ExpectShapes({
        // No pixels: nothing to read, and no bitmap of that size can be made.
        {"width 0, raw", {1, 4, 0, 8, kGreyscale}, 0, {}, PSD_ERR_NO_BITMAP},
        {"width 0, RLE", {1, 4, 0, 8, kGreyscale}, 1, Bytes(8, 0), PSD_ERR_NO_BITMAP},
        {"height 0, raw RGB", {3, 0, 4, 8, kRgb}, 0, {}, PSD_ERR_NO_BITMAP},
        {"height 0, RLE", {1, 0, 4, 8, kGreyscale}, 1, {}, PSD_ERR_NO_BITMAP},
        // A negative pixel count is a negative buffer size.
        {"width -1, raw", {1, 4, -1, 8, kGreyscale}, 0, Bytes(4, 7), PSD_ERR_IMAGE_DATA},
        {"width -1, RLE", {1, 4, -1, 8, kGreyscale}, 1, Bytes(8, 0), PSD_ERR_IMAGE_DATA},
        {"height -3, raw CMYK", {4, -3, 2, 8, kCmyk}, 0, {}, PSD_ERR_IMAGE_DATA},
        {"height INT32_MIN, RLE", {1, minimum, 1, 8, kGreyscale}, 1, {}, PSD_ERR_IMAGE_DATA},
        // Both negative: one pixel, decoded whole, but no bitmap of -1 x -1.
        {"width and height -1, raw", {1, -1, -1, 8, kGreyscale}, 0, {9}, PSD_ERR_NO_BITMAP},
        {"width and height -1, RLE", {1, -1, -1, 8, kGreyscale}, 1, {0, 9}, PSD_ERR_NO_BITMAP},
    });
}

TEST_F(HostileFiles, NegativeChannelCountsAreNegativeSizes)
{
    ExpectShapes({
        {"channels -1, raw", {-1, 2, 2, 8, kGreyscale}, 0, Bytes(4, 1), PSD_ERR_IMAGE_DATA},
        {"channels -1, RLE", {-1, 2, 2, 8, kRgb}, 1, Bytes(8, 0), PSD_ERR_IMAGE_DATA},
        {"channels -32768, raw RGB", {-32768, 2, 2, 8, kRgb}, 0, {}, PSD_ERR_IMAGE_DATA},
        {"channels -32768, RLE Lab", {-32768, 2, 2, 16, kLab}, 1, {}, PSD_ERR_IMAGE_DATA},
    });
}

TEST_F(HostileFiles, ZeroChannelsGiveAWhiteBitmapWithNothingDrawn)
{
    for (int method : {0, 1}) {
        for (std::int16_t mode : {kGreyscale, kIndexed, kRgb, kCmyk, kMultichannel, kLab}) {
            CPsdImageLoader loader;
            const PsdHeader header{0, 2, 3, 8, mode};
            const Bytes table(768, 40);  // an indexed image would draw with it
            ASSERT_EQ(LoadBytes(loader, PsdBuilder(header)
                                            .ColourData(table)
                                            .ImageData(Be16(static_cast<std::uint32_t>(method)))
                                            .Build()),
                      PSD_OK);
            const Picture picture = ReadPicture(loader.m_hBitmap);
            ASSERT_EQ(picture.width, 3);
            EXPECT_EQ(picture.pixels, std::vector<COLORREF>(6, RGB(255, 255, 255))) << "mode " << mode;
            EXPECT_FALSE(loader.DrewBitmap()) << "mode " << mode << " method " << method;
        }
    }
}

TEST_F(HostileFiles, FiftySixChannelsDrawFromTheFirst)
{
    const PsdHeader header{56, 2, 3, 8, kGreyscale};
    const Planes planes = PatternPlanes(56, 3, 2, 8);
    for (bool runLength : {false, true}) {
        PsdBuilder builder(header);
        runLength ? builder.RunLengthImage(planes) : builder.RawImage(planes);
        CPsdImageLoader loader;
        ASSERT_EQ(LoadBytes(loader, builder.Build()), PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
        EXPECT_EQ(GreyValues(ReadPicture(loader.m_hBitmap)), planes[0]) << (runLength ? "RLE" : "raw");
    }
}

TEST_F(HostileFiles, HundredByteFilesClaimingHugeImagesAreRefusedAtOnce)
{
    // 30000 x 30000 RGB needs 2.7 GB of planar buffer alone, far beyond the
    // budget; 56 channels need 50 GB.
    ASSERT_LT(FileSizedBudgetBytes(), std::uint64_t{2700} << 20);
    for (int channels : {3, 56}) {
        for (int method : {0, 1}) {
            const PsdHeader header{static_cast<std::int16_t>(channels), 30000, 30000, 8, kRgb};
            Bytes file = PsdBuilder(header).ImageData(Be16(static_cast<std::uint32_t>(method))).Build();
            file.resize(100, 0x81);  // repeat runs, were anything decoded
            ASSERT_EQ(file.size(), 100u);
            CPsdImageLoader loader;
            EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_IMAGE_DATA)
                << channels << " channels, method " << method;
            EXPECT_EQ(loader.m_hBitmap, nullptr);
        }
    }
}

// A well-formed run-length grey image to follow hostile sections.
const PsdHeader kSmallGrey{1, 2, 3, 8, kGreyscale};
Bytes SmallGreyData()
{
    return RunLengthData(kSmallGrey, PatternPlanes(1, 3, 2, 8));
}

TEST_F(HostileFiles, ColourDataLengthsAtTheEndsOfTheRange)
{
    {
        // Too much to hold: refused by the budget, length kept, no buffer.
        CPsdImageLoader loader;
        const Bytes file = Sections(kSmallGrey, kLargest, Bytes(10, 1), 0, {}, 0, {}, SmallGreyData());
        EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_COLOUR_DATA);
        EXPECT_EQ(loader.m_colourData.length, 0x7FFFFFFF);
        EXPECT_EQ(loader.m_colourData.data, nullptr);
    }
    {
        // Negative: nothing is read, the next section starts right behind.
        CPsdImageLoader loader;
        const Bytes file = Sections(kSmallGrey, kNegative, {}, 0, {}, 0, {}, SmallGreyData());
        EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
        EXPECT_EQ(loader.m_colourData.length, std::numeric_limits<std::int32_t>::min());
        EXPECT_EQ(loader.m_colourData.data, nullptr);
    }
}

TEST_F(HostileFiles, ResourceSectionLengthsAtTheEndsOfTheRange)
{
    const Bytes block = ResolutionBlock(72, 72);
    for (std::uint32_t length : {kLargest, kNegative}) {
        CPsdImageLoader loader;
        const Bytes file = Sections(kSmallGrey, 0, {}, length, block, 0, {}, SmallGreyData());
        // The largest runs the walk to the end of the file; a negative length
        // never adds up.
        EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_RESOURCES) << std::hex << length;
        EXPECT_EQ(loader.m_hBitmap, nullptr);
    }
}

TEST_F(HostileFiles, LayerSectionLengthsAtTheEndsOfTheRange)
{
    {
        // The skip runs to the end of the file: no image data is left.
        CPsdImageLoader loader;
        EXPECT_EQ(
            LoadBytes(loader, Sections(kSmallGrey, 0, {}, 0, {}, kLargest, Bytes(5, 3), SmallGreyData())),
            PSD_OK);
        EXPECT_FALSE(loader.DrewBitmap());
        EXPECT_EQ(loader.m_hBitmap, nullptr);
    }
    {
        // Negative: nothing is skipped, the image data follows the length.
        CPsdImageLoader loader;
        EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, 0, {}, kNegative, {}, SmallGreyData())),
                  PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
    }
}

// One resource block with a data size of the test's choosing, whatever data
// follows it.
Bytes BlockWithSize(std::int16_t id, std::uint32_t size, const Bytes& data)
{
    return Concat({{'8', 'B', 'I', 'M'}, Be16(static_cast<std::uint16_t>(id)), {0, 0}, Be32(size), data});
}

TEST_F(HostileFiles, ResourceSizeOfTheLargestRoundsUpWithoutOverflow)
{
    const Bytes resolution =
        Concat({Be16(150), Be16(0), Be16(1), Be16(1), Be16(200), Be16(0), Be16(1), Be16(1)});
    {
        // An unhandled block passes over 2^31 bytes, to the end of the file.
        CPsdImageLoader loader;
        const Bytes blocks = BlockWithSize(4000, kLargest, Bytes(6, 1));
        EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, 18, blocks, 0, {}, SmallGreyData())),
                  PSD_ERR_RESOURCES);
    }
    {
        // A thumbnail reads its 28 bytes, then passes over 2^31 - 28.
        CPsdImageLoader loader;
        const Bytes blocks = BlockWithSize(1036, kLargest, Bytes(40, 1));
        EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, 52, blocks, 0, {}, SmallGreyData())),
                  PSD_ERR_RESOURCES);
        EXPECT_TRUE(loader.m_bHasThumbnail);
    }
    {
        // A handled block reads its own 16 bytes whatever the size says.
        CPsdImageLoader loader;
        const Bytes blocks = BlockWithSize(1005, kLargest, resolution);
        EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, 28, blocks, 0, {}, SmallGreyData())), PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
        EXPECT_EQ(loader.m_resolution.horizontalRes, 150);
        EXPECT_EQ(loader.m_resolution.verticalRes, 200);
    }
    {
        // 0xFFFFFFFF is -1, odd, rounded up to 0: no data at all.
        CPsdImageLoader loader;
        const Bytes blocks = Concat({BlockWithSize(1005, 0xFFFFFFFF, {}), ResolutionBlock(96, 96)});
        EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, 40, blocks, 0, {}, SmallGreyData())), PSD_OK);
        EXPECT_EQ(loader.m_resolution.horizontalRes, 96);
    }
}

TEST_F(HostileFiles, ThumbnailSizeBelowItsFixedPart)
{
    struct Case {
        std::uint32_t size;
        int status;
        bool hasThumbnail;
    };
    // Sizes round up to even first: 27 becomes 28, the fixed part alone.
    for (const Case& c :
         {Case{0, PSD_OK, false}, Case{0xFFFFFFFE, PSD_OK, false}, Case{1, PSD_ERR_RESOURCES, true},
          Case{20, PSD_ERR_RESOURCES, true}, Case{26, PSD_ERR_RESOURCES, true}, Case{27, PSD_OK, true},
          Case{28, PSD_OK, true}}) {
        for (int id : {1033, 1036}) {
            const bool readsData = c.size > 0 && c.size < 0x80000000;
            const Bytes blocks =
                BlockWithSize(static_cast<std::int16_t>(id), c.size, readsData ? Bytes(28, 5) : Bytes{});
            const auto length = static_cast<std::uint32_t>(blocks.size());
            CPsdImageLoader loader;
            EXPECT_EQ(LoadBytes(loader, Sections(kSmallGrey, 0, {}, length, blocks, 0, {}, SmallGreyData())),
                      c.status)
                << "id " << id << " size " << c.size;
            EXPECT_EQ(loader.m_bHasThumbnail, c.hasThumbnail) << "id " << id << " size " << c.size;
        }
    }
}

// Loads one channel-or-more image whose run-length data is given byte by
// byte, with zeroed row counts in front of it.
Picture LoadRuns(const PsdHeader& header, const Bytes& runs)
{
    const Bytes counts(2 * static_cast<std::size_t>(header.channels * header.height), 0);
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, PsdBuilder(header).ImageData(Concat({Be16(1), counts, runs})).Build()),
              PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
    return ReadPicture(loader.m_hBitmap);
}

TEST_F(HostileFiles, RunsThatOvershootEveryRow)
{
    // Rows of 4; every row's run is 6 long. Rows are not boundaries: the channel
    // is full after two runs and the third is never read.
    const Picture picture = LoadRuns({1, 3, 4, 8, kGreyscale}, {0xFB, 10, 0xFB, 20, 0xFB, 30});
    EXPECT_EQ(GreyValues(picture), (Bytes{10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 20}));
}

TEST_F(HostileFiles, RunsThatOvershootEveryChannel)
{
    // 2 x 2 RGB, each channel a run of 6: the excess of each shifts the next,
    // and the last channel's bytes fall past the planar buffer and are dropped.
    const Picture picture = LoadRuns({3, 2, 2, 8, kRgb}, {0xFB, 10, 0xFB, 20, 0xFB, 30});
    EXPECT_EQ(picture.pixels,
              (std::vector<COLORREF>{RGB(10, 10, 20), RGB(10, 10, 20), RGB(10, 20, 20), RGB(10, 20, 20)}));
}

TEST_F(HostileFiles, RunsThatOvershootTheWholePlanarBuffer)
{
    {
        // A literal run of 128 into a one-byte image.
        Bytes literal = {127};
        for (int i = 1; i <= 128; ++i) {
            literal.push_back(static_cast<std::uint8_t>(i));
        }
        EXPECT_EQ(GreyValues(LoadRuns({1, 1, 1, 8, kGreyscale}, literal)), Bytes{1});
    }
    {
        // A repeat run of 128, then more runs, into a three-byte image.
        EXPECT_EQ(GreyValues(LoadRuns({1, 1, 3, 8, kGreyscale}, {0x81, 42, 0x81, 43, 127, 1, 2})),
                  (Bytes{42, 42, 42}));
    }
    {
        // 16-bit, two channels: the first channel's run fills both.
        const Picture picture = LoadRuns({2, 1, 2, 16, kGreyscale}, {0x81, 77, 0x81, 78});
        EXPECT_EQ(GreyValues(picture), (Bytes{77, 77}));
    }
}

TEST_F(HostileFiles, FileEndingInsideEveryField)
{
    // Grey 3 x 2: 6 bytes of colour data; resources 1005 named "A", a 1036
    // thumbnail with 4 bytes of image data and an unhandled 2000 of 3 bytes;
    // 4 bytes of layers; run-length rows {1, 2, 3} (a literal) and {9, 9, 9}
    // (a repeat).
    const Planes planes = {{1, 2, 3, 9, 9, 9}};
    const Bytes thumbnail =
        Concat({Be32(1), Be32(1), Be32(1), Be32(4), Be32(4), Be32(4), Be16(24), Be16(1), Bytes(4, 0xEE)});
    const Bytes file = PsdBuilder(kSmallGrey)
                           .ColourData({'a', 'b', 'c', 'd', 'e', 'f'})
                           .Resource(ResourceBlock(1005, Bytes(16, 1), "A"))
                           .Resource(ResourceBlock(1036, thumbnail))
                           .Resource(ResourceBlock(2000, {7, 7, 7}))
                           .LayerSection({4, 4, 4, 4})
                           .RunLengthImage(planes)
                           .Build();
    ASSERT_EQ(file.size(), 148u);

    struct Cut {
        const char* field;
        std::size_t length;  // bytes left: the file ends inside the field (before a one-byte one)
        int status;
        Bytes picture;  // the grey values drawn, or none
    };
    const Bytes fill(6, 254);
    const std::vector<Cut> cuts = {
        {"signature", 2, PSD_ERR_HEADER, {}},
        {"version", 5, PSD_ERR_HEADER, {}},
        {"reserved bytes", 9, PSD_ERR_HEADER, {}},
        {"channels", 13, PSD_ERR_HEADER, {}},
        {"height", 16, PSD_ERR_HEADER, {}},
        {"width", 20, PSD_ERR_HEADER, {}},
        {"depth", 23, PSD_ERR_HEADER, {}},
        {"colour mode", 25, PSD_ERR_HEADER, {}},
        // A length whose bytes are missing reads as 0.
        {"colour data length", 28, PSD_OK, {}},
        {"colour data", 33, PSD_OK, {}},
        {"resource section length", 38, PSD_OK, {}},
        {"resource signature", 42, PSD_ERR_RESOURCES, {}},
        {"resource id", 45, PSD_ERR_RESOURCES, {}},
        {"resource name length", 46, PSD_ERR_RESOURCES, {}},
        {"resource name", 47, PSD_ERR_RESOURCES, {}},
        {"resource size", 50, PSD_ERR_RESOURCES, {}},
        {"resolution data", 60, PSD_ERR_RESOURCES, {}},
        {"resource pad byte", 75, PSD_ERR_RESOURCES, {}},
        {"thumbnail fields", 90, PSD_ERR_RESOURCES, {}},
        {"thumbnail image data", 110, PSD_ERR_RESOURCES, {}},
        {"unhandled resource data", 126, PSD_ERR_RESOURCES, {}},
        {"layer section length", 130, PSD_OK, {}},
        {"layer data", 134, PSD_OK, {}},
        {"compression method", 137, PSD_OK, {}},
        // Run-length data draws whatever arrived; the rest keeps 254.
        {"row byte counts", 140, PSD_OK, fill},
        {"first run header", 142, PSD_OK, fill},
        {"literal run data", 144, PSD_OK, {1, 254, 254, 254, 254, 254}},
        {"repeat run value", 147, PSD_OK, {1, 2, 3, 254, 254, 254}},
        {"nothing: the whole file", 148, PSD_OK, {1, 2, 3, 9, 9, 9}},
    };
    for (const Cut& cut : cuts) {
        CPsdImageLoader loader;
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut.length));
        EXPECT_EQ(LoadBytes(loader, prefix), cut.status) << cut.field;
        EXPECT_EQ(loader.DrewBitmap(), !cut.picture.empty()) << cut.field;
        if (!cut.picture.empty()) {
            EXPECT_EQ(GreyValues(ReadPicture(loader.m_hBitmap)), cut.picture) << cut.field;
        } else {
            EXPECT_EQ(loader.m_hBitmap, nullptr) << cut.field;
        }
    }
}

TEST_F(HostileFiles, RawSampleCutInHalfIsNotDrawn)
{
    const PsdHeader header{1, 2, 2, 16, kGreyscale};
    Bytes file = PsdBuilder(header).RawImage(PatternPlanes(1, 2, 2, 16)).Build();
    file.pop_back();
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_FALSE(loader.DrewBitmap());
    EXPECT_EQ(loader.m_hBitmap, nullptr);
}

// Layer sections that lie end the composition cleanly: the picture stays
// the white one the file holds, never half drawn, and the reason is told.
TEST_F(HostileFiles, LayerSectionsThatLieLeaveTheWhitePicture)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Bytes good = LayerSectionBody(TwoLayers());
    // Offsets into the section body: info length (4), count (2), then the first record.
    constexpr std::size_t kRecord = 4 + 2;
    constexpr std::size_t kFirstChannelLength = kRecord + 16 + 2 + 2;
    struct Hostile {
        const char* name;
        Bytes section;
    };
    std::vector<Hostile> hostile;
    {
        Bytes section = good;
        section[4] = 0x7F;  // 32767 layers
        section[5] = 0xFF;
        hostile.push_back({"huge layer count", section});
    }
    {
        Bytes section = good;
        section[kFirstChannelLength] = 0x7F;  // a channel longer than the section
        hostile.push_back({"channel length past the section", section});
    }
    {
        // A ZIP layer a million pixels wide, of which the canvas shows 29
        // columns: its rows would all be inflated for nothing.
        Layer wide = Overlay(3, 8);
        wide.right = wide.left + 1000000;
        wide.channels.clear();
        wide.compression = ChannelCompression::kZip;
        hostile.push_back({"layer wider than any document", LayerSectionBody({Backdrop(3, 8), wide})});
    }
    {
        Bytes section = good;
        section[0] = 0x7F;  // layer info longer than the section
        hostile.push_back({"layer info length past the section", section});
    }
    {
        // The last layer's run-length rows claim more bytes than its channel
        // holds: the first row count of its last channel is raised.
        Layer top = Overlay(3, 8);
        Bytes section = LayerSectionBody({Backdrop(3, 8), top});
        const Bytes lastChannel =
            ChannelData(top.channels.back().samples, 28, 16, 8, ChannelCompression::kRunLength);
        const std::size_t lastAt = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), lastChannel.begin(), lastChannel.end()) -
            section.begin());
        ASSERT_LT(lastAt, section.size());
        section[lastAt + 2] = 0xFF;  // the first row's count
        hostile.push_back({"run-length counts past their channel", section});
        Bytes badRow = LayerSectionBody({Backdrop(3, 8), top});
        // The last row (the first ones lie above the canvas) starts with a
        // literal run of 128 bytes in a 28-byte row.
        std::size_t lastRow = lastAt + 2 + 2 * 16;
        for (std::size_t row = 0; row + 1 < 16; ++row) {
            lastRow +=
                static_cast<std::size_t>(badRow[lastAt + 2 + 2 * row] << 8 | badRow[lastAt + 3 + 2 * row]);
        }
        badRow[lastRow] = 0x7F;
        hostile.push_back({"run-length rows that do not decode", badRow});
    }
    {
        std::vector<Layer> layers = TwoLayers();
        layers[1].compression = ChannelCompression::kZip;
        Bytes section = LayerSectionBody(layers);
        // The last channel's deflate stream is cut off in the middle: its
        // bytes are overwritten with a stored block header that never ends.
        const Bytes lastChannel =
            ChannelData(layers[1].channels.back().samples, 28, 16, 8, ChannelCompression::kZip);
        const std::size_t lastAt = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), lastChannel.begin(), lastChannel.end()) -
            section.begin());
        ASSERT_LT(lastAt, section.size());
        for (std::size_t i = lastAt + 4; i < lastAt + lastChannel.size(); ++i) {
            section[i] = 0xAB;
        }
        hostile.push_back({"ZIP data that does not inflate", section});
    }
    {
        Bytes section = good;
        // An unknown compression method in the first channel.
        const Layer backdrop = Backdrop(3, 8);
        const Bytes firstChannel = ChannelData(backdrop.channels.front().samples, kCaseWidth, kCaseHeight, 8,
                                               ChannelCompression::kRunLength);
        const std::size_t at = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), firstChannel.begin(), firstChannel.end()) -
            section.begin());
        ASSERT_LT(at, section.size());
        section[at + 1] = 9;
        hostile.push_back({"unknown channel compression", section});
    }
    {
        // Channels without data are an empty layer's only: a layer with
        // pixels whose channels hold nothing lies.
        Layer top = Overlay(3, 8);
        top.channelsWithoutData = true;
        hostile.push_back({"a layer's channels of length 0", LayerSectionBody({Backdrop(3, 8), top})});
    }
    for (const Hostile& test : hostile) {
        for (int threads : {1, 4}) {
            const LoadedPicture loaded =
                LoadPicture(PsdBuilder(rgb)
                                .Resource(VersionInfoBlock(false))
                                .LayerSection(test.section)
                                .RawImage(Planes(3, Bytes(kCaseWidth * kCaseHeight, 255)))
                                .Build(),
                            threads);
            EXPECT_EQ(loaded.status, PSD_OK) << test.name;
            EXPECT_FALSE(loaded.fromLayers) << test.name;
            EXPECT_NE(loaded.problem, "") << test.name;
            EXPECT_TRUE(AllWhite(loaded.picture)) << test.name << " with " << threads << " threads";
        }
    }
}

}  // namespace

namespace {

// Adjustment blocks that lie are left out: the layer draws as the nothing
// its stored pixels hold, and the rest of the picture is composed.
TEST_F(HostileFiles, AdjustmentBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto be16 = [](std::initializer_list<int> values) {
        Bytes out;
        for (int value : values) {
            out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        }
        return out;
    };
    const auto curves = [&](const Bytes& points) {
        Bytes block = {0};
        const Bytes head = be16({1, 0, 1});
        block.insert(block.end(), head.begin(), head.end());
        block.insert(block.end(), points.begin(), points.end());
        return block;
    };
    struct Lie {
        const char* name;
        const char* key;
        Bytes block;
    };
    const Lie lies[] = {
        {"curves with 200 points", "curv", curves(be16({200, 0, 0, 255, 255}))},
        {"curves whose points go backwards", "curv", curves(be16({3, 0, 0, 255, 200, 10, 100}))},
        {"curves cut short", "curv", curves(be16({5, 0, 0}))},
        {"curves past the sample range", "curv", curves(be16({2, 0, 0, 9000, 255}))},
        {"curves of an unknown version", "curv", Bytes{0, 0, 9, 0, 0, 0, 1}},
        {"levels cut short", "levl", be16({2, 0})},
        {"levels with gamma 0", "levl", be16({2, 0, 255, 0, 255, 0})},
        {"levels past the sample range", "levl", be16({2, 0, 4000, 0, 255, 100})},
        {"exposure without its numbers", "expA", be16({1})},
        {"exposure with a gamma of not a number", "expA",
         Bytes{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xC0, 0, 0}},
        {"posterize to 0 levels", "post", be16({0, 0})},
        {"threshold at 0", "thrs", be16({0, 0})},
        {"posterize without data", "post", Bytes()},
        {"brightness past its range", "brit", be16({400, 10, 127, 0})},
        {"contrast past its range", "brit", be16({10, -300, 127, 0})},
        {"brightness and contrast cut short", "brit", be16({10})},
        {"hue/saturation cut short", "hue2", be16({2, 0, 0, 25, 0, 120, 0, 0})},
        {"hue/saturation turned past half a circle", "hue2",
         [&] {
             Bytes data = be16({2, 0, 0, 25, 0, 400, 0, 0});
             data.resize(100, 0);
             return data;
         }()},
        // Gradient maps: version 1, then the name's length and the stops.
        {"gradient map whose name runs past the block", "grdm", be16({1, 0, 0x7FFF, 0xFFFF, 0})},
        {"gradient map with no colour stops", "grdm", be16({1, 0, 0, 0, 0})},
        {"gradient map with 60000 colour stops", "grdm", be16({1, 0, 0, 0, 60000, 0, 0, 0, 50})},
        {"gradient map with a stop past its end", "grdm",
         be16({1, 0, 0, 0, 1, 0, 9000, 0, 50, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 255, 2, 0, 32, 0})},
        {"gradient map of Lab colours", "grdm",
         be16({1, 0, 0, 0, 1, 0, 0, 0, 50, 7, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 255, 2, 0, 32, 0})},
        {"gradient map of noise", "grdm",
         be16({1, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 255, 2, 0, 32, 1})},
        {"gradient map cut short", "grdm", be16({1, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0})},
        {"selective colour cut short", "selc", be16({1, 1, 0, 0, 0, 0, 15, 0})},
        {"selective colour of an unknown method", "selc", [&] {
             Bytes data = be16({1, 7});
             data.resize(84, 0);
             return data;
         }()},
        {"selective colour past 100%", "selc", [&] {
             Bytes data = be16({1, 1, 0, 0, 0, 0, 300, 0, 0, 0});
             data.resize(84, 0);
             return data;
         }()},
        {"channel mixer cut short", "mixr", be16({1, 0, 100, 0, 0, 0, 0})},
        {"channel mixer past 200%", "mixr", [&] {
             Bytes data = be16({1, 0, 900});
             data.resize(44, 0);
             return data;
         }()},
        {"black & white without a descriptor", "blwh", Bytes{0, 0, 0, 16, 1, 2, 3}},
        {"photo filter cut short", "phfl", be16({2, 0, 65535, 0, 0, 0, 0, 50})},
        {"photo filter past 100%", "phfl", [&] {
             Bytes data = be16({2, 0, 65535, 0, 0, 0, 0, 500});
             data.push_back(1);
             return data;
         }()},
        {"photo filter of an XYZ colour", "phfl", [&] {
             Bytes data = be16({3, 0, 40, 0, 50, 0, 30, 0, 25});
             data.push_back(1);
             return data;
         }()},
        {"photo filter in a colour space not read", "phfl", [&] {
             Bytes data = be16({2, 2, 65535, 0, 0, 0, 0, 25});
             data.push_back(1);
             return data;
         }()},
        {"gradient map of an unknown version", "grdm",
         be16({9, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 255, 2, 0, 32, 0})},
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const Lie& lie : lies) {
        std::vector<Layer> layers = TwoLayers();
        Layer adjustment;
        adjustment.blocks = {{lie.key, lie.block}};
        layers.push_back(adjustment);
        for (int threads : {1, 4}) {
            const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, layers}), threads);
            EXPECT_EQ(loaded.status, PSD_OK) << lie.name;
            EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
            EXPECT_EQ(loaded.picture, plain.picture) << lie.name << " with " << threads << " threads";
        }
    }
}

}  // namespace

namespace {

// Effects blocks that lie are left out: the layer draws as its stored
// pixels do, and the rest of the picture is composed.
TEST_F(HostileFiles, EffectsBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto overlay = [](const DescriptorWriter& items) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("SoFi", "SoFi", items);
        return EffectsBlock(effects);
    };
    const Bytes good = overlay(ColourOverlay(0, 255, 0, "normal", 100.0));
    const auto cut = [&](std::size_t length) {
        return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    };
    const auto patched = [&](const Bytes& from, const Bytes& to) {
        Bytes block = good;
        const auto at = std::search(block.begin(), block.end(), from.begin(), from.end());
        EXPECT_NE(at, block.end());
        if (at != block.end()) {
            std::copy(to.begin(), to.end(), at);
        }
        return block;
    };
    // The list's count claims a billion objects; the nesting goes 40 deep.
    DescriptorWriter endless;
    endless.List("solidFillMulti", "SoFi", {ColourOverlay(0, 255, 0, "normal", 100.0)});
    Bytes manyObjects = EffectsBlock(endless);
    const Bytes listCount = {'V', 'l', 'L', 's', 0, 0, 0, 1};
    const auto listAt =
        std::search(manyObjects.begin(), manyObjects.end(), listCount.begin(), listCount.end());
    EXPECT_NE(listAt, manyObjects.end());
    *(listAt + 4) = 0x40;
    DescriptorWriter deep = ColourOverlay(0, 255, 0, "normal", 100.0);
    for (int level = 0; level < 40; ++level) {
        DescriptorWriter outer;
        outer.Flag("enab", true).Object("Nest", "Nest", deep);
        deep = outer;
    }
    // A gradient stroke whose gradient is not drawn: the stroke left out.
    const auto gradientStroke = [](const std::string& form, bool stops) {
        DescriptorWriter gradient;
        gradient.Enum("GrdF", "GrdF", form).Number("Intr", 4096.0);
        if (stops) {
            DescriptorWriter black;
            black.Number("Rd  ", 0).Number("Grn ", 0).Number("Bl  ", 0);
            DescriptorWriter colour;
            colour.Object("Clr ", "RGBC", black).Number("Lctn", 0.0).Number("Mdpn", 50);
            gradient.List("Clrs", "Clrt", {colour});
        }
        DescriptorWriter stroke;
        stroke.Flag("enab", true)
            .Enum("Styl", "FStl", "OutF")
            .Enum("PntT", "FrFl", "GrFl")
            .Units("Opct", "#Prc", 100.0)
            .Units("Sz  ", "#Pxl", 3.0)
            .Object("Grad", "Grdn", gradient);
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("FrFX", "FrFX", stroke);
        return EffectsBlock(effects);
    };
    struct Lie {
        const char* name;
        Bytes block;
    };
    const Lie lies[] = {
        {"no descriptor", Bytes{0, 0, 0, 0, 0, 0, 0, 16}},
        {"a gradient stroke without stops", gradientStroke("CstS", false)},
        {"a gradient stroke of a noise gradient", gradientStroke("ClNs", true)},
        {"a descriptor version other than 16", patched(Bytes{0, 0, 0, 16}, Bytes{0, 0, 0, 17})},
        {"cut inside the colour", cut(good.size() - 30)},
        {"cut in the last byte", cut(good.size() - 1)},
        {"an item count past the items", patched(Bytes{'n', 'u', 'l', 'l', 0, 0, 0, 2}, Bytes{'n', 'u', 'l', 'l', 0, 0, 0, 9})},
        {"a key longer than the block", patched(Bytes{0, 0, 0, 0, 'S', 'o', 'F', 'i'}, Bytes{0x7F, 0xFF, 0xFF, 0xFF})},
        {"a name of a billion characters", patched(Bytes{0, 0, 0, 1, 0, 0}, Bytes{0x40, 0, 0, 0})},
        {"an unknown kind of value", patched(Bytes{'e', 'n', 'u', 'm'}, Bytes{'w', 'h', 'a', 't'})},
        {"an unknown blend mode", overlay(ColourOverlay(0, 255, 0, "sideways", 100.0))},
        {"an opacity of 400%", overlay(ColourOverlay(0, 255, 0, "normal", 400.0))},
        {"an opacity of not a number", overlay(ColourOverlay(0, 255, 0, "normal", std::nan("")))},
        {"a colour past 255", overlay(ColourOverlay(0, 9000, 0, "normal", 100.0))},
        {"a list of a billion objects", manyObjects},
        {"nested 40 deep beside a good overlay", [&] {
             DescriptorWriter effects;
             effects.Object("SoFi", "SoFi", ColourOverlay(0, 255, 0, "normal", 100.0)).Object("Deep", "Nest", deep);
             return EffectsBlock(effects);
         }()},
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const Lie& lie : lies) {
        std::vector<Layer> layers = TwoLayers();
        layers[1].blocks = {{"lfx2", lie.block}};
        for (int threads : {1, 4}) {
            const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, layers}), threads);
            EXPECT_EQ(loaded.status, PSD_OK) << lie.name;
            EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
            EXPECT_EQ(loaded.picture, plain.picture) << lie.name << " with " << threads << " threads";
        }
    }
    // The good block is drawn: the lies above are what changed.
    std::vector<Layer> layers = TwoLayers();
    layers[1].blocks = {{"lfx2", good}};
    EXPECT_FALSE(LoadPicture(WithoutRealComposite({"good", rgb, layers})).picture == plain.picture);
}

// In a CMYK document an effect's colour that lies (an ink past 100% or not
// a number, an ink missing, a colour of another space) leaves the effect
// out; a good one is drawn.
TEST_F(HostileFiles, EffectInksThatLieAreLeftOut)
{
    const PsdHeader cmyk = Header(kCmyk, 4, 8);
    const auto overlay = [](const std::string& space,
                            const std::vector<std::pair<std::string, double>>& inks) {
        DescriptorWriter colour;
        for (const auto& [key, percent] : inks) {
            colour.Number(key, percent);
        }
        DescriptorWriter fill;
        fill.Flag("enab", true)
            .Enum("Md  ", "BlnM", "normal")
            .Object("Clr ", space, colour)
            .Units("Opct", "#Prc", 100.0);
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("SoFi", "SoFi", fill);
        return EffectsBlock(effects);
    };
    struct Lie {
        const char* name;
        Bytes block;
    };
    const Lie lies[] = {
        {"an ink past 100%", overlay("CMYC", {{"Cyn ", 400.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}, {"Blck", 0.0}})},
        {"an ink of not a number",
         overlay("CMYC", {{"Cyn ", 10.0}, {"Mgnt", std::nan("")}, {"Ylw ", 0.0}, {"Blck", 0.0}})},
        {"no black", overlay("CMYC", {{"Cyn ", 10.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}})},
        {"a grey colour", overlay("Grsc", {{"Gry ", 50.0}})},
        {"an RGB colour", overlay("RGBC", {{"Rd  ", 0.0}, {"Grn ", 255.0}, {"Bl  ", 0.0}})},
    };
    const std::vector<Layer> twoLayers = {Backdrop(4, 8), Overlay(4, 8)};
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", cmyk, twoLayers}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const Lie& lie : lies) {
        std::vector<Layer> layers = twoLayers;
        layers[1].blocks = {{"lfx2", lie.block}};
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, cmyk, layers}));
        EXPECT_EQ(loaded.status, PSD_OK) << lie.name;
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    std::vector<Layer> layers = twoLayers;
    layers[1].blocks = {
        {"lfx2", overlay("CMYC", {{"Cyn ", 10.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}, {"Blck", 0.0}})}};
    EXPECT_FALSE(LoadPicture(WithoutRealComposite({"good", cmyk, layers})).picture == plain.picture);
}

// Shadows, glows and strokes asking for more than Photoshop's ranges
// (sizes past 250 pixels, distances past 30000, not numbers) are drawn at
// the ranges' ends, in bounded time and memory; a legacy effects block that
// lies is left out.
TEST_F(HostileFiles, EffectSettingsPastTheirRangesAreClamped)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto shaped = [](double size, double distance) {
        DescriptorWriter black;
        black.Number("Rd  ", 0).Number("Grn ", 0).Number("Bl  ", 0);
        DescriptorWriter shadow;
        shadow.Flag("enab", true)
            .Enum("Md  ", "BlnM", "multiply")
            .Object("Clr ", "RGBC", black)
            .Units("Opct", "#Prc", 75.0)
            .Flag("uglg", false)
            .Units("lagl", "#Ang", 45.0)
            .Units("Dstn", "#Pxl", distance)
            .Units("Ckmt", "#Prc", distance)  // a spread past 100% at the ends
            .Units("blur", "#Pxl", size);
        DescriptorWriter stroke;
        stroke.Flag("enab", true)
            .Enum("Styl", "FStl", "CtrF")
            .Enum("PntT", "FrFl", "SClr")
            .Enum("Md  ", "BlnM", "normal")
            .Units("Opct", "#Prc", 100.0)
            .Units("Sz  ", "#Pxl", size)
            .Object("Clr ", "RGBC", black);
        DescriptorWriter white;
        white.Number("Rd  ", 255).Number("Grn ", 255).Number("Bl  ", 255);
        DescriptorWriter satin;
        satin.Flag("enab", true)
            .Enum("Md  ", "BlnM", "multiply")
            .Object("Clr ", "RGBC", black)
            .Units("Opct", "#Prc", 50.0)
            .Units("lagl", "#Ang", 19.0)
            .Units("Dstn", "#Pxl", distance)
            .Units("blur", "#Pxl", size);
        DescriptorWriter bevel;
        bevel.Flag("enab", true)
            .Enum("hglM", "BlnM", "screen")
            .Object("hglC", "RGBC", white)
            .Units("hglO", "#Prc", 75.0)
            .Enum("sdwM", "BlnM", "multiply")
            .Object("sdwC", "RGBC", black)
            .Units("sdwO", "#Prc", 75.0)
            .Enum("bvlS", "BESl", "OtrB")
            .Units("srgR", "#Prc", size * 4.0)
            .Units("blur", "#Pxl", size)
            .Units("Sftn", "#Pxl", size)
            .Units("Lald", "#Ang", distance);
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true)
            .Object("DrSh", "DrSh", shadow)
            .Object("OrGl", "OrGl", shadow)
            .Object("FrFX", "FrFX", stroke)
            .Object("ChFX", "ChFX", satin)
            .Object("ebbl", "ebbl", bevel);
        return EffectsBlock(effects);
    };
    const auto load = [&](const Bytes& block, const std::string& key) {
        std::vector<Layer> layers = TwoLayers();
        layers[1].blocks = {{key, block}};
        return LoadPicture(WithoutRealComposite({key, rgb, layers}));
    };
    // On this small canvas the effects at the ends of their ranges may be
    // more work than the file is allowed: whichever outcome, past the ends
    // is the same.
    const LoadedPicture atTheEnds = load(shaped(250.0, 30000.0), "lfx2");
    EXPECT_EQ(atTheEnds.status, PSD_OK);
    for (const auto& [size, distance] : {std::pair{1e9, 1e12}, std::pair{251.0, 30001.0}}) {
        const LoadedPicture loaded = load(shaped(size, distance), "lfx2");
        EXPECT_EQ(loaded.status, PSD_OK) << size;
        EXPECT_EQ(loaded.fromLayers, atTheEnds.fromLayers) << size << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, atTheEnds.picture) << size;
    }
    const LoadedPicture small = load(shaped(40.0, 9.0), "lfx2");
    EXPECT_TRUE(small.fromLayers) << small.problem;
    const LoadedPicture nothing = load(shaped(std::nan(""), std::nan("")), "lfx2");
    EXPECT_TRUE(nothing.fromLayers) << nothing.problem;
    EXPECT_EQ(nothing.picture, load(shaped(0.0, 0.0), "lfx2").picture) << "not a number reads as 0";

    // A legacy block: version, count 1, one drop shadow record whose length
    // runs past the block, or a count of records the block does not hold.
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    const Bytes pastTheEnd = {0, 0, 0, 1, '8', 'B', 'I', 'M', 'd', 's', 'd', 'w', 0x7F, 0xFF, 0xFF, 0xFF, 0, 0};
    const Bytes tooMany = {0, 0, 0xFF, 0xFF, '8', 'B', 'I', 'M', 'c', 'm', 'n', 'S', 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0};
    for (const Bytes& lie : {pastTheEnd, tooMany}) {
        const LoadedPicture loaded = load(lie, "lrFX");
        EXPECT_TRUE(loaded.fromLayers) << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture);
    }
}

}  // namespace

namespace {

// Solid colour fills without pixels whose block lies draw as the nothing
// they store.
TEST_F(HostileFiles, SolidFillBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto fill = [](const std::string& classId, double red) {
        DescriptorWriter colour;
        colour.Number("Rd  ", red).Number("Grn ", 10.0).Number("Bl  ", 10.0);
        DescriptorWriter items;
        items.Object("Clr ", classId, colour);
        Bytes block = {0, 0, 0, 16};
        const Bytes descriptor = items.Descriptor("null");
        block.insert(block.end(), descriptor.begin(), descriptor.end());
        return block;
    };
    const Bytes good = fill("RGBC", 200.0);
    struct Lie {
        const char* name;
        Bytes block;
    };
    const Lie lies[] = {
        {"a version alone", Bytes{0, 0, 0, 16}},
        {"another descriptor version",
         [&] {
             Bytes block = good;
             block[3] = 15;
             return block;
         }()},
        {"cut short", Bytes(good.begin(), good.end() - 5)},
        {"a colour past 255", fill("RGBC", 1000.0)},
        {"a colour of another space", fill("LbCl", 50.0)},
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const Lie& lie : lies) {
        std::vector<Layer> layers = TwoLayers();
        Layer empty;  // an empty rectangle
        empty.blocks = {{"SoCo", lie.block}};
        layers.push_back(empty);
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, layers}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    std::vector<Layer> layers = TwoLayers();
    Layer empty;
    empty.blocks = {{"SoCo", good}};
    layers.push_back(empty);
    EXPECT_FALSE(LoadPicture(WithoutRealComposite({"good", rgb, layers})).picture == plain.picture);
}

}  // namespace

namespace {

// Mask parameters that claim more bytes than the mask data holds are not
// believed: the mask draws at full density, and the rest of the record
// reads as before.
TEST_F(HostileFiles, MaskParametersPastTheMaskDataAreNotBelieved)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    std::vector<Layer> layers = TwoLayers();
    layers[1].hasMask = true;
    layers[1].mask = Mask(2, 8, 14, 24, 0);
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, layers}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    layers[1].mask.density = 64;
    Bytes file = WithoutRealComposite({"lying parameters", rgb, layers});
    // The parameter byte after the flags says both densities and both
    // feathers follow: 18 bytes in the mask data's last one.
    const Bytes marker = {static_cast<std::uint8_t>(16), 1, 64};
    const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    ASSERT_NE(at, file.end());
    *(at + 1) = 0x0F;
    const LoadedPicture loaded = LoadPicture(file);
    EXPECT_EQ(loaded.status, PSD_OK);
    ASSERT_TRUE(loaded.fromLayers) << loaded.problem;
    EXPECT_EQ(loaded.picture, plain.picture);
}

}  // namespace

namespace {

// Gradient fills without pixels whose settings lie, or ask for what is not
// drawn, draw as the nothing they store; settings past what Photoshop
// offers are drawn within bounds.
TEST_F(HostileFiles, GradientFillBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const std::vector<GradientStop> stops = {{0.0, {250, 20, 20}, 100.0}, {4096.0, {20, 20, 250}, 80.0}};
    const auto fill = [&](const std::string& type, double angle, const std::vector<GradientStop>& given) {
        return FillBlock(GradientSettings(type, angle, false, given, 4096.0));
    };
    const Bytes good = fill("Lnr ", 45.0, stops);
    const auto patched = [&](const Bytes& from, const Bytes& to) {
        Bytes block = good;
        const auto at = std::search(block.begin(), block.end(), from.begin(), from.end());
        EXPECT_NE(at, block.end());
        if (at != block.end()) {
            std::copy(to.begin(), to.end(), at);
        }
        return block;
    };
    const std::vector<GradientStop> tooMany(300, GradientStop{100.0, {1, 2, 3}, 100.0});
    struct Lie {
        const char* name;
        Bytes block;
    };
    const Lie lies[] = {
        {"a version alone", Bytes{0, 0, 0, 16}},
        {"cut short", Bytes(good.begin(), good.end() - 7)},
        {"no stops", fill("Lnr ", 45.0, {})},
        {"300 stops", fill("Lnr ", 45.0, tooMany)},
        {"a stop colour past 255", fill("Lnr ", 45.0, {{0.0, {900, 0, 0}, 100.0}})},
        {"a stop opacity of 250%", fill("Lnr ", 45.0, {{0.0, {9, 0, 0}, 250.0}})},
        {"an angle of not a number", fill("Lnr ", std::nan(""), stops)},
        {"a location of not a number", fill("Lnr ", 45.0, {{std::nan(""), {9, 0, 0}, 100.0}})},
        {"a shape not known", fill("Sprl", 45.0, stops)},
        {"a noise gradient", patched(Bytes{'C', 's', 't', 'S'}, Bytes{'C', 'l', 'N', 's'})},
        {"a stop list of a billion", patched(Bytes{'V', 'l', 'L', 's', 0, 0, 0, 2}, Bytes{'V', 'l', 'L', 's', 0x40, 0, 0, 0})},
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    const auto withFill = [&](const Bytes& block) {
        std::vector<Layer> layers = TwoLayers();
        Layer empty;  // an empty rectangle
        empty.blocks = {{"GdFl", block}};
        layers.push_back(empty);
        return layers;
    };
    for (const Lie& lie : lies) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, withFill(lie.block)}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    // Locations, midpoints, scales and angles past their ranges are clamped.
    const Lie bounded[] = {
        {"locations past 4096", fill("Rdl ", 1e300, {{-5e9, {9, 0, 0}, 100.0}, {9e9, {0, 9, 0}, 10.0}})},
        {"a huge angle", fill("Angl", 1e18, stops)},
        {"a diamond", fill("Dmnd", -7.0, stops)},
    };
    for (const Lie& lie : bounded) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, withFill(lie.block)}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_FALSE(loaded.picture == plain.picture) << lie.name;
    }
    const LoadedPicture drawn = LoadPicture(WithoutRealComposite({"good", rgb, withFill(good)}));
    EXPECT_FALSE(drawn.picture == plain.picture);
}

// A gradient-filled shape whose vector mask path does not hold together is
// drawn from its pixels, as any fill layer with pixels; coordinates far
// past the canvas are drawn within bounds.
TEST_F(HostileFiles, GradientShapePathsThatLieDrawThePixels)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto put32 = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    };
    // Version, flags, then 26-byte records: a closed subpath's length
    // record announcing `announced` knots, and `knots` corner knots at the
    // 8.24 fraction `at`.
    const auto path = [&](std::uint32_t version, int announced, int knots, int selector, std::uint32_t at) {
        Bytes block;
        put32(block, version);
        put32(block, 0);
        block.push_back(0);
        block.push_back(0);
        block.push_back(static_cast<std::uint8_t>(announced >> 8));
        block.push_back(static_cast<std::uint8_t>(announced));
        block.insert(block.end(), 22, 0);
        for (int i = 0; i < knots; ++i) {
            block.push_back(0);
            block.push_back(static_cast<std::uint8_t>(selector));
            for (int k = 0; k < 6; ++k) {
                put32(block, i % 2 == 0 ? 0u : at);
            }
        }
        return block;
    };
    const Bytes good = path(3, 4, 4, 1, 1u << 23);
    struct Lie {
        const char* name;
        Bytes block;
    };
    const Lie lies[] = {
        {"flags alone", Bytes{0, 0, 0, 3, 0, 0}},
        {"version 2", path(2, 4, 4, 1, 1u << 23)},
        {"no knot", path(3, 0, 0, 1, 0)},
        {"fewer knots than announced", path(3, 9, 4, 1, 1u << 23)},
        {"65535 knots announced", path(3, 65535, 4, 1, 1u << 23)},
        {"more knots than announced", path(3, 2, 4, 1, 1u << 23)},
        {"open knots in a closed subpath", path(3, 4, 4, 4, 1u << 23)},
        {"a selector not known", path(3, 4, 4, 99, 1u << 23)},
        {"cut inside a knot", Bytes(good.begin(), good.end() - 30)},
    };
    const std::vector<GradientStop> stops = {{0.0, {250, 20, 20}, 100.0}, {4096.0, {20, 20, 250}, 100.0}};
    const Bytes fill = FillBlock(GradientSettings("Lnr ", 45.0, false, stops, 4096.0));
    const auto withShape = [&](const Bytes& pathBlock) {
        std::vector<Layer> layers = TwoLayers();
        layers.back().blocks = {{"GdFl", fill}};
        if (!pathBlock.empty()) {
            layers.back().blocks.emplace_back("vmsk", pathBlock);
        }
        return layers;
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"pixels", rgb, withShape(Bytes())}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const Lie& lie : lies) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, withShape(lie.block)}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    const Lie bounded[] = {
        {"coordinates of 127 canvases", path(3, 4, 4, 1, 0x7fffffffu)},
        {"negative coordinates", path(3, 4, 4, 1, 0x80000000u)},
    };
    for (const Lie& lie : bounded) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, withShape(lie.block)}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
    }
    const LoadedPicture drawn = LoadPicture(WithoutRealComposite({"good", rgb, withShape(good)}));
    ASSERT_TRUE(drawn.fromLayers) << drawn.problem;
    EXPECT_FALSE(drawn.picture == plain.picture);
}

// In grey, CMYK and Lab documents a gradient fill's stops must be in the
// document's own colours and within their ranges; any other draws as the
// nothing the layer stores.
TEST_F(HostileFiles, GradientFillStopsOutsideTheDocumentsColoursAreLeftOut)
{
    struct Stop {
        std::string colourClass;
        std::vector<std::pair<std::string, double>> numbers;
    };
    const auto fill = [](const Stop& first, const std::string& method) {
        std::vector<DescriptorWriter> colours;
        std::vector<DescriptorWriter> opacities;
        for (double location : {0.0, 4096.0}) {
            DescriptorWriter values;
            for (const auto& number : first.numbers) {
                values.Number(number.first, location == 0.0 ? number.second : 0.0);
            }
            DescriptorWriter colour;
            colour.Object("Clr ", first.colourClass, values)
                .Number("Lctn", location)
                .Number("Mdpn", 50);
            colours.push_back(colour);
            DescriptorWriter opacity;
            opacity.Units("Opct", "#Prc", 100.0).Number("Lctn", location).Number("Mdpn", 50);
            opacities.push_back(opacity);
        }
        DescriptorWriter gradient;
        gradient.Enum("GrdF", "GrdF", "CstS").Number("Intr", 4096.0).List("Clrs", "Clrt", colours).List("Trns", "TrnS", opacities);
        DescriptorWriter settings;
        settings.Object("Grad", "Grdn", gradient).Enum("Type", "GrdT", "Lnr ").Units("Angl", "#Ang", 0.0);
        if (!method.empty()) {
            settings.Enum("gs99", "gradientInterpolationMethodType", method);
        }
        return FillBlock(settings);
    };
    const double nan = std::nan("");
    struct Lie {
        const char* name;
        int colourMode;
        int planes;
        Stop stop;
        std::string method;
    };
    const Lie lies[] = {
        {"grey: an ink of 150%", kGreyscale, 1, {"Grsc", {{"Gry ", 150.0}}}, ""},
        {"grey: an ink of not a number", kGreyscale, 1, {"Grsc", {{"Gry ", nan}}}, ""},
        {"grey: an RGB stop", kGreyscale, 1, {"RGBC", {{"Rd  ", 10.0}, {"Grn ", 20.0}, {"Bl  ", 30.0}}}, ""},
        {"grey: the perceptual method", kGreyscale, 1, {"Grsc", {{"Gry ", 40.0}}}, "Perc"},
        {"CMYK: black left out", kCmyk, 4, {"CMYC", {{"Cyn ", 10.0}, {"Mgnt", 20.0}, {"Ylw ", 30.0}}}, ""},
        {"CMYK: a negative ink", kCmyk, 4, {"CMYC", {{"Cyn ", -40.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}, {"Blck", 0.0}}}, ""},
        {"CMYK: a grey stop", kCmyk, 4, {"Grsc", {{"Gry ", 40.0}}}, ""},
        {"Lab: a of 500", kLab, 3, {"LbCl", {{"Lmnc", 50.0}, {"A   ", 500.0}, {"B   ", 0.0}}}, ""},
        {"Lab: lightness of infinity", kLab, 3, {"LbCl", {{"Lmnc", HUGE_VAL}, {"A   ", 0.0}, {"B   ", 0.0}}}, ""},
    };
    for (const Lie& lie : lies) {
        const PsdHeader header = Header(lie.colourMode, lie.planes, 8);
        const LoadedPicture plain = LoadPicture(WithoutRealComposite({lie.name, header, {Backdrop(lie.planes, 8)}}));
        ASSERT_TRUE(plain.fromLayers) << lie.name << ": " << plain.problem;
        Layer empty;  // an empty rectangle
        empty.blocks = {{"GdFl", fill(lie.stop, lie.method)}};
        const LoadedPicture loaded =
            LoadPicture(WithoutRealComposite({lie.name, header, {Backdrop(lie.planes, 8), empty}}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    // The same fill with its stops in range is drawn.
    const PsdHeader grey = Header(kGreyscale, 1, 8);
    Layer good;
    good.blocks = {{"GdFl", fill({"Grsc", {{"Gry ", 40.0}}}, "")}};
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", grey, {Backdrop(1, 8)}}));
    const LoadedPicture drawn = LoadPicture(WithoutRealComposite({"good", grey, {Backdrop(1, 8), good}}));
    EXPECT_FALSE(drawn.picture == plain.picture);
}

}  // namespace

namespace {

// Artboard blocks that lie leave their group drawn as any other; a
// rectangle past the canvas is limited to it.
TEST_F(HostileFiles, ArtboardBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto board = [](double top, double left, double bottom, double right, double type) {
        DescriptorWriter rect;
        rect.Number("Top ", top).Number("Left", left).Number("Btom", bottom).Number("Rght", right);
        DescriptorWriter colour;
        colour.Number("Rd  ", 10.0).Number("Grn ", 200.0).Number("Bl  ", 10.0);
        DescriptorWriter artboard;
        artboard.Object("artboardRect", "classFloatRect", rect)
            .Number("artboardBackgroundType", type)
            .Object("Clr ", "RGBC", colour);
        return FillBlock(artboard);
    };
    const auto group = [](const Bytes& block) {
        Layer folder = Folder("pass", 255);
        folder.blocks = {{"artb", block}};
        return std::vector<Layer>{Backdrop(3, 8), GroupEnd(), Overlay(3, 8), folder};
    };
    const LoadedPicture plain =
        LoadPicture(WithoutRealComposite({"plain", rgb, {Backdrop(3, 8), GroupEnd(), Overlay(3, 8), Folder("pass", 255)}}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    const struct {
        const char* name;
        Bytes block;
    } lies[] = {
        {"a version alone", Bytes{0, 0, 0, 16}},
        {"a coordinate of not a number", board(0.0, std::nan(""), 5.0, 5.0, 4.0)},
        {"a background type not known", board(0.0, 0.0, 5.0, 5.0, 9.0)},
    };
    for (const auto& lie : lies) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, group(lie.block)}));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    const LoadedPicture huge =
        LoadPicture(WithoutRealComposite({"huge", rgb, group(board(-1e300, -1e300, 1e300, 1e300, 4.0))}));
    EXPECT_TRUE(huge.fromLayers) << huge.problem;
    EXPECT_FALSE(huge.picture == plain.picture);
}

}  // namespace

namespace {

// Patterns whose blocks lie, or that are too big to draw, leave their fill
// drawing nothing; the rest of the picture is composed.
TEST_F(HostileFiles, PatternBlocksThatLieAreLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const std::vector<std::array<int, 3>> pixels = {{250, 10, 10}, {10, 250, 10}};
    const Bytes good = PatternBlock("id", 2, 1, pixels);
    const auto patched = [&](std::size_t at, const Bytes& to) {
        Bytes block = good;
        std::copy(to.begin(), to.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
        return block;
    };
    // After the block's signature, key and length: the pattern's length (4),
    // version (4), mode (4), height (2), width (2), name (4), id (3), then
    // the list's version (4) and length (4), rectangle (16), channel count
    // (4), and the first channel's written flag (4) and length (4).
    const std::size_t pattern = 12 + 4;
    const std::size_t list = pattern + 4 + 4 + 2 + 2 + 4 + 3;
    const std::size_t channel = list + 4 + 4 + 16 + 4;
    const struct {
        const char* name;
        Bytes block;
    } lies[] = {
        {"a pattern longer than its block", patched(12, Be32(0x7FFFFFF0))},
        {"a pattern of 60000 x 60000", patched(pattern + 8, Bytes{0xEA, 0x60, 0xEA, 0x60})},
        {"a colour mode other than RGB", patched(pattern + 4, Be32(4))},
        {"a list version other than 3", patched(list, Be32(2))},
        {"a list longer than the pattern", patched(list + 4, Be32(0x7FFFFFF0))},
        {"a channel longer than the list", patched(channel + 4, Be32(0x7FFFFFF0))},
        {"a channel count of a billion", patched(list + 8 + 16, Be32(0x40000000))},
        {"a channel of another depth", patched(channel + 8, Be32(12))},
        {"a channel of another size", patched(channel + 8 + 4 + 8, Be32(7))},
        {"a compression not known", patched(channel + 8 + 4 + 16 + 2, Bytes{9})},
        {"cut inside the pixels", Bytes(good.begin(), good.end() - 6)},
    };
    DescriptorWriter id;
    id.Text("Idnt", "id");
    DescriptorWriter settings;
    settings.Object("Ptrn", "Ptrn", id);
    const auto withFill = [&] {
        std::vector<Layer> layers = TwoLayers();
        Layer empty;  // an empty rectangle
        empty.blocks = {{"PtFl", FillBlock(settings)}};
        layers.push_back(empty);
        return layers;
    };
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    for (const auto& lie : lies) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({lie.name, rgb, withFill()}, lie.block));
        EXPECT_TRUE(loaded.fromLayers) << lie.name << ": " << loaded.problem;
        EXPECT_EQ(loaded.picture, plain.picture) << lie.name;
    }
    const LoadedPicture drawn = LoadPicture(WithoutRealComposite({"good", rgb, withFill()}, good));
    EXPECT_TRUE(drawn.fromLayers) << drawn.problem;
    EXPECT_FALSE(drawn.picture == plain.picture);
}

}  // namespace
