// The walk over run-length data and the stretches decoded again from it give
// exactly the buffer DecodePackBits leaves (its bytes, then the fill value
// where it never wrote), for data that is whole, cut in a literal, cut before
// a repeat's value, with runs that cross a channel's end and with no-ops;
// and a stretch past what the decoder reached reads no input at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/positional_read.h"
#include "psd/decode/packbits.h"
#include "psd/decode/packbits_scan.h"
#include "psd/sections/psd_stream.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

constexpr BYTE kFill = 254;

// DecodePackBits' buffer for two channels of `channelBytes` from `input`,
// the fill value where it wrote nothing.
Bytes Sequential(const Bytes& input, std::size_t channelBytes)
{
    Bytes planar(2 * channelBytes, kFill);
    CPsdStream stream(input.data(), input.size());
    DecodePackBits(stream, planar.data(), planar.size(), 2, channelBytes);
    return planar;
}

TEST(PackBitsScan, StretchesAgreeWithTheSequentialDecoder)
{
    constexpr std::size_t kChannelBytes = 12;
    const Bytes literal = {4, 'a', 'b', 'c', 'd', 'e'};
    const Bytes repeat = {0xFB, 'r'};  // six bytes
    const Bytes whole = Concat({literal, repeat, Bytes{128}, literal, Bytes{128, 0xF9, 'x'}, repeat});
    struct Case {
        const char* what;
        Bytes input;
    };
    const Case cases[] = {
        {"whole, a run crossing the first channel's end", whole},
        {"cut in a literal", Bytes(whole.begin(), whole.begin() + 12)},
        {"cut before a repeat's value", Bytes(whole.begin(), whole.begin() + 7)},
        {"cut after a no-op", Bytes(whole.begin(), whole.begin() + 9)},
        {"nothing", Bytes{}},
    };
    for (const Case& c : cases) {
        const Bytes expected = Sequential(c.input, kChannelBytes);
        const CPositionalFile source(c.input.data(), c.input.size());
        std::vector<std::uint64_t> targets;
        for (std::uint64_t at = 0; at < expected.size(); ++at) {
            targets.push_back(at);
        }
        std::vector<PackBitsUnit> units(targets.size());
        BYTE walkWindow[200];
        CPackBitsInput walkInput(source, c.input.size(), walkWindow, sizeof walkWindow);
        PackBitsWalk walk;
        ASSERT_TRUE(WalkPackBits(walkInput, 0, 2, kChannelBytes, targets, units, walk)) << c.what;
        EXPECT_EQ(walk.completed, c.input.size() == whole.size()) << c.what;
        for (std::size_t from = 0; from < expected.size(); ++from) {
            for (std::size_t count = 1; from + count <= expected.size(); count += 5) {
                Bytes stretch(count, 0);
                BYTE window[200];
                CPackBitsInput input(source, c.input.size(), window, sizeof window);
                ASSERT_TRUE(DecodePackBitsStretch(input, units[from], from, count, walk.reached, kFill,
                                                  stretch.data()))
                    << c.what << ", from " << from;
                EXPECT_EQ(stretch, Bytes(expected.begin() + static_cast<std::ptrdiff_t>(from),
                                         expected.begin() + static_cast<std::ptrdiff_t>(from + count)))
                    << c.what << ", from " << from << ", " << count << " bytes";
            }
        }
    }
}

TEST(PackBitsScan, AStretchPastWhatWasReachedIsAllFill)
{
    // No input at all: any read would fail the stretch.
    const CPositionalFile nothing(nullptr, 0);
    BYTE window[200];
    CPackBitsInput input(nothing, 0, window, sizeof window);
    Bytes stretch(5, 0);
    ASSERT_TRUE(DecodePackBitsStretch(input, PackBitsUnit{}, 10, stretch.size(), 10, kFill, stretch.data()));
    EXPECT_EQ(stretch, Bytes(5, kFill));
}

}  // namespace
