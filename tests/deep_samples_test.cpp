// A 16-bit document's samples at their own depth, as a front end asks for
// them: the file's samples exactly, interleaved as PNG holds them, raw and
// run-length, on one thread and several; its transparency after them, the
// white matte taken out at 16 bits where the colours were matted; nothing
// for other depths and modes, for data cut short, or where nobody asked;
// and the drawn picture the same whether asked or not.
#include <gtest/gtest.h>

#include <string>

#include "psd/psd_image_loader.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

// The samples the planes hold, interleaved pixel by pixel.
Bytes Interleaved(const Planes& planes, int width, int height, int channels)
{
    Bytes out;
    for (int i = 0; i < width * height; ++i) {
        for (int c = 0; c < channels; ++c) {
            const Bytes& plane = planes[static_cast<std::size_t>(c)];
            out.push_back(plane[static_cast<std::size_t>(2 * i)]);
            out.push_back(plane[static_cast<std::size_t>(2 * i + 1)]);
        }
    }
    return out;
}

std::uint16_t SampleAt(const DeepSamples& deep, int x, int y, int channel)
{
    const std::size_t at = static_cast<std::size_t>(y) * deep.RowBytes() +
                           2 * static_cast<std::size_t>(x * deep.channels + channel);
    return static_cast<std::uint16_t>(deep.Data()[at] << 8 | deep.Data()[at + 1]);
}

}  // namespace

TEST(DeepSamples, SixteenBitGreyAndRgbComeAsTheFileHoldsThem)
{
    struct Case {
        const char* name;
        std::int16_t mode;
        std::int16_t channels;  // in the file
        int kept;               // colour channels kept
    };
    // An extra channel without any sign of transparency beside the colours
    // of a duotone is not read, nor a spot channel's; 600 rows take several
    // threads' parts.
    const Case cases[] = {
        {"greyscale", 1, 1, 1}, {"duotone", 8, 1, 1}, {"RGB", 3, 3, 3}, {"RGB with a fourth channel", 3, 4, 3}};
    for (const Case& c : cases) {
        for (const bool runLength : {false, true}) {
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(std::string(c.name) + (runLength ? ", run-length" : ", raw") + ", " +
                             std::to_string(threads) + " threads");
                const PsdHeader header{c.channels, 600, 7, 16, c.mode};
                const Planes planes = PatternPlanes(c.channels, header.width, header.height, 16);
                PsdBuilder builder(header);
                if (c.channels == 4) {
                    // A spot channel (display info kind 2): not transparency.
                    Bytes info = Be32(1);
                    info.insert(info.end(), 12, 0);
                    info.push_back(2);
                    builder.Resource(ResourceBlock(1077, info));
                }
                const TempFile file(runLength ? builder.RunLengthImage(planes).Build()
                                              : builder.RawImage(planes).Build());
                CPsdImageLoader plain;
                CPsdImageLoader asking;
                asking.SetThreadCount(threads);
                asking.KeepTransparency(true);
                asking.KeepDeepSamples(true);
                ASSERT_EQ(plain.LoadFile(file.Path().c_str()), PSD_OK);
                ASSERT_EQ(asking.LoadFile(file.Path().c_str()), PSD_OK);
                EXPECT_FALSE(plain.Deep().Present());
                const DeepSamples& deep = asking.Deep();
                ASSERT_TRUE(deep.Present());
                EXPECT_EQ(deep.width, header.width);
                EXPECT_EQ(deep.height, header.height);
                EXPECT_EQ(deep.channels, c.kept);
                EXPECT_TRUE(Bytes(deep.Data(), deep.Data() + deep.Size()) ==
                            Interleaved(planes, header.width, header.height, c.kept));
                // The drawn picture is the viewer's.
                EXPECT_TRUE(ReadPicture(plain.m_hBitmap) == ReadPicture(asking.m_hBitmap));
            }
        }
    }
}

