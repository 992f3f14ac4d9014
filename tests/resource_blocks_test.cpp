// The image resource walk: the values it keeps, the blocks it passes over, and
// the count that must add up to the section's length.
#include <gtest/gtest.h>

#include <cstring>

#include "psd/psd_image_loader.h"
#include "tests/support/load.h"

using namespace psdtest;

namespace {

// A file whose resources section is exactly `section` (without its length
// field, which says `length`), followed by empty sections and no image data.
Bytes WithResources(const Bytes& section, std::uint32_t length)
{
    // The first 30 bytes are the 26-byte file header and the 4-byte length of the colour data.
    // Cutting there drops the builder's own resources section, so that the one given here takes
    // its place.
    Bytes file = PsdBuilder(PsdHeader{}).Build();
    file.resize(30);
    return Concat({file, Be32(length), section, Be32(0)});
}

Bytes WithResources(const Bytes& section)
{
    // The length field tells the truth here; tests that need a wrong one call the other overload.
    return WithResources(section, static_cast<std::uint32_t>(section.size()));
}

// Each half is read as a 2-byte resolution, a 4-byte tail and a 2-byte unit: 00 48 is 72, 00 00 00
// 01 is 1 and 00 01 is 1.
const Bytes kResolution72 = {0x00, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                             0x00, 0x48, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};

TEST(ResourceBlocks, AnEmptySectionReadsNoBlock)
{
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(Bytes())), PSD_OK);
    EXPECT_EQ(loader.m_resource.length, 0);
    // An id still at -1 shows that no block was entered.
    EXPECT_EQ(loader.m_resource.id, -1);
}

TEST(ResourceBlocks, TheResolutionBlockFillsItsSixFields)
{
    const Bytes block = ResourceBlock(1005, kResolution72);
    // 4 bytes of signature, 2 of id, 2 of empty name, 4 of size and 16 of data make 28.
    ASSERT_EQ(block.size(), 28u);
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(block)), PSD_OK);
    EXPECT_TRUE(loader.m_bHasResolution);
    EXPECT_EQ(loader.m_resolution.horizontalRes, 72);
    EXPECT_EQ(loader.m_resolution.verticalRes, 72);
    EXPECT_EQ(loader.m_resolution.horizontalTail, 1);
    EXPECT_EQ(loader.m_resolution.verticalTail, 1);
    EXPECT_EQ(loader.m_resolution.widthUnit, 1);
    EXPECT_EQ(loader.m_resolution.heightUnit, 1);
    EXPECT_EQ(loader.m_resource.length, -1);  // reset at the first block
    EXPECT_EQ(loader.m_resource.id, 1005);
    EXPECT_EQ(loader.m_resource.size, 16);
    EXPECT_EQ(loader.m_resource.name, nullptr);
}

TEST(ResourceBlocks, AOneCharacterNameTakesNoPad)
{
    const Bytes block = ResourceBlock(1005, kResolution72, "A");
    // The length byte and the one character make an even 2 bytes, the same room an empty name
    // takes with its pad, so the block is again 28 bytes.
    ASSERT_EQ(block.size(), 28u);
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(block)), PSD_OK);
    ASSERT_NE(loader.m_resource.name, nullptr);
    EXPECT_EQ(loader.m_resource.name[0], 'A');
    // Exactly four bytes are compared, so the check needs no terminator after the type.
    EXPECT_EQ(std::memcmp(loader.m_resource.type, "8BIM", 4), 0);
}

TEST(ResourceBlocks, EveryHandledIdStoresItsValues)
{
    // The blocks share one section, so a handler that consumed too much or too little would put
    // the walk out of step for those behind it. The thumbnail has 28 fixed bytes and 5 more, and
    // its compressed size of 999 does not match them: the walk goes by the block's size, not by
    // that field.
    const Bytes section = Concat({
        ResourceBlock(1000, Concat({Be16(3), Be16(480), Be16(640), Be16(8), Be16(0xFFFF)})),
        ResourceBlock(1007, Concat({Be16(2), Be16(1), Be16(2), Be16(3), Be16(4), Be16(100), Bytes{1, 7}})),
        ResourceBlock(1036, Concat({Be32(1), Be32(160), Be32(120), Be32(480), Be32(57600), Be32(999),
                                    Be16(24), Be16(1), Bytes(5, 0xEE)})),
        ResourceBlock(1034, Be16(1)),
        ResourceBlock(1037, Be32(120)),
        ResourceBlock(1046, Be16(17)),
        ResourceBlock(1047, Be16(3)),
    });
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(section)), PSD_OK);
    EXPECT_TRUE(loader.m_bHasLegacyInfo);
    EXPECT_EQ(loader.m_legacyInfo.rows, 480);
    EXPECT_EQ(loader.m_legacyInfo.columns, 640);
    // The stored 0xFFFF is read as a signed 16-bit value.
    EXPECT_EQ(loader.m_legacyInfo.mode, -1);
    EXPECT_TRUE(loader.m_bHasDisplayInfo);
    EXPECT_EQ(loader.m_display.colourSpace, 2);
    EXPECT_EQ(loader.m_display.colour[3], 4);
    EXPECT_EQ(loader.m_display.opacity, 100);
    // The last two bytes of the block, 1 and 7, are read separately as kind and padding.
    EXPECT_TRUE(loader.m_display.kind);
    EXPECT_EQ(loader.m_display.padding, 7);
    EXPECT_TRUE(loader.m_bHasThumbnail);
    EXPECT_EQ(loader.m_thumbnail.width, 160);
    EXPECT_EQ(loader.m_thumbnail.compressedSize, 999);
    EXPECT_EQ(loader.m_thumbnail.bitsPerPixel, 24);
    EXPECT_EQ(loader.m_thumbnail.planes, 1);
    EXPECT_TRUE(loader.m_bCopyrighted);
    EXPECT_EQ(loader.m_globalAngle, 120);
    EXPECT_EQ(loader.m_indexedColourCount, 17);
    EXPECT_EQ(loader.m_transparentIndex, 3);
}

