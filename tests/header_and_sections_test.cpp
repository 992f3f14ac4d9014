// The file header, the colour mode data and the layer section skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "psd/colour_modes.h"
#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"
#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

namespace {

// Just the header, with empty sections after it and no image data.
Bytes HeaderOnly(const PsdHeader& header)
{
    // With no section added the builder writes the 26 header bytes and three section lengths of 0,
    // 38 bytes in all. Tests that place a length of their own cut the result back to 26 bytes
    // first.
    return PsdBuilder(header).Build();
}

// A file that ends before its image data still loads with PSD_OK, so the header fields can be
// checked without building a picture.
TEST(Header, AValidHeaderIsStoredAsRead)
{
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{3, 100, 200, 8, 3})), PSD_OK);
    EXPECT_EQ(loader.m_header.channels, 3);
    EXPECT_EQ(loader.m_header.height, 100);
    EXPECT_EQ(loader.m_header.width, 200);
    EXPECT_EQ(loader.m_header.depth, 8);
    EXPECT_EQ(loader.m_header.colourMode, 3);
}

// Channels sit at offset 12 as two bytes and height at 14 as four, both big-endian and signed: 80
// 00 reads as -32768. The header stage does not judge the values, and since no image data follows,
// the load still ends with PSD_OK.
TEST(Header, FieldsWithTheTopBitSetAreNegative)
{
    CPsdImageLoader loader;
    Bytes file = HeaderOnly(PsdHeader{});
    file[12] = 0x80;
    file[13] = 0x00;
    file[14] = 0xFF;  // height FF xx xx xx
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_header.channels, -32768);
    EXPECT_LT(loader.m_header.height, 0);
}

// Each refused header goes to a loader that has already accepted another one, so a stage that
// stored fields before it finished checking would be caught.
TEST(Header, AnythingButAVersionOneHeaderIsRefusedAndStoresNothing)
{
    const Bytes valid = HeaderOnly(PsdHeader{3, 100, 200, 8, 3});
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // The version is the two bytes at offsets 4 and 5, so a 1 at offset 4 makes it 0x0101, which
    // is 257. Offsets 6 and 11 are the first and last of the reserved bytes.
    const Case cases[] = {
        {"signature", 3, 'X'}, {"version 2", 5, 2},       {"version 0", 5, 0},
        {"version 257", 4, 1}, {"reserved byte 6", 6, 1}, {"reserved byte 11", 11, 1},
    };
    for (const Case& c : cases) {
        CPsdImageLoader loader;
        // Width 6 and depth 16 differ from the 200 and 8 in the refused file, so the checks below
        // can tell kept fields from overwritten ones.
        ASSERT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{1, 5, 6, 16, 1})), PSD_OK);
        Bytes file = valid;
        file[c.offset] = c.value;
        EXPECT_EQ(LoadBytes(loader, file), PSD_ERR_HEADER) << c.what;
        EXPECT_EQ(loader.m_header.width, 6) << c.what;
        EXPECT_EQ(loader.m_header.depth, 16) << c.what;
    }
    CPsdImageLoader loader;
    // One byte short of a full header, then no bytes at all. This loader has accepted nothing, so
    // channels must still hold its starting value of -1.
    EXPECT_EQ(LoadBytes(loader, Bytes(valid.begin(), valid.begin() + 25)), PSD_ERR_HEADER);
    EXPECT_EQ(LoadBytes(loader, Bytes()), PSD_ERR_HEADER);
    EXPECT_EQ(loader.m_header.channels, -1);
}

