// A load from a file's bytes in memory, from the file already open (as
// standard input redirected from it), or from its bytes while they are still
// arriving (as standard input from a pipe, here in small pieces with pauses,
// so that the load waits for them at every kind of read) gives exactly what
// LoadFile gives for a file of those bytes, on one thread and on several:
// the status, every field, the bytes consumed and the end of file, whether a
// picture was drawn, every pixel and which bitmap is current. The files are
// the fixture set, pictures of many bands in raw and run-length data, each
// whole and cut short.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/arriving_bytes.h"

#include "tests/support/fixture_set.h"
#include "tests/support/load.h"
#include "tests/support/load_outcome.h"

using namespace psdtest;

namespace {

enum class Input { File, Memory, OpenFile, Arriving };

// Bytes delivered by a thread of their own into `into`, `piece` at a time,
// with a pause every few pieces; `failAt` ends the input there as a failed
// read does.
class CSlowFeed {
   public:
    CSlowFeed(const Bytes& bytes, std::size_t piece, std::size_t failAt = SIZE_MAX)
        : m_into(std::max<std::size_t>(bytes.size(), 1)), m_arriving(m_into.data())
    {
        m_thread = std::thread([this, &bytes, piece, failAt] {
            std::size_t at = 0;
            for (int pieces = 1; at < bytes.size() && at < failAt; ++pieces) {
                const std::size_t step = std::min({piece, bytes.size() - at, failAt - at});
                std::memcpy(m_into.data() + at, bytes.data() + at, step);
                at += step;
                m_arriving.Arrived(at);
                if (pieces % 8 == 0) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            m_arriving.End(at < bytes.size());
        });
    }
    ~CSlowFeed() { m_thread.join(); }
    const CArrivingBytes& Arriving() const { return m_arriving; }

   private:
    Bytes m_into;
    CArrivingBytes m_arriving;
    std::thread m_thread;
};

LoadOutcome LoadAfterEarlier(Input input, int threads, const Bytes& bytes)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(threads);
    LoadBytes(loader, FixtureSet()[0].bytes);
    const HBITMAP earlier = loader.TakeBitmap();
    int status = 0;
    if (input == Input::File) {
        const TempFile file(bytes);
        status = loader.LoadFile(file.Path().c_str());
    } else if (input == Input::OpenFile) {
        const TempFile file(bytes);
        std::FILE* open = std::fopen(file.Path().c_str(), "rb");
        EXPECT_NE(open, nullptr);
        status = open != nullptr ? loader.LoadOpenFile(open) : PSD_ERR_OPEN;
        if (open != nullptr) {
            std::fclose(open);
        }
    } else if (input == Input::Arriving) {
        const CSlowFeed feed(bytes, 509);
        status = loader.LoadArriving(feed.Arriving());
    } else {
        status = loader.LoadMemory(bytes.data(), bytes.size());
    }
    LoadOutcome outcome = CaptureOutcome(loader, status, earlier);
    DeleteObject(earlier);
    return outcome;
}

// Compares the two inputs at both thread counts; returns whether the
// threaded memory load took the banded path.
bool ExpectSameFromMemory(const Bytes& bytes, const std::string& what)
{
    bool inBands = false;
    for (const int threads : {1, 4}) {
        const LoadOutcome fromFile = LoadAfterEarlier(Input::File, threads, bytes);
        const LoadOutcome fromMemory = LoadAfterEarlier(Input::Memory, threads, bytes);
        EXPECT_EQ(FirstDifference(fromFile, fromMemory), "") << what << " on " << threads << " threads";
        EXPECT_EQ(fromFile.inBands, fromMemory.inBands) << what << " on " << threads << " threads";
        const LoadOutcome fromOpenFile = LoadAfterEarlier(Input::OpenFile, threads, bytes);
        EXPECT_EQ(FirstDifference(fromFile, fromOpenFile), "") << what << " open, on " << threads << " threads";
        EXPECT_EQ(fromFile.inBands, fromOpenFile.inBands) << what << " open, on " << threads << " threads";
        const LoadOutcome fromArriving = LoadAfterEarlier(Input::Arriving, threads, bytes);
        EXPECT_EQ(FirstDifference(fromFile, fromArriving), "") << what << " arriving, on " << threads << " threads";
        EXPECT_EQ(fromFile.inBands, fromArriving.inBands) << what << " arriving, on " << threads << " threads";
        inBands = inBands || fromMemory.inBands;
    }
    return inBands;
}

Bytes ManyBands(std::int16_t mode, std::int16_t channels, std::int16_t depth, bool runLength)
{
    PsdHeader header;
    header.channels = channels;
    header.width = 300;
    header.height = 64;
    header.depth = depth;
    header.colourMode = mode;
    return PatternFile(header, runLength);
}

}  // namespace