TEST(ResourceBlocks, TheCopyrightFlagIsAssignedEachTime)
{
    // One loader serves both loads, so the second has to clear the flag that the first one set.
    // Its bytes 1, 0 make 256, which is not zero and yet does not count as set.
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, WithResources(ResourceBlock(1034, Bytes{0, 1}))), PSD_OK);
    EXPECT_TRUE(loader.m_bCopyrighted);
    ASSERT_EQ(LoadBytes(loader, WithResources(ResourceBlock(1034, Bytes{1, 0}))), PSD_OK);
    EXPECT_FALSE(loader.m_bCopyrighted);
}

TEST(ResourceBlocks, UnhandledAndThumbnailBlocksArePassedOverBySize)
{
    struct Case {
        const char* what;
        Bytes section;
        int status;
    };
    const Bytes thumbFixed(28, 0);
    // This block follows the one under test in each case. Its angle of 45 arrives only if the walk
    // lands exactly on its signature.
    const Bytes next = ResourceBlock(1037, Be32(45));
    const Case cases[] = {
        // Size 3 is stored as 4 and four data bytes are consumed.
        {"odd unhandled size", Concat({ResourceBlock(2000, Bytes{1, 2, 3}), next}), PSD_OK},
        {"thumbnail without image", Concat({ResourceBlock(1036, thumbFixed), next}), PSD_OK},
        {"thumbnail 31 rounds to 32", Concat({ResourceBlock(1036, Concat({thumbFixed, Bytes(3, 9)})), next}),
         PSD_OK},
        {"old thumbnail of 30", Concat({ResourceBlock(1033, Concat({thumbFixed, Bytes(2, 9)})), next}),
         PSD_OK},
        {"thumbnail below its fixed part", Concat({ResourceBlock(1036, Bytes(20, 0)), next}),
         PSD_ERR_RESOURCES},
    };
    for (const Case& c : cases) {
        CPsdImageLoader loader;
        EXPECT_EQ(LoadBytes(loader, WithResources(c.section)), c.status) << c.what;
        // The angle is checked only after a successful load; the 20-byte thumbnail, short of its
        // 28 fixed bytes, fails before that matters.
        if (c.status == PSD_OK) {
            EXPECT_EQ(loader.m_globalAngle, 45) << c.what;
        }
    }
    CPsdImageLoader loader;
    LoadBytes(loader, WithResources(ResourceBlock(2000, Bytes{1, 2, 3})));
    // The size left in the loader is the even one, 4, although three data bytes were given.
    EXPECT_EQ(loader.m_resource.size, 4);
}

TEST(ResourceBlocks, ANegativeSizeReadsNoData)
{
    Bytes block = ResourceBlock(1005, Bytes());
    // Signature, id and empty name fill bytes 0 to 7, so the size field is bytes 8 to 11, high
    // byte first.
    block[8] = 0xFF;
    block[9] = 0xFF;
    block[10] = 0xFF;
    block[11] = 0xFE;  // size -2
    const Bytes section = Concat({block, ResourceBlock(1037, Be32(7))});
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(section)), PSD_OK);
    EXPECT_FALSE(loader.m_bHasResolution);
    // The angle shows that the next block was read from right behind the 12-byte block: a negative
    // size moves the walk neither forward nor back.
    EXPECT_EQ(loader.m_globalAngle, 7);
}

TEST(ResourceBlocks, AHandledIdReadsOnlyItsOwnLayout)
{
    // Display information of 28 bytes: 14 are read, the other 14 are taken
    // as signatures four bytes at a time and overshoot the section.
    const Bytes section = ResourceBlock(1007, Bytes(28, 0));
    // The 14 bytes left over take four steps of 4, which is 16 and so 2 past the section's end.
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, WithResources(section)), PSD_ERR_RESOURCES);
    // The fields were stored before the count went wrong, and a failed load does not take them
    // back.
    EXPECT_TRUE(loader.m_bHasDisplayInfo);
}

TEST(ResourceBlocks, TheCountMustAddUpToTheLength)
{
    CPsdImageLoader loader;
    // A length of 10 before a 28-byte block: the count passes it.
    EXPECT_EQ(LoadBytes(loader, WithResources(ResourceBlock(1005, kResolution72), 10)), PSD_ERR_RESOURCES);
    EXPECT_TRUE(loader.m_bHasResolution);  // what was stored stays
    // Four bytes that are no signature are skipped; the block behind them is read.
    const Bytes drift = Concat({Bytes{'a', 'b', 'c', 'd'}, ResourceBlock(1037, Be32(90))});
    // The skipped bytes count towards the length: 4 and a 16-byte block make the 20 that the
    // section states.
    EXPECT_EQ(LoadBytes(loader, WithResources(drift)), PSD_OK);
    EXPECT_EQ(loader.m_globalAngle, 90);
}

TEST(ResourceBlocks, AFileEndingInsideTheSectionFails)
{
    const Bytes whole = WithResources(Concat({ResourceBlock(1037, Be32(5)), ResourceBlock(1046, Be16(2))}));
    // The 4 removes the length field of the empty section behind the resources. The 3 removes the
    // last block's two data bytes and the final byte of its size.
    const Bytes cut(whole.begin(), whole.end() - 4 - 3);  // inside the second block's data
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, cut), PSD_ERR_RESOURCES);
    // The first block was complete, so its value is kept although the load fails.
    EXPECT_EQ(loader.m_globalAngle, 5);
}

}  // namespace