// The probe judges a header as the header stage does: the same yes or no
// and, for a yes, the same fields, on every refused variant and on the
// edges of the fields' widths.
TEST(HeaderProbe, AgreesWithTheHeaderStage)
{
    const Bytes valid = HeaderOnly(PsdHeader{3, 100, 200, 8, 3});
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"valid", valid}, {"25 bytes", Bytes(valid.begin(), valid.begin() + 25)}, {"empty", Bytes()}};
    // The first six changes make the header unacceptable. The last three set the top byte of
    // channels, height and width, which must be accepted as negative numbers; channels 80 03, for
    // instance, is -32765.
    const std::pair<std::size_t, std::uint8_t> changes[] = {
        {3, 'X'}, {5, 2}, {5, 0}, {4, 1}, {6, 1}, {11, 1}, {12, 0x80}, {14, 0xFF}, {18, 0x80}};
    for (const auto& [offset, value] : changes) {
        Bytes file = valid;
        file[offset] = value;
        cases.emplace_back("changed", file);
    }
    for (const auto& [what, file] : cases) {
        // Probe and loader start from the same fields, so the comparisons also hold for a refusal,
        // provided neither side wrote anything.
        const PsdHeaderFields before{1, 5, 6, 16, 1};
        PsdHeaderFields probed = before;
        const bool accepted = ProbeHeader(file.data(), file.size(), probed);
        CPsdImageLoader loader;
        loader.m_header = before;
        const int status = LoadBytes(loader, file);
        // Any status but PSD_ERR_HEADER counts as accepted, because a later stage may fail for
        // reasons the probe does not look at.
        EXPECT_EQ(accepted, status != PSD_ERR_HEADER) << what << " " << status;
        EXPECT_EQ(probed.channels, loader.m_header.channels) << what;
        EXPECT_EQ(probed.height, loader.m_header.height) << what;
        EXPECT_EQ(probed.width, loader.m_header.width) << what;
        EXPECT_EQ(probed.depth, loader.m_header.depth) << what;
        EXPECT_EQ(probed.colourMode, loader.m_header.colourMode) << what;
    }
    // Agreement alone would also hold if both sides misread a field in the same way, so the valid
    // header is checked against its known values too.
    PsdHeaderFields fields;
    ASSERT_TRUE(ProbeHeader(valid.data(), valid.size(), fields));
    EXPECT_EQ(fields.channels, 3);
    EXPECT_EQ(fields.height, 100);
    EXPECT_EQ(fields.width, 200);
    EXPECT_EQ(fields.depth, 8);
    EXPECT_EQ(fields.colourMode, 3);
    EXPECT_FALSE(ProbeHeader(nullptr, 26, fields));
}

// Files other programs wrote (the ImageMagick and GIMP fixtures, and other
// readers' test files where they are at hand): the probe of the file on disk
// gives what a load's header stage gives.
TEST(HeaderProbe, FilesOtherProgramsWroteProbeAsTheyLoad)
{
    std::vector<std::filesystem::path> paths = {
        std::filesystem::path(ORVANE_TEST_FIXTURES) / "imagemagick_rgb_rle.psd",
        std::filesystem::path(ORVANE_TEST_FIXTURES) / "gimp_layers_no_composite.psd"};
    // With the error_code overload a missing folder gives an empty iteration instead of an
    // exception, and the test then runs on the two fixtures alone.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ORVANE_PEER_PSD_FILES, error)) {
        paths.push_back(entry.path());
    }
    int accepted = 0;
    int refused = 0;
    for (const std::filesystem::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        // 64 bytes cover the 26-byte header with room to spare. A shorter file is trimmed to what
        // was really read, so that zero padding cannot pass for header bytes.
        Bytes start(64);
        in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(in.gcount()));
        // The header stage alone, on the file's first bytes.
        CPsdImageLoader loader;
        // The cut file may well fail in a later stage; only PSD_ERR_HEADER says that the header
        // itself was refused.
        const bool loaded = LoadBytes(loader, start) != PSD_ERR_HEADER;
        PsdHeaderFields probed;
        EXPECT_EQ(ProbeFileHeader(path.string().c_str(), probed), loaded) << path;
        EXPECT_EQ(probed.width, loader.m_header.width) << path;
        EXPECT_EQ(probed.height, loader.m_header.height) << path;
        EXPECT_EQ(probed.channels, loader.m_header.channels) << path;
        EXPECT_EQ(probed.depth, loader.m_header.depth) << path;
        EXPECT_EQ(probed.colourMode, loader.m_header.colourMode) << path;
        // The conditional yields one of the two counters itself, not a copy, so the increment
        // lands in it.
        ++(loaded ? accepted : refused);
    }
    // Both fixtures must be accepted; the other readers' files may be refused as long as probe and
    // loader agree.
    EXPECT_GE(accepted, 2);
    std::printf("%d files probed as version-1 documents, %d refused\n", accepted, refused);
}

