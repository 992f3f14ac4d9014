// The banded decoding gives exactly what the sequential path gives: every
// file is loaded on a loader held to the sequential path and on others that
// run the banded paths, on the calling thread alone and on several threads,
// each after the same earlier file, and they must agree in the status, every
// field, the bytes consumed and the end of file, whether a picture was drawn,
// every pixel, and which bitmap is current. The files are the decoding-paths
// table (every colour mode, depth and channel count, raw and run-length), the
// fixture set, pictures of several bands, rows that end in no-op headers and
// a file ImageMagick wrote, each whole, cut at a spread of offsets, and for
// run-length data with row byte counts that lie; and pictures whose buffers
// the memory budget (16 MB in this suite) refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/thread_count.h"
#include "tests/support/channels_read.h"
#include "tests/support/fixture_set.h"
#include "tests/support/load.h"
#include "tests/support/load_outcome.h"

using namespace psdtest;

namespace {

// The earlier file every load follows: it leaves a bitmap, fields and a
// colour table that the load under test may keep or replace.
const Bytes& EarlierFile()
{
    static const Bytes file = FixtureSet()[0].bytes;
    return file;
}

// A thread count for the loads held to the sequential path.
constexpr int kSequential = 0;

LoadOutcome LoadAfterEarlier(int threads, const TempFile& file)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(threads == kSequential ? 1 : threads);
    loader.ForceSequentialPath(threads == kSequential);
    LoadBytes(loader, EarlierFile());
    // Taken, so that it lives on and no later bitmap can get its handle.
    const HBITMAP earlier = loader.TakeBitmap();
    const int status = loader.LoadFile(file.Path().c_str());
    LoadOutcome outcome = CaptureOutcome(loader, status, earlier);
    DeleteObject(earlier);
    return outcome;
}

// Loads the file on the sequential path, then in bands on one thread and on
// `threads` threads, and compares each with the first; returns whether the
// banded loads took the banded path (both do, or neither).
bool ExpectSameBothWays(const Bytes& bytes, const std::string& what, int threads = 4)
{
    const TempFile file(bytes);
    const LoadOutcome sequential = LoadAfterEarlier(kSequential, file);
    const LoadOutcome oneThread = LoadAfterEarlier(1, file);
    const LoadOutcome banded = LoadAfterEarlier(threads, file);
    EXPECT_FALSE(sequential.inBands) << what;
    EXPECT_EQ(FirstDifference(sequential, oneThread), "") << what << ", one thread";
    EXPECT_EQ(FirstDifference(sequential, banded), "") << what << ", " << threads << " threads";
    EXPECT_EQ(oneThread.inBands, banded.inBands) << what << ", " << threads << " threads";
    return banded.inBands;
}

const std::int16_t kModes[] = {1, 8, 2, 3, 4, 7, 9};

// Where the cut spread falls: from the compression method to the end, about
// sixteen places, and the last two bytes.
std::vector<std::size_t> CutOffsets(const Bytes& file)
{
    const FieldMap fields = MapFields(file);
    std::vector<std::size_t> cuts;
    const std::size_t span = file.size() - fields.method;
    const std::size_t step = span / 16 > 0 ? span / 16 : 1;
    for (std::size_t cut = fields.method; cut < file.size(); cut += step) {
        cuts.push_back(cut);
    }
    cuts.push_back(file.size() - 1);
    cuts.push_back(file.size() - 2);
    return cuts;
}

