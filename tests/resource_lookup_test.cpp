// The look-up of an image resource by id in a document's leading bytes, as
// the WIC decoder finds the thumbnail's and the profile's data: the block
// found past names and odd sizes, a block the bytes end inside refused (and
// the walk ended there), and the section's end told from the first bytes.
#include <gtest/gtest.h>

#include <string>

#include "psd/resource_lookup.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

const Bytes kOdd = {1, 2, 3};  // padded to 4 in the file
const Bytes kProfile = {'i', 'c', 'c', '!'};

Bytes Document(const std::vector<Bytes>& blocks, const Bytes& colourData = {})
{
    PsdBuilder builder(PsdHeader{3, 1, 1, 8, 3});
    builder.ColourData(colourData);
    for (const Bytes& block : blocks) {
        builder.Resource(block);
    }
    return builder.RawImage(PatternPlanes(3, 1, 1, 8)).Build();
}

std::string Found(const Bytes& bytes, std::size_t size, std::int16_t id)
{
    const ResourceBytes found = FindResourceBlock(bytes.data(), size, id);
    return found.data == nullptr ? "none" : std::string(found.data, found.data + found.size);
}

TEST(ResourceLookup, FindsTheFirstWholeBlockOfTheIdAndNoOther)
{
    const Bytes document = Document({ResourceBlock(1000, kOdd, "odd"), ResourceBlock(1039, kProfile, "ab"),
                                     ResourceBlock(1039, {'s', 'e', 'c', 'o', 'n', 'd'})});
    // The first 1039 lies after a block of odd size and a name of odd length.
    const std::size_t profileEnd = std::string(document.begin(), document.end()).find("icc!") + 4;
    struct Case {
        const char* name;
        std::size_t size;
        std::int16_t id;
        const char* found;
    };
    const Case cases[] = {
        {"the whole file", document.size(), 1039, "icc!"},
        {"the odd block itself", document.size(), 1000, "\x01\x02\x03"},
        {"an id not there", document.size(), 1036, "none"},
        {"bytes ending at the block's end", profileEnd, 1039, "icc!"},
        {"bytes ending inside the block", profileEnd - 1, 1039, "none"},
        {"bytes ending inside the block's size field", profileEnd - 12, 1039, "none"},
        {"bytes ending inside an earlier block", profileEnd - 20, 1039, "none"},
        {"the header alone", 26, 1039, "none"},
        {"nothing", 0, 1039, "none"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Found(document, test.size, test.id), test.found);
    }
}

TEST(ResourceLookup, TheSectionsEndIsToldFromTheColourDataAndSectionLengths)
{
    const Bytes block = ResourceBlock(1039, kProfile);
    const Bytes table(768, 7);
    for (const Bytes& colourData : {Bytes(), table}) {
        SCOPED_TRACE(colourData.size());
        const Bytes document = Document({block}, colourData);
        const std::uint64_t end = 26 + 4 + colourData.size() + 4 + block.size();
        EXPECT_EQ(ResourceSectionEnd(document.data(), document.size()), end);
        // The first bytes up to the section's length field tell it too.
        const std::size_t lengthEnd = 26 + 4 + colourData.size() + 4;
        EXPECT_EQ(ResourceSectionEnd(document.data(), lengthEnd), end);
        EXPECT_EQ(ResourceSectionEnd(document.data(), lengthEnd - 1), 0u);
    }
    EXPECT_EQ(ResourceSectionEnd(nullptr, 0), 0u);
}

}  // namespace