// The same fields object goes through three refusals and must still hold -1 in width, before a
// whole file finally fills it.
TEST(HeaderProbe, AFileThatCannotBeOpenedOrIsShortIsRefused)
{
    PsdHeaderFields fields;
    EXPECT_FALSE(ProbeFileHeader("/no/such/folder/file.psd", fields));
    EXPECT_FALSE(ProbeFileHeader(nullptr, fields));
    const Bytes valid = HeaderOnly(PsdHeader{});
    TempFile cut(Bytes(valid.begin(), valid.begin() + 25));
    EXPECT_FALSE(ProbeFileHeader(cut.Path().c_str(), fields));
    EXPECT_EQ(fields.width, -1);
    TempFile whole(valid);
    EXPECT_TRUE(ProbeFileHeader(whole.Path().c_str(), fields));
    EXPECT_EQ(fields.width, PsdHeader{}.width);
}

// The colour data length takes offsets 26 to 29 and the resource section length 30 to 33, so the
// first block's signature starts at 34. Reading the resolution shows that the empty section moved
// nothing.
TEST(ColourData, AnEmptySectionHoldsNoBufferAndResourcesFollowAtOffset30)
{
    CPsdImageLoader loader;
    const Bytes file = PsdBuilder(PsdHeader{}).Resource(ResolutionBlock(72, 72)).Build();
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
    // Drops the three zero lengths, so that the length of 768 written next lands at offset 26 with
    // only 100 bytes behind it.
    file.resize(26);
    file = Concat({file, Be32(768), table});
    // Taken before the loader exists, so the difference measured later is this loader's table
    // alone.
    const std::uint64_t bytesBefore = FileSizedBytesInUse();
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    ASSERT_EQ(loader.m_colourData.length, 768);
    ASSERT_NE(loader.m_colourData.data, nullptr);
    // Only the 100 bytes the file has are held (and charged).
    EXPECT_EQ(loader.m_colourData.held, 100);
    EXPECT_EQ(FileSizedBytesInUse(), bytesBefore + 100);
    for (int i = 0; i < 768; ++i) {
        EXPECT_EQ(loader.m_colourData.At(i), i < 100 ? i : 254) << i;
    }
}

