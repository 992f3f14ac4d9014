// The renderer's fast forms of the CMYK and Lab conversions give exactly the
// integers of the formulas, for every input.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "psd/colour/colour_tables.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_conversions.h"
#include "psd/colour_modes.h"
#include "tests/support/gdi_objects.h"
#include "tests/support/picture.h"

using psdtest::Picture;

namespace {

// RGB() keeps just the low byte of each argument, so a channel outside 0 to 255 would wrap (256 to
// 0, -1 to 255). Clamping first makes such values saturate instead.
int Clamp(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

// Expected colour for one Lab pixel. Callers turn raw samples into integers first, which gives
// lightness 0 to 99 and a and b from -128 to 127.
COLORREF LabByFormula(int lightness, int a, int b)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    ConvertLab(lightness, a, b, red, green, blue);
    return RGB(Clamp(red), Clamp(green), Clamp(blue));
}

PsdHeaderFields Header(std::int16_t mode, std::int16_t channels, std::int32_t width, std::int32_t height,
                       std::int16_t depth)
{
    PsdHeaderFields header;
    header.channels = channels;
    header.width = width;
    header.height = height;
    header.depth = depth;
    header.colourMode = mode;
    return header;
}

// Draws planar samples of the given header through the renderer into a fresh
// bitmap (black until drawn on) and reads it back; whether the renderer drew.
bool DrawInto(const PsdHeaderFields& header, const std::vector<BYTE>& planes, Picture& picture)
{
    // Widened before multiplying, so that the product is formed in 64 bits.
    const std::int64_t pixels = std::int64_t{header.width} * header.height;
    HBITMAP bitmap = psdtest::MakeDibSection(header.width, header.height);
    const ColourTableBlock noTable;
    // 1 or 2 for the depths that are drawn. The depths below 8 in the refusal test give 0 here, so
    // the renderer has to turn them down by the header.
    const std::int64_t sampleBytes = header.depth / 8;
    bool drew = false;
    {
        // The inner block ends the selection before the bitmap is read back and deleted: GDI does
        // not delete a bitmap that is still selected into a device context.
        const psdtest::SelectedBitmap selected(bitmap);
        drew =
            DrawSamples(CPixelStore(selected.Dc()), planes.data(),
                        SampleLayout::Planar(static_cast<std::int64_t>(planes.size()), pixels, sampleBytes),
                        header, noTable);
    }
    // Read back whether or not the renderer drew, so that a caller can check that a refused draw
    // left the bitmap black.
    picture = psdtest::ReadPicture(bitmap);
    DeleteObject(bitmap);
    return drew;
}

// For draws that must succeed. ASSERT_TRUE cannot be used in a function that returns a value, so a
// failed draw is recorded and the picture still returned; callers assert its size before indexing
// it.
Picture Draw(const PsdHeaderFields& header, const std::vector<BYTE>& planes)
{
    Picture picture;
    EXPECT_TRUE(DrawInto(header, planes, picture));
    return picture;
}

}  // namespace