TEST(DeepSamples, OtherDepthsAndModesHaveNone)
{
    const PsdHeader headers[] = {{3, 4, 5, 8, 3}, {1, 4, 5, 8, 1}, {4, 4, 5, 16, 4}, {3, 4, 5, 16, 9}};
    for (const PsdHeader& header : headers) {
        SCOPED_TRACE("mode " + std::to_string(header.colourMode) + " at " + std::to_string(header.depth));
        const TempFile file(PatternFile(header, true));
        CPsdImageLoader loader;
        loader.KeepDeepSamples(true);
        ASSERT_EQ(loader.LoadFile(file.Path().c_str()), PSD_OK);
        EXPECT_TRUE(loader.DrewBitmap());
        EXPECT_FALSE(loader.Deep().Present());
    }
}

TEST(DeepSamples, TransparencyFollowsTheColoursAndTheMatteComesOutAtSixteenBits)
{
    constexpr int kWidth = 9;
    constexpr int kHeight = 2;
    const int colour[3] = {0, 32896, 65535};
    for (const bool matted : {false, true}) {
        SCOPED_TRACE(matted ? "matted" : "not matted");
        // Alpha from 0 at the left to full at the right, in 16-bit steps
        // that 8 bits cannot hold.
        Planes planes(4);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::int64_t a = x * 65535 / (kWidth - 1) - (x == 4 ? 77 : 0);
                for (int c = 0; c < 4; ++c) {
                    const std::int64_t value =
                        c == 3 ? a : matted ? (colour[c] * a + 65535 * (65535 - a) + 32767) / 65535 : colour[c];
                    AppendBe16(planes[static_cast<std::size_t>(c)], static_cast<std::uint32_t>(value));
                }
            }
        }
        // A negative layer count: the fourth channel is the transparency.
        const TempFile file(PsdBuilder({4, kHeight, kWidth, 16, 3})
                                .LayerSection(Concat({Be32(2), Be16(0xFFFF), Be32(0)}))
                                .RunLengthImage(planes)
                                .Build());
        CPsdImageLoader loader;
        loader.KeepTransparency(true);
        loader.KeepDeepSamples(true);
        ASSERT_EQ(loader.LoadFile(file.Path().c_str()), PSD_OK);
        ASSERT_EQ(loader.Transparency().matted, matted);
        const DeepSamples& deep = loader.Deep();
        ASSERT_EQ(deep.channels, 4);
        for (int x = 0; x < kWidth; ++x) {
            const int a = SampleAt(deep, x, 1, 3);
            EXPECT_EQ(a, x * 65535 / (kWidth - 1) - (x == 4 ? 77 : 0)) << x;
            for (int c = 0; c < 3; ++c) {
                const int got = SampleAt(deep, x, 1, c);
                if (!matted) {
                    EXPECT_EQ(got, colour[c]) << x << " " << c;
                } else if (a == 0) {
                    EXPECT_EQ(got, 0) << x << " " << c;
                } else {
                    // Within what one level of the stored sample spreads to.
                    EXPECT_LE(std::abs(got - colour[c]), 65535 / a + 1) << x << " " << c;
                }
            }
        }
    }
}

TEST(DeepSamples, DataCutShortGivesNoneAndTheSameStatusAndPicture)
{
    const PsdHeader header{3, 40, 6, 16, 3};
    for (const bool runLength : {false, true}) {
        const Bytes whole = PatternFile(header, runLength);
        for (const std::size_t lost : {std::size_t{1}, std::size_t{5}, std::size_t{200}}) {
            SCOPED_TRACE(std::string(runLength ? "run-length" : "raw") + ", " + std::to_string(lost) +
                         " bytes short");
            const TempFile file(Bytes(whole.begin(), whole.end() - static_cast<long>(lost)));
            CPsdImageLoader plain;
            CPsdImageLoader asking;
            asking.KeepDeepSamples(true);
            EXPECT_EQ(plain.LoadFile(file.Path().c_str()), asking.LoadFile(file.Path().c_str()));
            EXPECT_FALSE(asking.Deep().Present());
            EXPECT_EQ(plain.DrewBitmap(), asking.DrewBitmap());
            if (plain.DrewBitmap()) {
                EXPECT_TRUE(ReadPicture(plain.m_hBitmap) == ReadPicture(asking.m_hBitmap));
            }
        }
    }
}
