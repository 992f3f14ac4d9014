// Adjustment layers drawn from their settings: each adjustment over an
// opaque backdrop through a mask that covers the left half of the canvas,
// compared pixel by pixel with the adjustment's arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

Bytes Be16s(std::initializer_list<int> values)
{
    Bytes out;
    for (int value : values) {
        out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return out;
}

Bytes Be32Float(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

// Levels: version 2, then the composite record and one for each channel
// (input black and white, output black and white, gamma x 100).
Bytes LevelsBlock(int inBlack, int inWhite, int outBlack, int outWhite, int gamma100)
{
    Bytes block = Be16s({2, inBlack, inWhite, outBlack, outWhite, gamma100});
    for (int channel = 0; channel < 3; ++channel) {
        const Bytes identity = Be16s({0, 255, 0, 255, 100});
        block.insert(block.end(), identity.begin(), identity.end());
    }
    return block;
}

// Curves, version 1: no lookup table, the composite curve alone, its
// points as (output, input).
Bytes CurvesBlock(const std::vector<std::pair<int, int>>& points)
{
    Bytes block = {0};
    const Bytes head = Be16s({1, 0, 1});  // version, then the 32-bit mask of channels: the composite
    block.insert(block.end(), head.begin(), head.end());
    const Bytes count = Be16s({static_cast<int>(points.size())});
    block.insert(block.end(), count.begin(), count.end());
    for (const auto& [input, output] : points) {
        const Bytes point = Be16s({output, input});
        block.insert(block.end(), point.begin(), point.end());
    }
    return block;
}

Bytes ExposureBlock(float exposure, float offset, float gamma)
{
    Bytes block = Be16s({1});
    for (float value : {exposure, offset, gamma}) {
        const Bytes bytes = Be32Float(value);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    return block;
}

struct AdjustmentCase {
    std::string name;
    std::string key;
    Bytes block;
    std::uint8_t opacity;
    std::function<double(int)> expected;  // of a backdrop sample
};

TEST(AdjustmentLayers, AdjustWhatLiesBelowThroughTheirMasks)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const int half = kCaseWidth / 2;
    const std::vector<AdjustmentCase> cases = {
        {"invert", "nvrt", Bytes(), 255, [](int b) { return 255.0 - b; }},
        {"invert at half opacity", "nvrt", Bytes(), 128,
         [](int b) { return b + (255.0 - 2.0 * b) * 128.0 / 255.0; }},
        {"posterize to 4 levels", "post", Be16s({4, 0}), 255, [](int b) { return (b * 4 / 256) * 85.0; }},
        {"levels", "levl", LevelsBlock(30, 220, 10, 240, 100), 255,
         [](int b) { return 10.0 + 230.0 * std::clamp((b - 30.0) / 190.0, 0.0, 1.0); }},
        // Near black the gamma curve rises at most 4 times as fast as its input.
        {"levels with gamma", "levl", LevelsBlock(0, 255, 0, 255, 200), 255,
         [](int b) { return 255.0 * std::min(std::pow(b / 255.0, 0.5), 4.0 * b / 255.0); }},
        {"curves, a straight falling line", "curv", CurvesBlock({{0, 255}, {255, 0}}), 255,
         [](int b) { return 255.0 - b; }},
        {"exposure of one stop", "expA", ExposureBlock(1.0f, 0.0f, 1.0f), 255,
         [](int b) { return std::min(255.0, b * std::pow(2.0, 1.0 / 2.2)); }},
        // Without the descriptor the current algorithm writes, the legacy one.
        {"legacy brightness and contrast", "brit", Be16s({20, 57, 127, 0}), 255,
         [](int b) { return std::clamp((b + 20 - 127.5) / (1.0 - 0.57) + 127.5, 0.0, 255.0); }},
    };
    const Layer backdrop = Backdrop(3, 8);
    for (const AdjustmentCase& test : cases) {
        Layer adjustment;  // no pixels of its own
        adjustment.opacity = test.opacity;
        adjustment.blocks = {{test.key, test.block}};
        adjustment.hasMask = true;
        adjustment.mask.bottom = kCaseHeight;
        adjustment.mask.right = half;
        adjustment.mask.samples = Bytes(static_cast<std::size_t>(half * kCaseHeight), 255);
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({test.name, rgb, {backdrop, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const int b = backdrop.channels[static_cast<std::size_t>(k)]
                                      .samples[static_cast<std::size_t>(y * kCaseWidth + x)];
                    const double expected = x < half ? test.expected(b) : b;
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.0)
                        << test.name << " at " << x << ", " << y << " of " << b;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The current brightness/contrast algorithm, which its descriptor names, is
// not drawn: the picture is the one without the layer.
TEST(AdjustmentLayers, CurrentBrightnessContrastIsLeftOut)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const std::string descriptor("\0\0\0\tuseLegacybool", 17);
    Bytes current(descriptor.begin(), descriptor.end());
    current.push_back(0);
    Layer adjustment;
    adjustment.blocks = {{"brit", Be16s({20, 57, 127, 0})}, {"CgEd", current}};
    const LoadedPicture ours =
        LoadPicture(WithoutRealComposite({"current", rgb, {Backdrop(3, 8), adjustment}}));
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, {Backdrop(3, 8)}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    EXPECT_EQ(ours.picture, plain.picture);
    // The same descriptor saying to use the legacy algorithm draws it.
    current.back() = 1;
    adjustment.blocks[1].second = current;
    const LoadedPicture legacy =
        LoadPicture(WithoutRealComposite({"legacy", rgb, {Backdrop(3, 8), adjustment}}));
    ASSERT_TRUE(legacy.fromLayers) << legacy.problem;
    EXPECT_FALSE(legacy.picture == plain.picture);
}

}  // namespace

namespace {

// Layers clipped to an adjustment layer show where its mask does: there
// they draw as unclipped layers above it would; elsewhere, not at all.
TEST(AdjustmentLayers, LayersClippedToAnAdjustmentShowThroughItsMask)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const int half = kCaseWidth / 2;
    Layer invert;
    invert.blocks = {{"nvrt", Bytes()}};
    invert.hasMask = true;
    invert.mask.bottom = kCaseHeight;
    invert.mask.right = half;
    invert.mask.samples = Bytes(static_cast<std::size_t>(half * kCaseHeight), 255);
    Layer clipped = Overlay(3, 8, 2);
    clipped.clipped = true;
    Layer unclipped = clipped;
    unclipped.clipped = false;
    const auto picture = [&](std::vector<Layer> layers) {
        const LoadedPicture loaded =
            LoadPicture(WithoutRealComposite({"clipped to an adjustment", rgb, layers}));
        EXPECT_TRUE(loaded.fromLayers) << loaded.problem;
        return loaded.picture;
    };
    const Picture ours = picture({Backdrop(3, 8), invert, clipped});
    const Picture above = picture({Backdrop(3, 8), invert, unclipped});
    const Picture alone = picture({Backdrop(3, 8), invert});
    ASSERT_FALSE(ours.pixels.empty());
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            ASSERT_EQ(ours.At(x, y), (x < half ? above : alone).At(x, y)) << x << ", " << y;
        }
    }
}

}  // namespace

namespace {

// Hue/saturation's master hue turns each colour round the wheel: by 120
// degrees red becomes green, green blue and blue red; at saturation +100
// any colour becomes whole; a grey has no hue to turn.
TEST(AdjustmentLayers, HueSaturationTurnsTheHue)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 5;
    rgb.height = 1;
    // Red, green, blue, a grey and a greyish orange.
    const Layer colours =
        PixelLayer(0, 0, 1, 5, {{255, 0, 0, 128, 200}, {0, 255, 0, 128, 150}, {0, 0, 255, 128, 100}});
    const auto block = [](int hue, int saturation) {
        Bytes data = Be16s({2});
        data.push_back(0);  // not colorize
        data.push_back(0);
        const Bytes settings = Be16s({0, 25, 0, hue, saturation, 0});
        data.insert(data.end(), settings.begin(), settings.end());
        data.resize(data.size() + 6 * 14, 0);  // six ranges that change nothing
        return data;
    };
    struct Turn {
        int hue, saturation;
        COLORREF expected[5];
    };
    const Turn turns[] = {
        {120, 0, {RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 0, 0), RGB(128, 128, 128), RGB(100, 200, 150)}},
        {0, 100, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(128, 128, 128), RGB(255, 150, 45)}},
    };
    for (const Turn& turn : turns) {
        Layer adjustment;
        adjustment.blocks = {{"hue2", block(turn.hue, turn.saturation)}};
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({"hue/saturation", rgb, {colours, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int x = 0; x < 5; ++x) {
            const COLORREF drawn = ours.picture.At(x, 0);
            for (int shift : {0, 8, 16}) {
                EXPECT_LE(std::abs(static_cast<int>((drawn >> shift) & 0xFF) -
                                   static_cast<int>((turn.expected[x] >> shift) & 0xFF)),
                          1)
                    << "hue " << turn.hue << ", saturation " << turn.saturation << ", pixel " << x;
            }
        }
    }
}

// Hue/saturation's ranges, as Photoshop's composites show them, on a dull
// red (100, 60, 60: lightness 80/255, saturation 0.25). Saturation gains
// (1 - setting down, 1 / (1 - setting) up) combine as the master's gain
// times one plus each range's change in gain, summed range by range and
// never below 0, each gain 128 at most; a range's lightness moves the
// colour's own part (the channels above the smallest, or below the
// largest), the master's every channel.
TEST(AdjustmentLayers, HueSaturationRangesCombineAsPhotoshopDoes)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 1;
    rgb.height = 1;
    const Layer dullRed = PixelLayer(0, 0, 1, 1, {{100}, {60}, {60}});
    struct Range {
        int saturation, lightness;
        int hue = 0;
    };
    struct RangeCase {
        const char* name;
        int masterSaturation, masterLightness;
        std::vector<Range> ranges;  // each over the reds, whole from 345 to 15 degrees
        COLORREF expected;
    };
    // With a gain g the saturation is 0.25 g, the channels 80 (1 +- 0.25 g).
    const RangeCase cases[] = {
        {"+73 and +15 add their gains less 1: 3.88", 0, 0, {{73, 0}, {15, 0}}, RGB(158, 2, 2)},
        {"the master's -97 times a range's +93: 0.43", -97, 0, {{93, 0}}, RGB(89, 71, 71)},
        {"+100 gains 128 at most: 0.03 x 128", -97, 0, {{100, 0}}, RGB(157, 3, 3)},
        {"-100 takes all, a second -100 nothing, +49 gives 0.96",
         0,
         0,
         {{-100, 0}, {-100, 0}, {49, 0}},
         RGB(99, 61, 61)},
        {"a range's lightness -59 keeps the smallest channel", 0, 0, {{0, -59}}, RGB(76, 60, 60)},
        {"a range's lightness +50 keeps the largest channel", 0, 0, {{0, 50}}, RGB(100, 80, 80)},
        {"the master's lightness +28 moves every channel", 0, 28, {}, RGB(143, 115, 115)},
        // Ranges may overlap: their turns add, here to -1000 degrees, which
        // is a turn of +80 round the wheel.
        {"turns of overlapping ranges past two turns back wrap round",
         0,
         0,
         {{0, 0, -180}, {0, 0, -180}, {0, 0, -180}, {0, 0, -180}, {0, 0, -180}, {0, 0, -100}},
         RGB(87, 100, 60)},
    };
    for (const RangeCase& test : cases) {
        Bytes data = Be16s({2});
        data.push_back(0);  // not colorize
        data.push_back(0);
        const Bytes settings = Be16s({0, 25, 0, 0, test.masterSaturation, test.masterLightness});
        data.insert(data.end(), settings.begin(), settings.end());
        for (std::size_t i = 0; i < 6; ++i) {
            const Range range = i < test.ranges.size() ? test.ranges[i] : Range{0, 0};
            const Bytes bounds = Be16s({315, 345, 15, 45, range.hue, range.saturation, range.lightness});
            data.insert(data.end(), bounds.begin(), bounds.end());
        }
        Layer adjustment;
        adjustment.blocks = {{"hue2", data}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({test.name, rgb, {dullRed, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        const COLORREF drawn = ours.picture.At(0, 0);
        for (int shift : {0, 8, 16}) {
            EXPECT_LE(std::abs(static_cast<int>((drawn >> shift) & 0xFF) -
                               static_cast<int>((test.expected >> shift) & 0xFF)),
                      1)
                << test.name << ": " << int{GetRValue(drawn)} << ", " << int{GetGValue(drawn)} << ", "
                << int{GetBValue(drawn)};
        }
    }
}

// A gradient map gives each pixel the gradient's colour at its luminance
// (weighted 30/59/11, in whole levels), from its first stop at black to
// its last at white, or the other way round when it is reversed.
TEST(AdjustmentLayers, GradientMapColoursByLuminance)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 5;
    rgb.height = 1;
    const Layer colours =
        PixelLayer(0, 0, 1, 5, {{255, 0, 0, 128, 200}, {0, 255, 0, 128, 150}, {0, 0, 255, 128, 100}});
    const int luminance[5] = {76, 150, 29, 128, 159};
    // Version 1 (classic mix), unnamed; black at 0, orange (255, 128, 0)
    // at 4096, both opaque; no smoothing.
    const auto block = [](bool reversed) {
        Bytes data = Be16s({1});
        data.push_back(reversed ? 1 : 0);
        data.push_back(0);  // not dithered
        const Bytes stops = Be16s({0, 0,                                                  // the name
                                   2,                                                     // colour stops
                                   0, 0, 0, 50, 0, 0, 0, 0, 0, 0,                         // black at 0
                                   0, 4096, 0, 50, 0, 0xFFFF, 0x8080, 0, 0, 0,            // orange at 4096
                                   2, 0, 0, 0, 50, 255, 0, 4096, 0, 50, 255,              // opaque throughout
                                   2, 0, 32, 0});                                         // smoothness 0, stops
        data.insert(data.end(), stops.begin(), stops.end());
        return data;
    };
    for (const bool reversed : {false, true}) {
        Layer adjustment;
        adjustment.blocks = {{"grdm", block(reversed)}};
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({"gradient map", rgb, {colours, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int x = 0; x < 5; ++x) {
            const double t = (reversed ? 255 - luminance[x] : luminance[x]) / 255.0;
            const COLORREF drawn = ours.picture.At(x, 0);
            EXPECT_NEAR(GetRValue(drawn), 255.0 * t, 1.0) << "pixel " << x << (reversed ? ", reversed" : "");
            EXPECT_NEAR(GetGValue(drawn), 128.0 * t, 1.0) << "pixel " << x << (reversed ? ", reversed" : "");
            EXPECT_EQ(GetBValue(drawn), 0) << "pixel " << x << (reversed ? ", reversed" : "");
        }
    }
}

// Selective colour moves each channel against its ink by how far the pixel
// belongs to a range: an orange is mostly red (255 above 124), a grey and
// a green not at all. Absolute shifts apply whatever ink a channel has, and
// black ink adds to each; relative ones scale by the ink there is (red at
// 255 has no cyan to add to).
TEST(AdjustmentLayers, SelectiveColourShiftsTheInksOfARange)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 4;
    rgb.height = 1;
    const Layer colours = PixelLayer(0, 0, 1, 4, {{255, 0, 128, 200}, {124, 255, 128, 100}, {0, 0, 128, 50}});
    // Version 1, the method, then ten records of cyan, magenta, yellow and
    // black in percent (the first unused; the second the reds).
    const auto block = [](bool relative, std::initializer_list<int> reds) {
        Bytes data = Be16s({1, relative ? 0 : 1, 0, 0, 0, 0});
        const Bytes shifts = Be16s(reds);
        data.insert(data.end(), shifts.begin(), shifts.end());
        data.resize(4 + 10 * 8, 0);
        return data;
    };
    struct Shift {
        bool relative;
        Bytes block;
        COLORREF expected[4];
    };
    const Shift shifts[] = {
        {false, block(false, {0x000F, 0xFFF2, 0x0021, 0x0006}),  // +15%, -14%, +33%, +6%
         {RGB(226, 136, 0), RGB(0, 255, 0), RGB(128, 128, 128), RGB(178, 109, 30)}},
        {true, block(true, {0x0032, 0, 0, 0}),  // cyan +50%
         {RGB(255, 124, 0), RGB(0, 255, 0), RGB(128, 128, 128), RGB(189, 100, 50)}},
    };
    for (const Shift& shift : shifts) {
        Layer adjustment;
        adjustment.blocks = {{"selc", shift.block}};
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({"selective colour", rgb, {colours, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int x = 0; x < 4; ++x) {
            const COLORREF drawn = ours.picture.At(x, 0);
            for (int bits : {0, 8, 16}) {
                EXPECT_LE(std::abs(static_cast<int>((drawn >> bits) & 0xFF) -
                                   static_cast<int>((shift.expected[x] >> bits) & 0xFF)),
                          1)
                    << (shift.relative ? "relative" : "absolute") << ", pixel " << x;
            }
        }
    }
}

// The channel mixer sums the inputs by its percentages and adds its
// constant; in monochrome every channel takes the first sum. Black & white
// weighs a pixel's grey, its secondary and its primary colour (with the
// default weights a red gives 40%, a yellow 60%, white stays white).
TEST(AdjustmentLayers, ChannelMixesSumTheChannels)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 4;
    rgb.height = 1;
    const Layer colours = PixelLayer(0, 0, 1, 4, {{255, 255, 128, 200}, {0, 255, 128, 150}, {0, 0, 128, 100}});
    // Version 1, monochrome, then red, green, blue, black and the constant
    // of each output.
    const auto mixer = [](bool monochrome, std::initializer_list<int> records) {
        Bytes data = Be16s({1, monochrome ? 1 : 0});
        const Bytes weights = Be16s(records);
        data.insert(data.end(), weights.begin(), weights.end());
        data.resize(4 + 4 * 10, 0);
        return data;
    };
    DescriptorWriter greys;
    greys.Number("Rd  ", 40).Number("Yllw", 60).Number("Grn ", 40).Number("Cyn ", 60).Number("Bl  ", 20);
    greys.Number("Mgnt", 80).Flag("useTint", false);
    struct Mix {
        const char* name;
        const char* key;
        Bytes block;
        COLORREF expected[4];
    };
    const Mix mixes[] = {
        {"red and blue mixed, green lowered", "mixr",
         mixer(false, {50, 0, 50, 0, 0, 0, 100, 0, 0, -20, 100, 0, 0, 0, 0}),
         {RGB(128, 0, 255), RGB(128, 204, 255), RGB(128, 77, 128), RGB(150, 99, 200)}},
        {"monochrome", "mixr", mixer(true, {30, 60, 10, 0, 0}),
         {RGB(77, 77, 77), RGB(230, 230, 230), RGB(128, 128, 128), RGB(160, 160, 160)}},
        {"black & white", "blwh", FillBlock(greys),
         {RGB(102, 102, 102), RGB(153, 153, 153), RGB(128, 128, 128), RGB(150, 150, 150)}},
    };
    for (const Mix& mix : mixes) {
        Layer adjustment;
        adjustment.blocks = {{mix.key, mix.block}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({mix.name, rgb, {colours, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int x = 0; x < 4; ++x) {
            const COLORREF drawn = ours.picture.At(x, 0);
            for (int bits : {0, 8, 16}) {
                EXPECT_LE(std::abs(static_cast<int>((drawn >> bits) & 0xFF) -
                                   static_cast<int>((mix.expected[x] >> bits) & 0xFF)),
                          1)
                    << mix.name << ", pixel " << x;
            }
        }
    }
}

// The photo filter multiplies its colour in at its density; with
// "preserve luminosity" the pixel then takes its own luminosity back, so
// that a grey comes out warmer but no darker, and white stays white. A Lab
// colour is Photoshop's (D50) Lab.
TEST(AdjustmentLayers, PhotoFilterMultipliesItsColourInAtItsDensity)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 4;
    rgb.height = 1;
    const Layer colours = PixelLayer(0, 0, 1, 4, {{255, 255, 128, 200}, {0, 255, 128, 150}, {0, 0, 128, 100}});
    // Version 2, the colour's space and four components, the density (4
    // bytes, percent), "preserve luminosity".
    const auto filter = [](std::initializer_list<int> colour, int density, bool luminosity) {
        Bytes data = Be16s({2});
        const Bytes components = Be16s(colour);
        data.insert(data.end(), components.begin(), components.end());
        const Bytes percent = Be16s({0, density});
        data.insert(data.end(), percent.begin(), percent.end());
        data.push_back(luminosity ? 1 : 0);
        return data;
    };
    struct Filter {
        const char* name;
        Bytes block;
        COLORREF expected[4];
    };
    const Filter filters[] = {
        {"orange at 50%", filter({0, 65535, 32896, 0, 0}, 50, false),
         {RGB(255, 0, 0), RGB(255, 192, 0), RGB(128, 96, 64), RGB(200, 113, 50)}},
        {"orange at 50%, luminosity kept", filter({0, 65535, 32896, 0, 0}, 50, true),
         {RGB(255, 0, 0), RGB(255, 228, 146), RGB(154, 122, 90), RGB(228, 140, 78)}},
        {"Lab grey at 100%", filter({7, 5000, 0, 0, 0}, 100, false),
         {RGB(119, 0, 0), RGB(119, 119, 0), RGB(60, 60, 60), RGB(93, 70, 47)}},
        // Photoshop's Warming Filter (85), whose dialog shows it as 236 138 0.
        {"Lab orange at 100%", filter({7, 6706, 3200, 12000, 0}, 100, false),
         {RGB(236, 0, 0), RGB(236, 138, 0), RGB(118, 69, 0), RGB(185, 81, 0)}},
    };
    for (const Filter& test : filters) {
        Layer adjustment;
        adjustment.blocks = {{"phfl", test.block}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({test.name, rgb, {colours, adjustment}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int x = 0; x < 4; ++x) {
            const COLORREF drawn = ours.picture.At(x, 0);
            for (int bits : {0, 8, 16}) {
                EXPECT_LE(std::abs(static_cast<int>((drawn >> bits) & 0xFF) -
                                   static_cast<int>((test.expected[x] >> bits) & 0xFF)),
                          1)
                    << test.name << ", pixel " << x;
            }
        }
    }
}

}  // namespace

namespace {

// Threshold in a CMYK document: the luminance of the inks' plain RGB,
// rounded to a whole level, against the threshold; below it, black ink
// alone, at or above it no ink. Stored samples are 255 - ink.
TEST(AdjustmentLayers, ThresholdInCmykGivesBlackInk)
{
    PsdHeader cmyk = Header(kCmyk, 4, 8);
    cmyk.width = 5;
    cmyk.height = 1;
    // No ink; black at 155; black at 127 (its luminance the threshold
    // itself); full cyan (luminance 0.70); full magenta (0.41).
    const Layer colours = PixelLayer(0, 0, 1, 5,
                                     {{255, 255, 255, 0, 255},
                                      {255, 255, 255, 255, 0},
                                      {255, 255, 255, 255, 255},
                                      {255, 100, 128, 255, 255}});
    Layer threshold;
    threshold.blocks = {{"thrs", Be16s({128, 0})}};
    const Layer expected = PixelLayer(0, 0, 1, 5,
                                      {{255, 255, 255, 255, 255},
                                       {255, 255, 255, 255, 255},
                                       {255, 255, 255, 255, 255},
                                       {255, 0, 255, 255, 0}});
    const LoadedPicture ours =
        LoadPicture(WithoutRealComposite({"threshold in CMYK", cmyk, {colours, threshold}}));
    const LoadedPicture drawn = LoadPicture(WithoutRealComposite({"its result", cmyk, {expected}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(drawn.fromLayers) << drawn.problem;
    EXPECT_EQ(ours.picture, drawn.picture);
}

}  // namespace

namespace {

// An 8-bit document is composed in whole levels: what a layer leaves is
// rounded before the adjustment above it reads it, so that a steep curve
// turns it as Photoshop's does. Black at 128 over 100 leaves 49.8, that is
// 50; levels from 49 to 52 make 50 into 85 (49.8 would give 68).
TEST(AdjustmentLayers, AdjustmentsReadWholeLevels)
{
    PsdHeader rgb = Header(kRgb, 3, 8);
    rgb.width = 2;
    rgb.height = 1;
    const Layer ground = PixelLayer(0, 0, 1, 2, {{100, 100}, {100, 100}, {100, 100}});
    const Layer shade = PixelLayer(0, 0, 1, 2, {{0, 0}, {0, 0}, {0, 0}}, {128, 128});
    Layer levels;
    levels.blocks = {{"levl", LevelsBlock(49, 52, 0, 255, 100)}};
    const LoadedPicture ours =
        LoadPicture(WithoutRealComposite({"whole levels", rgb, {ground, shade, levels}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(ours.picture.At(x, 0), RGB(85, 85, 85)) << x;
    }
}

}  // namespace
