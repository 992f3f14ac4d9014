// Every fixture of the set cut at every byte offset, and single bytes of its
// header, section lengths, resource sizes, compression method and run-length
// headers overwritten: each load must end with a status code, and wherever
// the loader's rules decide the outcome from the place of the damage alone,
// with exactly that status. One loader takes every load of a fixture, as the
// viewer's does, and gives back every bitmap and buffer when it goes.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "psd/file_sized_memory.h"
#include "tests/support/fixture_set.h"
#include "tests/support/load.h"

using namespace psdtest;

namespace {

struct Outcome {
    int status;
    bool drawn;
};

// What a file cut to its first `cut` bytes must give, from the section the cut
// falls in: a short header is refused; a file ending before the resource blocks
// reads its missing lengths as 0 and ends undrawn; one ending inside the blocks
// cannot add up to the section length; one ending after them reaches the image
// data stage, which draws once the data it needs has arrived (run-length data
// draws whatever arrived).
Outcome ExpectedForCut(const FieldMap& fields, std::size_t cut)
{
    if (cut < 26) {
        return {PSD_ERR_HEADER, false};
    }
    if (cut < fields.resourceBlocks) {
        return {PSD_OK, false};
    }
    if (cut < fields.resourceEnd) {
        return {PSD_ERR_RESOURCES, false};
    }
    return {PSD_OK, cut >= fields.drawnFrom};
}

// The byte values written over each chosen field byte.
std::set<std::uint8_t> Replacements(std::uint8_t original)
{
    std::set<std::uint8_t> values = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    values.insert(static_cast<std::uint8_t>(original ^ 0x01));
    values.insert(static_cast<std::uint8_t>(original ^ 0x80));
    values.erase(original);
    return values;
}

std::vector<std::size_t> CorruptedOffsets(const FieldMap& fields)
{
    std::vector<std::size_t> offsets;
    const auto addField = [&offsets](std::size_t start, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            offsets.push_back(start + i);
        }
    };
    addField(0, 26);
    addField(fields.colourLength, 4);
    addField(fields.resourceLength, 4);
    for (std::size_t sizeField : fields.resourceSizes) {
        addField(sizeField, 4);
    }
    addField(fields.layerLength, 4);
    addField(fields.method, 2);
    offsets.insert(offsets.end(), fields.runHeaders.begin(), fields.runHeaders.end());
    return offsets;
}

// The status a corruption decides on its own, or 1 when the rest of the
// file decides it.
int ExpectedForCorruption(const FieldMap& fields, std::size_t offset, std::uint8_t value)
{
    if (offset < 12) {
        return PSD_ERR_HEADER;  // signature, version or reserved bytes
    }
    if (offset == fields.method) {
        return PSD_ERR_COMPRESSION;  // a method of 256 or more
    }
    if (offset == fields.method + 1) {
        switch (value) {
            case 2:
                return PSD_ERR_ZIP;
            case 3:
                return PSD_ERR_ZIP_PREDICT;
            case 0:
            case 1:
                return 1;
            default:
                return PSD_ERR_COMPRESSION;
        }
    }
    return 1;
}

class MalformedSweep : public ::testing::Test {
   protected:
    void SetUp() override
    {
        m_objectsBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        m_bytesBefore = FileSizedBytesInUse();
    }
    void TearDown() override
    {
        // Every loader is gone: nothing it made may outlive it.
        EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), m_objectsBefore);
        EXPECT_EQ(FileSizedBytesInUse(), m_bytesBefore);
    }

   private:
    DWORD m_objectsBefore = 0;
    std::uint64_t m_bytesBefore = 0;
};

TEST_F(MalformedSweep, FixturesAreWellFormed)
{
    for (const Fixture& fixture : FixtureSet()) {
        CPsdImageLoader loader;
        EXPECT_EQ(LoadBytes(loader, fixture.bytes), PSD_OK) << fixture.name;
        EXPECT_TRUE(loader.DrewBitmap()) << fixture.name;
        EXPECT_LE(fixture.fields.drawnFrom, fixture.bytes.size()) << fixture.name;
    }
}

TEST_F(MalformedSweep, EveryCutEndsWithTheStatusOfItsSection)
{
    std::size_t cases = 0;
    for (const Fixture& fixture : FixtureSet()) {
        CPsdImageLoader loader;
        for (std::size_t cut = 0; cut < fixture.bytes.size(); ++cut) {
            const Bytes prefix(fixture.bytes.begin(),
                               fixture.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            const Outcome expected = ExpectedForCut(fixture.fields, cut);
            const int status = LoadBytes(loader, prefix);
            ASSERT_EQ(status, expected.status) << fixture.name << " cut to " << cut << " bytes";
            ASSERT_EQ(loader.DrewBitmap(), expected.drawn) << fixture.name << " cut to " << cut << " bytes";
            ++cases;
        }
    }
    std::printf("[ sweep    ] %zu cut files\n", cases);
}

TEST_F(MalformedSweep, EveryFieldCorruptionEndsWithAStatusCode)
{
    std::size_t cases = 0;
    for (const Fixture& fixture : FixtureSet()) {
        CPsdImageLoader loader;
        for (std::size_t offset : CorruptedOffsets(fixture.fields)) {
            for (std::uint8_t value : Replacements(fixture.bytes[offset])) {
                Bytes corrupted = fixture.bytes;
                corrupted[offset] = value;
                const int status = LoadBytes(loader, corrupted);
                const int expected = ExpectedForCorruption(fixture.fields, offset, value);
                if (expected == 1) {
                    ASSERT_TRUE(IsStatusCode(status))
                        << fixture.name << " byte " << offset << " = " << int{value} << " gave " << status;
                } else {
                    ASSERT_EQ(status, expected) << fixture.name << " byte " << offset << " = " << int{value};
                }
                if (status != PSD_OK) {
                    EXPECT_FALSE(loader.DrewBitmap()) << fixture.name << " byte " << offset;
                }
                ++cases;
            }
        }
    }
    std::printf("[ sweep    ] %zu corrupted files\n", cases);
}

}  // namespace
