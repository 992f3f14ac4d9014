// The table forms of the CMYK and Lab conversions that the renderer draws
// with give exactly the integers of the formulas, for every input.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "psd/colour_conversions.h"
#include "psd/colour_tables.h"
#include "psd/pixel_renderer.h"
#include "tests/support/picture.h"

using psdtest::Picture;

namespace {

int Clamp(int value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

COLORREF LabByFormula(int lightness, int a, int b)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    ConvertLab(lightness, a, b, red, green, blue);
    return RGB(Clamp(red), Clamp(green), Clamp(blue));
}

// Draws planar samples of the given header through the renderer into a fresh
// bitmap and reads it back.
Picture Draw(const PsdHeaderFields& header, const std::vector<BYTE>& planes)
{
    const std::int64_t pixels = std::int64_t{header.width} * header.height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = header.width;
    info.bmiHeader.biHeight = header.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const ColourTableBlock noTable;
    const std::int64_t sampleBytes = header.depth / 8;
    EXPECT_TRUE(
        DrawSamples(dc, planes.data(),
                    SampleLayout::Planar(static_cast<std::int64_t>(planes.size()), pixels, sampleBytes),
                    header, noTable));
    SelectObject(dc, previous);
    DeleteDC(dc);
    Picture picture = psdtest::ReadPicture(bitmap);
    DeleteObject(bitmap);
    return picture;
}

}  // namespace

TEST(LabTable, Every8BitSampleTripleDrawsAsTheFormulasGiveIt)
{
    // 4096 x 4096 pixels: pixel i holds the samples (i >> 16, i >> 8 & 255, i & 255).
    PsdHeaderFields header;
    header.channels = 3;
    header.width = 4096;
    header.height = 4096;
    header.depth = 8;
    header.colourMode = 9;
    const std::size_t pixels = std::size_t{1} << 24;
    std::vector<BYTE> planes(3 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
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
        const int lightness = static_cast<int>(static_cast<int>(i >> 16) / (range / 100.0));
        const int a = static_cast<int>(static_cast<int>(i >> 8 & 255) / (range * 0.00390625) - 128.0);
        const int b = static_cast<int>(static_cast<int>(i & 255) / (range * 0.00390625) - 128.0);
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
    for (int value = 0; value < 65536; value += 211) {
        values.push_back(value);
    }
    PsdHeaderFields header;
    header.channels = 3;
    header.width = static_cast<std::int32_t>(values.size());
    header.height = static_cast<std::int32_t>(values.size());
    header.depth = 16;
    header.colourMode = 9;
    const std::size_t pixels = values.size() * values.size();
    std::vector<BYTE> planes(6 * pixels);
    const auto put = [&](std::size_t plane, std::size_t i, int value) {
        planes[2 * (plane * pixels + i)] = static_cast<BYTE>(value >> 8);
        planes[2 * (plane * pixels + i) + 1] = static_cast<BYTE>(value);
    };
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t row = i / values.size();
        const std::size_t column = i % values.size();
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
        const int a = static_cast<int>(values[row] / (range * 0.00390625) - 128.0);
        const int b = static_cast<int>(values[column] / (range * 0.00390625) - 128.0);
        ASSERT_EQ(picture.pixels[i], LabByFormula(lightness, a, b)) << values[row] << ", " << values[column];
    }
}

TEST(InkTable8, EveryPairOfSamplesGivesTheConvertInkChannel)
{
    const CInkTable8& table = InkTable8();
    const double range = IntPower(2.0f, 8);
    for (int black = 0; black < 256; ++black) {
        for (int sample = 0; sample < 256; ++sample) {
            int red = 0;
            int green = 0;
            int blue = 0;
            ConvertInk(1.0 - sample / range, 0.0, 1.0 - sample / range, 1.0 - black / range, red, green,
                       blue);
            ASSERT_EQ(table.Row(black)[sample], Clamp(red)) << black << ", " << sample;
            ASSERT_EQ(table.Row(black)[sample], Clamp(blue));
        }
    }
    for (int sample = 0; sample < 256; ++sample) {
        int red = 0;
        int green = 0;
        int blue = 0;
        ConvertInk(1.0 - sample / range, 0.0, 0.0, 0.0, red, green, blue);
        ASSERT_EQ(table.NoBlackRow()[sample], Clamp(red)) << sample;
    }
}