// Run-length files whose row byte counts lie in the ways a writer gets them
// wrong; each must still load as the sequential path loads it.
std::vector<std::pair<std::string, Bytes>> LyingCounts(const Bytes& file)
{
    const FieldMap fields = MapFields(file);
    const std::size_t counts = fields.method + 2;
    const std::size_t countBytes = (fields.runHeaders.empty() ? counts : fields.runHeaders.front()) - counts;
    std::vector<std::pair<std::string, Bytes>> out;
    if (countBytes < 2) {
        return out;
    }
    const auto count = [&](const Bytes& f, std::size_t row) {
        return static_cast<std::uint32_t>(f[counts + 2 * row] << 8 | f[counts + 2 * row + 1]);
    };
    const auto set = [&](Bytes& f, std::size_t row, std::uint32_t value) {
        f[counts + 2 * row] = static_cast<std::uint8_t>(value >> 8);
        f[counts + 2 * row + 1] = static_cast<std::uint8_t>(value);
    };
    const std::size_t last = countBytes / 2 - 1;  // the last row of the last channel
    Bytes plusOne = file;
    set(plusOne, 0, count(file, 0) + 1);
    out.emplace_back("first count one more", plusOne);
    Bytes minusOne = file;
    set(minusOne, last / 2, count(file, last / 2) - 1);
    out.emplace_back("a middle count one less", minusOne);
    // Two neighbours swapped: the totals still agree, the rows do not.
    for (std::size_t row = 0; row + 1 <= last; ++row) {
        if (count(file, row) != count(file, row + 1)) {
            Bytes swapped = file;
            set(swapped, row, count(file, row + 1));
            set(swapped, row + 1, count(file, row));
            out.emplace_back("two counts swapped", swapped);
            break;
        }
    }
    Bytes zero = file;
    Bytes huge = file;
    for (std::size_t row = 0; row <= last; ++row) {
        set(zero, row, 0);
        set(huge, row, 0xFFFF);
    }
    out.emplace_back("every count zero", zero);
    out.emplace_back("every count 65535", huge);
    return out;
}

// Every way a file is checked: whole, cut, and with lying counts. Counts
// that lie about rows without no-op headers take the sequential path;
// where rows end in no-ops, a count one less may only drop one of them, and
// the file then still agrees.
void ExpectSameForVariants(const Bytes& file, const std::string& what, bool liesFallBack = true)
{
    for (const std::size_t cut : CutOffsets(file)) {
        ExpectSameBothWays(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)),
                           what + ", cut at " + std::to_string(cut));
    }
    if (MapFields(file).runLength) {
        for (const auto& [lie, bytes] : LyingCounts(file)) {
            const bool inBands = ExpectSameBothWays(bytes, what + ", " + lie);
            if (liesFallBack) {
                EXPECT_FALSE(inBands) << what << ", " << lie;
            }
        }
    }
}

TEST(BandedPathsAgree, EveryModeDepthAndChannelCountRawAndRunLength)
{
    for (const std::int16_t mode : kModes) {
        for (const std::int16_t depth : {std::int16_t{8}, std::int16_t{16}}) {
            for (std::int16_t channels = 1; channels <= 5; ++channels) {
                for (const bool runLength : {false, true}) {
                    const std::string what = "mode " + std::to_string(mode) + ", depth " +
                                             std::to_string(depth) + ", " + std::to_string(channels) +
                                             " channels, " + (runLength ? "run-length" : "raw");
                    const Bytes file = PatternFile({channels, 3, 5, depth, mode}, runLength);
                    const bool inBands = ExpectSameBothWays(file, what);
                    // Whole files the renderer draws are the banded path's.
                    if (channels >= ChannelsRead(mode)) {
                        EXPECT_TRUE(inBands) << what;
                    }
                    ExpectSameForVariants(file, what);
                }
            }
        }
    }
}

TEST(BandedPathsAgree, EveryFixture)
{
    for (const Fixture& fixture : FixtureSet()) {
        EXPECT_TRUE(ExpectSameBothWays(fixture.bytes, fixture.name)) << fixture.name;
        ExpectSameForVariants(fixture.bytes, fixture.name);
    }
}

// Pictures of many bands of several rows, on two thread counts, with every
// thread count's band plan cutting the rows differently.
TEST(BandedPathsAgree, PicturesOfManyBands)
{
    for (const std::int16_t mode : kModes) {
        for (const bool runLength : {false, true}) {
            const PsdHeader header{static_cast<std::int16_t>(mode == 4 ? 5 : 4), 97, 61, 8, mode};
            const Bytes file = PatternFile(header, runLength);
            const std::string what = "mode " + std::to_string(mode) + (runLength ? ", run-length" : ", raw");
            for (const int threads : {2, 3, kMaxThreads}) {
                EXPECT_TRUE(ExpectSameBothWays(file, what, threads)) << what << ", " << threads << " threads";
            }
            ExpectSameForVariants(file, what);
        }
    }
}