TEST(MemoryInput, FixturesLoadAsTheirFilesDo)
{
    for (const Fixture& fixture : FixtureSet()) {
        ExpectSameFromMemory(fixture.bytes, fixture.name);
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{3}, fixture.fields.method, fixture.bytes.size() - 1}) {
            if (cut <= fixture.bytes.size()) {
                const Bytes shorter(fixture.bytes.begin(), fixture.bytes.begin() + static_cast<long>(cut));
                ExpectSameFromMemory(shorter, fixture.name + " cut at " + std::to_string(cut));
            }
        }
    }
}

TEST(MemoryInput, PicturesOfManyBandsTakeTheBandedPathFromMemory)
{
    struct Case {
        const char* name;
        std::int16_t mode, channels, depth;
        bool runLength;
    };
    const Case cases[] = {
        {"RGB raw", 3, 3, 8, false},        {"RGB run-length", 3, 3, 8, true},
        {"CMYK run-length", 4, 4, 8, true}, {"grey 16-bit raw", 1, 1, 16, false},
        {"Lab run-length", 9, 3, 8, true},
    };
    for (const Case& c : cases) {
        const Bytes file = ManyBands(c.mode, c.channels, c.depth, c.runLength);
        EXPECT_TRUE(ExpectSameFromMemory(file, c.name)) << c.name << " never took the banded path";
        for (const std::size_t cut : {file.size() / 2, file.size() - 1}) {
            ExpectSameFromMemory(Bytes(file.begin(), file.begin() + static_cast<long>(cut)),
                                 std::string(c.name) + " cut at " + std::to_string(cut));
        }
    }
}

// A read that fails part way ends the load's waits: the load returns, as
// the load of the bytes that came returns.
TEST(MemoryInput, AnInputThatFailsPartWayEndsTheLoad)
{
    for (const bool runLength : {false, true}) {
        const Bytes file = ManyBands(3, 3, 8, runLength);
        for (const std::size_t failAt : {std::size_t{0}, std::size_t{40}, file.size() / 2}) {
            CPsdImageLoader arriving;
            arriving.SetThreadCount(4);
            const CSlowFeed feed(file, 509, failAt);
            const int status = arriving.LoadArriving(feed.Arriving());
            EXPECT_TRUE(feed.Arriving().Failed());
            CPsdImageLoader whole;
            whole.SetThreadCount(4);
            EXPECT_EQ(status, whole.LoadMemory(file.data(), failAt)) << failAt;
            EXPECT_EQ(arriving.BytesConsumed(), whole.BytesConsumed()) << failAt;
            EXPECT_EQ(arriving.DrewBitmap(), whole.DrewBitmap()) << failAt;
        }
    }
}

TEST(MemoryInput, NoBytesAtAllIsAHeaderError)
{
    CPsdImageLoader loader;
    EXPECT_EQ(loader.LoadMemory(nullptr, 0), PSD_ERR_HEADER);
    EXPECT_EQ(loader.BytesConsumed(), 0u);
    EXPECT_TRUE(loader.SawEndOfFile());
    EXPECT_FALSE(loader.DrewBitmap());
}
