// The file header, the colour mode data and the layer section skip.
#include <gtest/gtest.h>

#include "psd/psd_image_loader.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

// Just the header, with empty sections after it and no image data.
Bytes HeaderOnly(const PsdHeader& header)
{
    // The result is 38 bytes: 26 of header and three zero lengths of 4 bytes. Loading it succeeds
    // without a bitmap, which lets these tests look at the header alone.
    return PsdBuilder(header).Build();
}

TEST(Header, AValidHeaderIsStoredAsRead)
{
    CPsdImageLoader loader;
    // The header is given as channels, height, width, depth, mode; height and width differ so that
    // a swap would be noticed.
    EXPECT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{3, 100, 200, 8, 3})), PSD_OK);
    EXPECT_EQ(loader.m_header.channels, 3);
    EXPECT_EQ(loader.m_header.height, 100);
    EXPECT_EQ(loader.m_header.width, 200);
    EXPECT_EQ(loader.m_header.depth, 8);
    EXPECT_EQ(loader.m_header.colourMode, 3);
}

TEST(Header, FieldsWithTheTopBitSetAreNegative)
{
    CPsdImageLoader loader;
    Bytes file = HeaderOnly(PsdHeader{});
    // Channels sit at offsets 12 and 13, high byte first, so 80 00 reads as -32768.
    file[12] = 0x80;
    file[13] = 0x00;
    file[14] = 0xFF;  // height FF xx xx xx
    // The load succeeds only because no image data follows; with some, a negative channel count
    // ends in PSD_ERR_IMAGE_DATA.
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_header.channels, -32768);
    EXPECT_LT(loader.m_header.height, 0);
}

TEST(Header, AnythingButAVersionOneHeaderIsRefusedAndStoresNothing)
{
    const Bytes valid = HeaderOnly(PsdHeader{3, 100, 200, 8, 3});
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Each case changes one byte of a valid header. The version takes offsets 4 and 5, so a 1 at
    // offset 4 beside the valid 1 at offset 5 makes 0x0101, or 257.
    const Case cases[] = {
        {"signature", 3, 'X'}, {"version 2", 5, 2},       {"version 0", 5, 0},
        {"version 257", 4, 1}, {"reserved byte 6", 6, 1}, {"reserved byte 11", 11, 1},
    };
    for (const Case& c : cases) {
        CPsdImageLoader loader;
        // A good file goes first so that the loader holds known values, 6 wide and 16 bits deep.
        // The refused file says 200 and 8, so any field it stored would show below.
        ASSERT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{1, 5, 6, 16, 1})), PSD_OK);
        Bytes file = valid;
        file[c.offset] = c.value;
        EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_HEADER) << c.what;
        EXPECT_EQ(loader.m_header.width, 6) << c.what;
        EXPECT_EQ(loader.m_header.depth, 16) << c.what;
    }
    CPsdImageLoader loader;
    // One byte short of the 26-byte header.
    EXPECT_EQ(LoadBytes(loader, Bytes(valid.begin(), valid.begin() + 25)), PSD_ERR_HEADER);
    EXPECT_EQ(LoadBytes(loader, Bytes()), PSD_ERR_HEADER);
    // Still the value of a loader that has read no header, after two refused loads.
    EXPECT_EQ(loader.m_header.channels, -1);
}

TEST(ColourData, AnEmptySectionHoldsNoBufferAndResourcesFollowAtOffset30)
{
    CPsdImageLoader loader;
    const Bytes file = PsdBuilder(PsdHeader{}).Resource(ResolutionBlock(72, 72)).Build();
    // Offset 30 holds the resource section length, right after 26 header bytes and the 4-byte
    // colour data length; the first block's signature starts 4 bytes later.
    ASSERT_EQ(file[30 + 4], '8');  // the first resource block begins behind the section length
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_colourData.length, 0);
    EXPECT_EQ(loader.m_colourData.data, nullptr);
    EXPECT_TRUE(loader.m_bHasResolution);
}