// Runs that cross the ends of rows, with byte counts that add up: the
// sequential decoder reads such a channel as one stream, the banded one
// must find out and give way.
TEST(BandedPathsAgree, RunsAcrossRowEndsWithCountsThatAddUp)
{
    const PsdHeader header{3, 20, 9, 8, 3};
    const Planes planes = PatternPlanes(3, 9, 20, 8);
    Bytes counts;
    Bytes runs;
    for (const Bytes& plane : planes) {
        const Bytes encoded = PackBits(plane);  // the whole plane as one row
        for (int y = 0; y < 20; ++y) {
            AppendBe16(counts,
                       static_cast<std::uint32_t>(encoded.size() / 20 + (y == 19 ? encoded.size() % 20 : 0)));
        }
        runs.insert(runs.end(), encoded.begin(), encoded.end());
    }
    const Bytes file = PsdBuilder(header).ImageData(Concat({Be16(1), counts, runs})).Build();
    EXPECT_FALSE(ExpectSameBothWays(file, "runs across rows"));
}

// Run-length data whose rows are PackBits-encoded and then edited by `edit`
// (channel, row, encoded bytes), each row's byte count that of its edited
// bytes.
template <typename Edit>
Bytes EditedRunLength(const PsdHeader& header, Edit edit)
{
    const Planes planes = PatternPlanes(header.channels, header.width, header.height, header.depth);
    const std::size_t rowBytes =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.depth / 8);
    Bytes counts;
    Bytes runs;
    for (int channel = 0; channel < header.channels; ++channel) {
        for (int y = 0; y < header.height; ++y) {
            const auto begin = planes[static_cast<std::size_t>(channel)].begin() +
                               static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes);
            const Bytes row(begin, begin + static_cast<std::ptrdiff_t>(rowBytes));
            const Bytes encoded = edit(channel, y, row);
            AppendBe16(counts, static_cast<std::uint32_t>(encoded.size()));
            runs.insert(runs.end(), encoded.begin(), encoded.end());
        }
    }
    return PsdBuilder(header).ImageData(Concat({Be16(1), counts, runs})).Build();
}

// Rows that end in no-op headers (128), as ImageMagick writes every row: the
// sequential decoder reads them as the first units of the next row or
// channel, and never those after the last row of the last channel. Such rows
// take the banded path, rows with any other bytes after their last run do
// not; both agree whole and cut short.
TEST(BandedPathsAgree, RowsEndingInNoOps)
{
    struct Case {
        const char* what;
        int channel;  // the row edited (-1: every one)
        int row;
        Bytes after;  // appended after the row's runs
        bool midRow;  // a no-op between two halves of the row instead
        bool inBands;
    };
    const PsdHeader rgb{3, 6, 9, 8, 3};
    const Case cases[] = {
        {"a no-op ending one row", 1, 2, {128}, false, true},
        {"a no-op ending every row", -1, -1, {128}, false, true},
        {"three no-ops ending a row", 0, 0, {128, 128, 128}, false, true},
        {"no-ops ending a channel's last row", 0, 5, {128, 128}, false, true},
        {"no-ops ending the last row of the last channel", 2, 5, {128, 128}, false, true},
        {"a no-op in the middle of every row", -1, -1, {}, true, true},
        {"a literal after a row's runs", 1, 3, {0, 0x42}, false, false},
        {"a no-op and a repeat after a row's runs", 0, 1, {128, 0xFE, 0x11}, false, false},
        {"a repeat after the last row of the last channel", 2, 5, {0xFE, 0x11}, false, false},
    };
    for (const Case& c : cases) {
        for (const PsdHeader& header : {rgb, PsdHeader{5, 6, 9, 16, 4}}) {
            const std::string what = std::string(c.what) + ", " + std::to_string(header.channels) +
                                     " channels of depth " + std::to_string(header.depth);
            const int lastChannel = header.channels - 1;
            const Bytes file = EditedRunLength(header, [&](int channel, int y, const Bytes& row) {
                // The last channel's rows stand for the rgb table's channel 2.
                const int target = c.channel == 2 ? lastChannel : c.channel;
                const bool edited = c.channel < 0 || (channel == target && y == c.row);
                if (!edited) {
                    return PackBits(row);
                }
                if (c.midRow) {
                    const auto half = row.begin() + static_cast<std::ptrdiff_t>(row.size() / 2);
                    return Concat(
                        {PackBits(Bytes(row.begin(), half)), Bytes{128}, PackBits(Bytes(half, row.end()))});
                }
                return Concat({PackBits(row), c.after});
            });
            EXPECT_EQ(ExpectSameBothWays(file, what), c.inBands) << what;
            for (const int threads : {2, kMaxThreads}) {
                EXPECT_EQ(ExpectSameBothWays(file, what, threads), c.inBands) << what << ", " << threads;
            }
            ExpectSameForVariants(file, what, false);
        }
    }
}