TEST(LabTable, Every8BitSampleTripleDrawsAsTheFormulasGiveIt)
{
    // 4096 x 4096 pixels: pixel i holds the samples (i >> 16, i >> 8 & 255, i & 255).
    const PsdHeaderFields header = Header(kLab, 3, 4096, 4096, 8);
    // 2^24 is both 4096 x 4096 and the number of triples of 8-bit samples, so each triple gets
    // exactly one pixel.
    const std::size_t pixels = std::size_t{1} << 24;
    std::vector<BYTE> planes(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // The casts keep the low byte, which splits the index into its three samples: pixel
        // 0x010203 holds lightness 1, a 2 and b 3, each in its own plane.
        planes[i] = static_cast<BYTE>(i >> 16);
        planes[pixels + i] = static_cast<BYTE>(i >> 8);
        planes[2 * pixels + i] = static_cast<BYTE>(i);
    }
    const Picture picture = Draw(header, planes);
    ASSERT_EQ(picture.pixels.size(), pixels);

    // The renderer's own reading of 8-bit samples, then the formulas.
    const double range = IntPower(2.0f, 8);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        // With a range of 256 the divisor is 2.56, and the cast truncates: sample 255 gives 99.6
        // and so 99, which means 100 is not reached.
        const int lightness = static_cast<int>(static_cast<int>(i >> 16) / (range / 100.0));
        // The divisor is 1 at this depth, so a and b are simply the sample less 128, from -128 to
        // 127, and nothing is lost in the cast.
        const int a = static_cast<int>(static_cast<int>(i >> 8 & 255) / (range * 0.00390625) - 128.0);
        const int b = static_cast<int>(static_cast<int>(i & 255) / (range * 0.00390625) - 128.0);
        // The count goes up only on a mismatch, and all of them are counted, but just the first
        // five are reported; a broken table could otherwise print millions of lines.
        if (picture.pixels[i] != LabByFormula(lightness, a, b) && ++mismatches <= 5) {
            ADD_FAILURE() << "samples " << (i >> 16) << ", " << (i >> 8 & 255) << ", " << (i & 255);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(LabTable, SixteenBitSamplesReachTheSameIntegers)
{
    // Edge values of the truncations and a spread of others, in all three channels.
    std::vector<int> values = {0, 1, 100, 255, 256, 655, 656, 32767, 32768, 32769, 65279, 65280, 65535};
    // Adds 311 values to the 13 above, for a picture of 324 x 324 pixels. The repeated 0 does no
    // harm.
    for (int value = 0; value < 65536; value += 211) {
        values.push_back(value);
    }
    const PsdHeaderFields header = Header(kLab, 3, static_cast<std::int32_t>(values.size()),
                                          static_cast<std::int32_t>(values.size()), 16);
    const std::size_t pixels = values.size() * values.size();
    std::vector<BYTE> planes(6 * pixels);
    // Stores a sample high byte first, as PSD data has it: 656 becomes the bytes 2 and 144.
    const auto put = [&](std::size_t plane, std::size_t i, int value) {
        planes[2 * (plane * pixels + i)] = static_cast<BYTE>(value >> 8);
        planes[2 * (plane * pixels + i) + 1] = static_cast<BYTE>(value);
    };
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t row = i / values.size();
        const std::size_t column = i % values.size();
        // Row and column cover every pair of a and b values. Lightness shifts by one place per
        // row, so each value of it also meets each a and each b once, without a third dimension of
        // pixels.
        put(0, i, values[(row + column) % values.size()]);
        put(1, i, values[row]);
        put(2, i, values[column]);
    }
    const Picture picture = Draw(header, planes);
    ASSERT_EQ(picture.pixels.size(), pixels);
    const double range = IntPower(2.0f, 16);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t row = i / values.size();
        const std::size_t column = i % values.size();
        const int lightness = static_cast<int>(values[(row + column) % values.size()] / (range / 100.0));
        // The cast truncates towards zero, not down. Samples 32513 to 33023 therefore all give 0,
        // and -128 comes from sample 0 alone, as 1 / 256 - 128 already truncates to -127. A shift
        // by 8 bits would differ below the middle.
        const int a = static_cast<int>(values[row] / (range * 0.00390625) - 128.0);
        const int b = static_cast<int>(values[column] / (range * 0.00390625) - 128.0);
        ASSERT_EQ(picture.pixels[i], LabByFormula(lightness, a, b)) << values[row] << ", " << values[column];
    }
}

TEST(LabTable, EverySixteenBitSampleOfEachChannelReachesTheFormulasIntegers)
{
    // One row per channel: that channel takes every sample value along the
    // row while the other two hold a level of their own.
    const int others[3] = {40000, 30000, 50000};
    const PsdHeaderFields header = Header(kLab, 3, 65536, 3, 16);
    const std::size_t pixels = 3 * 65536;
    // The row number names the swept channel. Pixel 65541 is column 5 of row 1, so its samples are
    // 40000, 5 and 50000.
    const auto value = [&](int channel, std::size_t i) {
        return static_cast<int>(i / 65536) == channel ? static_cast<int>(i % 65536) : others[channel];
    };
    std::vector<BYTE> planes(6 * pixels);
    for (int channel = 0; channel < 3; ++channel) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::size_t at = 2 * (static_cast<std::size_t>(channel) * pixels + i);
            planes[at] = static_cast<BYTE>(value(channel, i) >> 8);
            planes[at + 1] = static_cast<BYTE>(value(channel, i));
        }
    }
    const Picture picture = Draw(header, planes);
    ASSERT_EQ(picture.pixels.size(), pixels);
    const double range = IntPower(2.0f, 16);
    for (std::size_t i = 0; i < pixels; ++i) {
        const int lightness = static_cast<int>(value(0, i) / (range / 100.0));
        const int a = static_cast<int>(value(1, i) / (range * 0.00390625) - 128.0);
        const int b = static_cast<int>(value(2, i) / (range * 0.00390625) - 128.0);
        ASSERT_EQ(picture.pixels[i], LabByFormula(lightness, a, b))
            << "channel " << i / 65536 << ", sample " << i % 65536;
    }
}