// Writes the bytes into a pipe from a thread of its own and loads its read
// end through LoadStream: an input whose size nobody can know in advance.
class PipeInput {
   public:
    explicit PipeInput(const Bytes& bytes)
    {
        int ends[2] = {-1, -1};
#ifdef _WIN32
        // Binary mode keeps Windows from translating line ends and from treating a 0x1A byte as
        // the end of the input.
        m_ok = _pipe(ends, 4096, _O_BINARY) == 0;
#else
        m_ok = pipe(ends) == 0;
#endif
        if (!m_ok) {
            return;
        }
        m_read = fdopen(ends[0], "rb");
        const int writeEnd = ends[1];
        // A pipe holds only a limited number of bytes, so writing a large file on the loading
        // thread would block before anything was read. The lambda copies the bytes and therefore
        // does not depend on the caller's buffer.
        m_writer = std::thread([bytes, writeEnd] {
            std::size_t written = 0;
            // A write may take fewer bytes than it was offered, so the loop carries on from where
            // the last one stopped.
            while (written < bytes.size()) {
                const auto count =
                    write(writeEnd, bytes.data() + written, static_cast<unsigned>(bytes.size() - written));
                if (count <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(count);
            }
            // The reader sees the end of the input only once the write end is closed; without this
            // the load would wait for more bytes.
            close(writeEnd);
        });
    }
    // The writer is joined before the read end is closed, so it never writes to a pipe without a
    // reader. The join returns only once the rest of the input has been read or fits in the pipe.
    ~PipeInput()
    {
        if (m_writer.joinable()) {
            m_writer.join();
        }
        if (m_read != nullptr) {
            std::fclose(m_read);
        }
    }
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;

    int Load(CPsdImageLoader& loader)
    {
        return m_ok ? loader.LoadStream(m_read) : PSD_ERR_OPEN;
    }

   private:
    bool m_ok = false;
    std::FILE* m_read = nullptr;
    std::thread m_writer;
};

// Lets a test's allocations reach past the suite's small budget.
class BudgetOf {
   public:
    // The destructor sets 0 and does not bring back an earlier value, so two of these should not
    // be nested.
    explicit BudgetOf(std::uint64_t bytes) { SetFileSizedBudgetBytes(bytes); }
    ~BudgetOf() { SetFileSizedBudgetBytes(0); }
    BudgetOf(const BudgetOf&) = delete;
    BudgetOf& operator=(const BudgetOf&) = delete;
};

// Everything about a load that must not depend on the kind of input. An empty Picture stands for a
// load that left no bitmap.
struct LoadResult {
    int status = 0;
    std::uint64_t consumed = 0;
    bool sawEnd = false;
    Picture picture;
};

TEST(ColourData, ALengthFarPastTheEndHoldsOnlyTheBytesThatArrive)
{
    // 62 bytes: the header, a length of 2 GiB - 1, and 32 bytes of data. A
    // budget that allows the whole length, so that nothing but the end of the
    // file limits what is read.
    const BudgetOf budget(std::uint64_t{3} << 30);
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The values run from 200 down to 169 and so never equal 254, the value returned for
        // missing bytes.
        data[i] = static_cast<std::uint8_t>(200 - i);
    }
    Bytes header = HeaderOnly(PsdHeader{3, 4, 4, 8, kRgb});
    header.resize(26);
    const Bytes file = Concat({header, Be32(0x7FFFFFFF), data});
    ASSERT_EQ(file.size(), 62u);
    // The same file with a length that ends one byte past it: the stages
    // after the colour data meet exactly the same input, as they did when
    // the whole length was held.
    const Bytes justPast = Concat({header, Be32(33), data});
    const auto outcome = [](CPsdImageLoader& loader, int status) {
        return LoadResult{status, loader.BytesConsumed(), loader.SawEndOfFile(),
                          loader.m_hBitmap != nullptr ? ReadPicture(loader.m_hBitmap) : Picture()};
    };
    CPsdImageLoader reference;
    const LoadResult expected = outcome(reference, LoadBytes(reference, justPast));
    ASSERT_EQ(reference.m_colourData.held, 32);

    // The reference loader is still alive and its 32 bytes stay charged, so the baseline is taken
    // after its load. Each loader in the loop must give its bytes back when it goes, or the next
    // difference would exceed 32.
    const std::uint64_t bytesBefore = FileSizedBytesInUse();
    for (const char* input : {"file", "memory", "pipe"}) {
        CPsdImageLoader loader;
        int status = 0;
        if (std::string(input) == "file") {
            status = LoadBytes(loader, file);
        } else if (std::string(input) == "memory") {
            status = loader.LoadMemory(file.data(), file.size());
        } else {
            PipeInput pipe(file);
            status = pipe.Load(loader);
        }
        const LoadResult got = outcome(loader, status);
        EXPECT_EQ(got.status, expected.status) << input;
        EXPECT_EQ(got.consumed, expected.consumed) << input;
        EXPECT_EQ(got.sawEnd, expected.sawEnd) << input;
        EXPECT_TRUE(got.picture == expected.picture) << input;
        EXPECT_EQ(loader.m_colourData.length, 0x7FFFFFFF) << input;
        ASSERT_EQ(loader.m_colourData.held, 32) << input;
        EXPECT_EQ(FileSizedBytesInUse() - bytesBefore, 32u) << input;
        EXPECT_EQ(loader.m_colourData.At(0), 200) << input;
        EXPECT_EQ(loader.m_colourData.At(31), 169) << input;
        EXPECT_EQ(loader.m_colourData.At(32), 254) << input;
        // The last index the stated length allows, far beyond the 32 bytes held, must give the
        // fill value without touching the buffer.
        EXPECT_EQ(loader.m_colourData.At(0x7FFFFFFE), 254) << input;
    }
}