// The no-ops after the last row of the last channel are left unconsumed, as
// the sequential decoder leaves them.
TEST(BandedPathsAgree, NoOpsAfterTheLastRowStayUnconsumed)
{
    const PsdHeader header{3, 4, 7, 8, 3};
    const Bytes file = EditedRunLength(header, [&](int channel, int y, const Bytes& row) {
        return channel == 2 && y == 3 ? Concat({PackBits(row), Bytes{128, 128, 128}}) : PackBits(row);
    });
    CPsdImageLoader loader;
    loader.SetThreadCount(4);
    ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_TRUE(loader.DecodedInBands());
    EXPECT_EQ(loader.BytesConsumed(), file.size() - 3);
    EXPECT_FALSE(loader.SawEndOfFile());
}

// A small file written by ImageMagick (tests/fixtures/README.md), whose every
// row ends in a no-op, takes the banded path and agrees whole and cut short.
TEST(BandedPathsAgree, ImageMagickFileTakesTheBandedPath)
{
    std::ifstream in(std::string(ORVANE_TEST_FIXTURES) + "/imagemagick_rgb_rle.psd", std::ios::binary);
    ASSERT_TRUE(in) << ORVANE_TEST_FIXTURES;
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 544u);
    for (const int threads : {2, 4}) {
        EXPECT_TRUE(ExpectSameBothWays(file, "ImageMagick RGB", threads)) << threads << " threads";
    }
    ExpectSameForVariants(file, "ImageMagick RGB", false);
    CPsdImageLoader loader;
    loader.SetThreadCount(4);
    ASSERT_EQ(LoadBytes(loader, file), PSD_OK);
    EXPECT_TRUE(loader.DrewBitmap());
    EXPECT_TRUE(loader.DecodedInBands());
    // The last row's no-op is the file's last byte, and stays unread.
    EXPECT_EQ(file.back(), 128);
    EXPECT_EQ(loader.BytesConsumed(), file.size() - 1);
}

// A flat picture in run-length data, small as a file and large as a picture.
Bytes FlatRunLength(std::int16_t channels, std::int32_t height, std::int32_t width)
{
    Bytes row;
    for (std::int32_t left = width; left > 0; left -= 128) {
        row.push_back(static_cast<std::uint8_t>(257 - std::min(left, 128)));
        row.push_back(0x5A);
    }
    Bytes counts;
    Bytes runs;
    for (std::int32_t i = 0; i < channels * height; ++i) {
        AppendBe16(counts, static_cast<std::uint32_t>(row.size()));
        runs.insert(runs.end(), row.begin(), row.end());
    }
    return PsdBuilder({channels, height, width, 8, 3}).ImageData(Concat({Be16(1), counts, runs})).Build();
}

// Rows of the drawn planes wider than a band may be are left to the
// sequential path, which draws them as ever.
TEST(BandedPathsAgree, RowsTooWideForABandTakeTheSequentialPath)
{
    EXPECT_FALSE(ExpectSameBothWays(FlatRunLength(3, 2, 700000), "rows of 2.1 MB"));
    EXPECT_TRUE(ExpectSameBothWays(FlatRunLength(3, 2, 690000), "rows of 2.07 MB"));
}