TEST(EightBitInk, EveryBlackAndColourSampleGivesTheConvertInkChannels)
{
    // 256 x 256 pixels: black is the row, cyan the column, magenta and
    // yellow other orders of the same values; then each drawn as a
    // three-channel multichannel image, without black ink.
    const std::size_t pixels = 256 * 256;
    // Multiplying by 7, an odd number, modulo 256 only reorders the values, so yellow also takes
    // each one once per row. Column 100 gives cyan 100, magenta 155 and yellow 188.
    const auto value = [](int channel, std::size_t i) {
        const int column = static_cast<int>(i & 255);
        return channel == 3   ? static_cast<int>(i >> 8)
               : channel == 0 ? column
               : channel == 1 ? 255 - column
                              : (column * 7) & 255;
    };
    const double range = IntPower(2.0f, 8);
    // Samples are stored inverted: 0 is full ink, and 255 still leaves 1/256. No sample gives
    // exactly 0.0, the black passed for images without a black channel, so that case needs its own
    // pass.
    const auto ink = [range](int sample) { return 1.0 - sample / range; };
    for (const bool hasBlack : {true, false}) {
        const PsdHeaderFields header =
            Header(hasBlack ? kCmyk : kMultichannel, hasBlack ? 4 : 3, 256, 256, 8);
        // Sized by the header's channel count, so in the pass without black the row value is not
        // stored and all rows hold the same 256 colours.
        std::vector<BYTE> planes(static_cast<std::size_t>(header.channels) * pixels);
        for (int channel = 0; channel < header.channels; ++channel) {
            for (std::size_t i = 0; i < pixels; ++i) {
                planes[static_cast<std::size_t>(channel) * pixels + i] = static_cast<BYTE>(value(channel, i));
            }
        }
        const Picture picture = Draw(header, planes);
        ASSERT_EQ(picture.pixels.size(), pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            int red = 0;
            int green = 0;
            int blue = 0;
            ConvertInk(ink(value(0, i)), ink(value(1, i)), ink(value(2, i)),
                       hasBlack ? ink(value(3, i)) : 0.0, red, green, blue);
            ASSERT_EQ(picture.pixels[i], RGB(Clamp(red), Clamp(green), Clamp(blue)))
                << "pixel " << i << (hasBlack ? " (CMYK)" : " (multichannel)");
        }
    }
}

namespace {

// Planar 16-bit samples for `channels` channels of width x height pixels,
// each channel's value at pixel i given by valueOf(channel, i).
template <typename ValueOf>
std::vector<BYTE> SixteenBitPlanes(int channels, std::size_t pixels, ValueOf valueOf)
{
    std::vector<BYTE> planes(2 * static_cast<std::size_t>(channels) * pixels);
    for (int channel = 0; channel < channels; ++channel) {
        for (std::size_t i = 0; i < pixels; ++i) {
            // Must lie within 0 to 65535, as the two casts below drop any higher bits.
            const int value = valueOf(channel, i);
            const std::size_t at = 2 * (static_cast<std::size_t>(channel) * pixels + i);
            planes[at] = static_cast<BYTE>(value >> 8);
            planes[at + 1] = static_cast<BYTE>(value);
        }
    }
    return planes;
}

// Expected colour for one 16-bit ink pixel, with samples inverted over a range of 65536. When
// hasBlack is false the black argument is ignored and no black ink is used.
COLORREF InkByFormula(int cyan, int magenta, int yellow, int black, bool hasBlack)
{
    const double range = IntPower(2.0f, 16);
    int red = 0;
    int green = 0;
    int blue = 0;
    ConvertInk(1.0 - cyan / range, 1.0 - magenta / range, 1.0 - yellow / range,
               hasBlack ? 1.0 - black / range : 0.0, red, green, blue);
    return RGB(Clamp(red), Clamp(green), Clamp(blue));
}

}  // namespace