TEST(ColourData, ATableLongerThanOneReadChunkArrivesWhole)
{
    // Past the first chunks of the read, cut short a little before its end,
    // through a pipe as through a file.
    Bytes data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The second term shifts each block of 256 bytes against the one before: byte 0 is 0,
        // while byte 256 is 3329 mod 256, which is 1. Without it all blocks would be alike and a
        // misplaced one could go unseen.
        data[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    Bytes file = HeaderOnly(PsdHeader{});
    file.resize(26);
    // The length is one more than the data, so the read has to run into the end of the file, and
    // index 300000 is the single missing byte.
    file = Concat({file, Be32(300001), data});
    for (const bool throughPipe : {false, true}) {
        CPsdImageLoader loader;
        if (throughPipe) {
            PipeInput pipe(file);
            EXPECT_EQ(pipe.Load(loader), PSD_OK);
        } else {
            EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
        }
        EXPECT_EQ(loader.BytesConsumed(), file.size()) << throughPipe;
        EXPECT_TRUE(loader.SawEndOfFile()) << throughPipe;
        ASSERT_EQ(loader.m_colourData.held, 300000) << throughPipe;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), loader.m_colourData.data)) << throughPipe;
        EXPECT_EQ(loader.m_colourData.At(300000), 254) << throughPipe;
    }
}

// The length is stored as read, but no buffer is made and no byte skipped; the resolution of 300
// proves that the resource section was found directly behind it.
TEST(ColourData, ANegativeLengthReadsNothing)
{
    Bytes file = PsdBuilder(PsdHeader{}).Resource(ResolutionBlock(300, 300)).Build();
    file[26] = 0x80;  // the length 80 00 00 00; the resources follow right behind it
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_colourData.length, std::int32_t(0x80000000u));
    EXPECT_EQ(loader.m_colourData.data, nullptr);
    EXPECT_EQ(loader.m_resolution.horizontalRes, 300);
}

// A loader can be used again, and a table left from the first file would otherwise be taken for
// the second one's.
TEST(ColourData, ALaterFileWithoutATableReleasesTheEarlierOne)
{
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, PsdBuilder(PsdHeader{}).ColourData(Bytes(768, 1)).Build()), PSD_OK);
    ASSERT_NE(loader.m_colourData.data, nullptr);
    ASSERT_EQ(LoadBytes(loader, HeaderOnly(PsdHeader{})), PSD_OK);
    EXPECT_EQ(loader.m_colourData.length, 0);
    EXPECT_EQ(loader.m_colourData.data, nullptr);
}

TEST(LayerSection, ItsBytesArePassedOverAndTheImageFollows)
{
    // PatternPlanes takes width before height, while PsdHeader has height first; both describe 3 x
    // 2 pixels here.
    const Planes planes = PatternPlanes(1, 3, 2, 8);
    for (const Bytes& layers : {Bytes(), Bytes(1, 9), Bytes(1001, 0xAB)}) {
        CPsdImageLoader loader;
        const Bytes file = PsdBuilder(PsdHeader{1, 2, 3, 8, 1}).LayerSection(layers).RawImage(planes).Build();
        ASSERT_EQ(LoadBytes(loader, file), PSD_OK) << layers.size();
        EXPECT_TRUE(loader.DrewBitmap()) << layers.size();
        // The pixel at column 2 of row 1 is sample 1 * 3 + 2 = 5, the last of the plane, so image
        // data read from the wrong place would show here.
        EXPECT_EQ(ReadPicture(loader.m_hBitmap).At(2, 1), RGB(planes[0][5], planes[0][5], planes[0][5]));
    }
}

TEST(LayerSection, ALengthPastTheEndReadsToTheEndAndTheLoadGoesOn)
{
    Bytes file = PsdBuilder(PsdHeader{1, 2, 3, 8, 1}).RawImage(PatternPlanes(1, 3, 2, 8)).Build();
    // The layer length (offset 34) claims more than the rest of the file.
    file[34] = 0x00;
    // The length becomes 00 10 00 00, or 1048576 bytes, in a file of 46. The skip uses up the
    // image data as well, so the load succeeds but leaves no bitmap.
    file[35] = 0x10;
    CPsdImageLoader loader;
    EXPECT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_EQ(loader.m_hBitmap, nullptr);
    EXPECT_FALSE(loader.DrewBitmap());
}

}  // namespace