// The budget counts the buffer the sequential path would hold, so that
// the same files fail with the same codes: here a planar buffer the budget
// refuses (PSD_ERR_IMAGE_DATA), one that fits beside no bitmap
// (PSD_ERR_NO_BITMAP), and one that fits with its bitmap and draws; whole,
// and with data that ends early, which the banded paths take without that
// buffer.
TEST(BandedPathsAgree, TheBudgetRefusesTheSameFiles)
{
    struct Case {
        std::int32_t side;
        int status;
    };
    for (const Case& c :
         {Case{2600, PSD_ERR_IMAGE_DATA}, Case{1800, PSD_ERR_NO_BITMAP}, Case{1200, PSD_OK}}) {
        const Bytes whole = FlatRunLength(3, c.side, c.side);
        for (const std::size_t size : {whole.size(), whole.size() / 2, std::size_t{40}}) {
            const std::string what =
                "flat RGB " + std::to_string(c.side) + " square, " + std::to_string(size) + " bytes";
            const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            ExpectSameBothWays(file, what);
            CPsdImageLoader loader;
            loader.SetThreadCount(4);
            EXPECT_EQ(LoadBytes(loader, file), c.status) << what;
            EXPECT_EQ(loader.DecodedInBands(), c.status == PSD_OK) << what;
        }
    }
    // Raw: a picture whose buffer and bitmap do not fit together; cut short,
    // it draws nothing and needs no bitmap, and its buffer fits.
    const PsdHeader header{3, 1600, 2000, 8, 3};
    const Bytes raw = PatternFile(header, false);
    const Bytes rawCut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2));
    ExpectSameBothWays(raw, "raw RGB 2000 x 1600");
    ExpectSameBothWays(rawCut, "raw RGB 2000 x 1600, cut");
    CPsdImageLoader loader;
    loader.SetThreadCount(4);
    EXPECT_EQ(LoadBytes(loader, raw), PSD_ERR_NO_BITMAP);
    EXPECT_EQ(LoadBytes(loader, rawCut), PSD_OK);
    EXPECT_TRUE(loader.DecodedInBands());
    EXPECT_FALSE(loader.DrewBitmap());
    // One whose buffer the budget refuses is refused cut short too.
    const Bytes tooLarge =
        Concat({PsdBuilder({3, 2000, 3000, 8, 3}).ImageData(Be16(0)).Build(), Bytes(64, 7)});
    EXPECT_EQ(LoadBytes(loader, tooLarge), PSD_ERR_IMAGE_DATA);
    ExpectSameBothWays(tooLarge, "raw RGB 3000 x 2000, 64 bytes of data");
}

// Data that ends early: the sequential decoders hold a full-size buffer for
// it, the banded paths take it without one, in every colour mode and depth,
// wherever the data ends (in the row counts, in the runs, in a run, or before
// the last raw low byte), and with row counts that lie.
TEST(BandedPathsAgree, DataThatEndsEarlyTakesTheBandedPath)
{
    for (const std::int16_t mode : kModes) {
        for (const std::int16_t depth : {std::int16_t{8}, std::int16_t{16}}) {
            const PsdHeader header{static_cast<std::int16_t>(mode == 4 ? 5 : 4), 37, 23, depth, mode};
            for (const bool runLength : {false, true}) {
                const Bytes file = PatternFile(header, runLength);
                const std::size_t data = MapFields(file).method + 2;
                for (const std::size_t size : {data, data + 3, (data + file.size()) / 2, file.size() - 3}) {
                    const std::string what = "mode " + std::to_string(mode) + ", depth " +
                                             std::to_string(depth) + (runLength ? ", run-length" : ", raw") +
                                             ", " + std::to_string(size) + " of " +
                                             std::to_string(file.size()) + " bytes";
                    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
                    EXPECT_TRUE(ExpectSameBothWays(cut, what, 3)) << what;
                    if (runLength) {
                        for (const auto& [lie, bytes] : LyingCounts(file)) {
                            const Bytes lyingCut(bytes.begin(),
                                                 bytes.begin() + static_cast<std::ptrdiff_t>(size));
                            ExpectSameBothWays(lyingCut, what + ", " + lie, 3);
                        }
                    }
                }
            }
        }
    }
}

// Short raw data at depths the renderer does not draw (24 and 32 bits, and
// 12, read as bytes) draws nothing either way and takes the banded path; the
// whole files are the sequential path's, which refuses their depth.
TEST(BandedPathsAgree, ShortRawDataAtOtherDepths)
{
    for (const std::int16_t mode : kModes) {
        for (const std::int16_t depth : {std::int16_t{12}, std::int16_t{24}, std::int16_t{32}}) {
            const PsdHeader header{static_cast<std::int16_t>(mode == 4 ? 5 : 4), 9, 7, depth, mode};
            const Bytes file = PatternFile(header, false);
            const std::size_t data = MapFields(file).method + 2;
            const std::string what = "mode " + std::to_string(mode) + ", depth " + std::to_string(depth);
            EXPECT_FALSE(ExpectSameBothWays(file, what + ", whole")) << what;
            for (const std::size_t size : {data, (data + file.size()) / 2}) {
                const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
                EXPECT_TRUE(ExpectSameBothWays(cut, what + ", cut at " + std::to_string(size)))
                    << what << ", cut at " << size;
            }
        }
    }
}

}  // namespace