TEST(ColourData, ATableCutShortKeeps254WhereBytesAreMissing)
{
    Bytes table(100);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    Bytes file = Concat({HeaderOnly(PsdHeader{}), Bytes()});
    // Keeps the bare header, so that the next step can state a length of 768 with only 100 bytes
    // behind it. The file ends at 26 + 4 + 100 = 130.
    file.resize(26);
    file = Concat({file, Be32(768), table});
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    ASSERT_EQ(loader.m_colourData.length, 768);
    ASSERT_NE(loader.m_colourData.data, nullptr);
    for (int i = 0; i < 768; ++i) {
        // Bytes 0 to 99 come from the file; 100 to 767 keep the fill value 254. The stated length
        // stays 768, so code indexing the full table never meets unset memory.
        EXPECT_EQ(loader.m_colourData.data[i], i < 100 ? i : 254) << i;
    }
}

TEST(ColourData, ANegativeLengthReadsNothing)
{
    Bytes file = PsdBuilder(PsdHeader{}).Resource(ResolutionBlock(300, 300)).Build();
    file[26] = 0x80;  // the length 80 00 00 00; the resources follow right behind it
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_colourData.length, std::int32_t(0x80000000u));
    EXPECT_EQ(loader.m_colourData.data, nullptr);
    // Finding the 300 shows that reading went on at offset 30. Taken as unsigned, the length would
    // have swallowed the resources.
    EXPECT_EQ(loader.m_resolution.horizontalRes, 300);
}

TEST(ColourData, ALaterFileWithoutATableReleasesTheEarlierOne)
{
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, PsdBuilder(PsdHeader{}).ColourData(Bytes(768, 1)).Build()), PSD_OK);
    ASSERT_NE(loader.m_colourData.data, nullptr);
    // The same loader is used again: a table left over from the first file would otherwise be
    // taken for part of the second.
    ASSERT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{})), PSD_OK);
    EXPECT_EQ(loader.m_colourData.length, 0);
    EXPECT_EQ(loader.m_colourData.data, nullptr);
}

TEST(LayerSection, ItsBytesArePassedOverAndTheImageFollows)
{
    // PatternPlanes takes width before height, the header height before width: both describe 3
    // wide by 2 high.
    const Planes planes = PatternPlanes(1, 3, 2, 8);
    // With a skip wrong by even one byte, the compression method would be read from the wrong
    // place.
    for (const Bytes& layers : {Bytes(), Bytes(1, 9), Bytes(1001, 0xAB)}) {
        CPsdImageLoader loader;
        const Bytes file = PsdBuilder(PsdHeader{1, 2, 3, 8, 1}).LayerSection(layers).RawImage(planes).Build();
        ASSERT_EQ(LoadBytes(loader, file), PSD_OK) << layers.size();
        EXPECT_TRUE(loader.DrewBitmap()) << layers.size();
        // Pixel (2, 1) is sample 1 * 3 + 2 = 5, the last of the plane, and grey repeats it in red,
        // green and blue.
        EXPECT_EQ(ReadPicture(loader.m_hBitmap).At(2, 1), RGB(planes[0][5], planes[0][5], planes[0][5]));
    }
}

TEST(LayerSection, ALengthPastTheEndReadsToTheEndAndTheLoadGoesOn)
{
    Bytes file = PsdBuilder(PsdHeader{1, 2, 3, 8, 1}).RawImage(PatternPlanes(1, 3, 2, 8)).Build();
    // The layer length (offset 34) claims more than the rest of the file.
    file[34] = 0x00;
    // The length becomes 00 10 00 00, or 1048576 bytes, far more than this small file holds.
    file[35] = 0x10;
    CPsdImageLoader loader;
    // The skip uses up the image data too, so no compression method is left to read; that counts
    // as a file without a picture, not as an error.
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
    EXPECT_FALSE(loader.DrewBitmap());
}

}  // namespace