TEST(SixteenBitInk, EverySampleAgainstEdgeBlacksGivesTheConvertInkChannels)
{
    // Every colour sample value along a row, one row per black value.
    const std::vector<int> blacks = {0, 1, 2, 255, 256, 257, 32767, 32768, 32769, 65279, 65534, 65535};
    const PsdHeaderFields header = Header(kCmyk, 4, 65536, static_cast<std::int32_t>(blacks.size()), 16);
    const std::size_t pixels = 65536 * blacks.size();
    // As in the 8-bit test, the odd factor makes yellow a reordering of all 65536 values. Column
    // 10000 gives magenta 55535 and yellow 4464.
    const auto value = [&](int channel, std::size_t i) {
        const int sample = static_cast<int>(i % 65536);
        return channel == 3   ? blacks[i / 65536]
               : channel == 0 ? sample
               : channel == 1 ? 65535 - sample
                              : (sample * 7) & 65535;
    };
    const Picture picture = Draw(header, SixteenBitPlanes(4, pixels, value));
    ASSERT_EQ(picture.pixels.size(), pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        ASSERT_EQ(picture.pixels[i], InkByFormula(value(0, i), value(1, i), value(2, i), value(3, i), true))
            << "pixel " << i;
    }
}

TEST(SixteenBitInk, ScatteredSamplesWithAndWithoutBlackGiveTheConvertInkChannels)
{
    // A fixed pseudo-random spread over all four samples, drawn as CMYK and
    // as a three-channel multichannel image (no black ink).
    std::uint32_t state = 12345;
    const std::size_t pixels = 512 * 512;
    std::vector<int> samples(4 * pixels);
    for (int& sample : samples) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The sample is taken from the top 16
        // bits because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int>(state >> 16);
    }
    const auto value = [&](int channel, std::size_t i) {
        // The four samples of a pixel lie side by side here; SixteenBitPlanes spreads them into
        // planes. Both passes use the same colours, and the one without black leaves every fourth
        // sample unread.
        return samples[4 * i + static_cast<std::size_t>(channel)];
    };
    for (const bool hasBlack : {true, false}) {
        const PsdHeaderFields header =
            Header(hasBlack ? kCmyk : kMultichannel, hasBlack ? 4 : 3, 512, 512, 16);
        const Picture picture = Draw(header, SixteenBitPlanes(header.channels, pixels, value));
        ASSERT_EQ(picture.pixels.size(), pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            ASSERT_EQ(picture.pixels[i], InkByFormula(value(0, i), value(1, i), value(2, i),
                                                      hasBlack ? value(3, i) : 0, hasBlack))
                << "pixel " << i << (hasBlack ? " (CMYK)" : " (multichannel)");
        }
    }
}

TEST(Renderer, DepthsOtherThan8And16AreNotDrawn)
{
    // The loader refuses them before drawing; the renderer, asked directly,
    // draws nothing rather than scale samples by a range it was not made for.
    const std::int16_t depths[] = {0, 1, 4, 24, 32};
    const std::int16_t modes[] = {kGreyscale, kRgb, kCmyk, kMultichannel, kLab};
    for (const std::int16_t depth : depths) {
        for (const std::int16_t mode : modes) {
            // Four channels of 4 x 4 pixels at 4 bytes each, enough for the deepest case, 32 bits.
            // The smaller depths use the same buffer.
            const std::vector<BYTE> planes(4 * 4 * 4 * 4, 0x80);
            Picture picture;
            // Does not stop the test, so the remaining depths and modes are still tried, whereas
            // the first pixel that is not black ends it.
            EXPECT_FALSE(DrawInto(Header(mode, 4, 4, 4, depth), planes, picture)) << depth << ", " << mode;
            for (const COLORREF pixel : picture.pixels) {
                ASSERT_EQ(pixel, RGB(0, 0, 0)) << depth << ", " << mode;
            }
        }
    }
}
