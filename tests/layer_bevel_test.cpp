// Bevels and satins drawn from the effects block, on an opaque grey square
// over white: where the light falls on a bevel's slopes, where its shadow
// does, and a satin's bands from its two offset copies of the shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr int kCanvas = 40;
constexpr int kTop = 10;
constexpr int kLeft = 10;
constexpr int kSide = 20;
constexpr int kGrey = 128;

LoadedPicture GreySquareWith(const std::string& name, const DescriptorWriter& effects)
{
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = kCanvas;
    header.height = kCanvas;
    const auto plane = [](int side, int value) {
        return Bytes(static_cast<std::size_t>(side * side), static_cast<std::uint8_t>(value));
    };
    Layer white = PixelLayer(0, 0, kCanvas, kCanvas, std::vector<Bytes>(3, plane(kCanvas, 255)));
    Layer square =
        PixelLayer(kTop, kLeft, kSide, kSide, std::vector<Bytes>(3, plane(kSide, kGrey)), plane(kSide, 255));
    square.blocks = {{"lfx2", EffectsBlock(effects)}};
    return LoadPicture(WithoutRealComposite({name, header, {white, square}}));
}

int Grey(const LoadedPicture& picture, int x, int y)
{
    return GetGValue(picture.picture.At(x, y));
}

DescriptorWriter Rgb(int value)
{
    DescriptorWriter colour;
    colour.Number("Rd  ", value).Number("Grn ", value).Number("Bl  ", value);
    return colour;
}

DescriptorWriter Bevel(const std::string& style, const std::string& direction, double size)
{
    DescriptorWriter bevel;
    bevel.Flag("enab", true)
        .Enum("hglM", "BlnM", "normal")
        .Object("hglC", "RGBC", Rgb(255))
        .Units("hglO", "#Prc", 100.0)
        .Enum("sdwM", "BlnM", "normal")
        .Object("sdwC", "RGBC", Rgb(0))
        .Units("sdwO", "#Prc", 100.0)
        .Enum("bvlT", "bvlT", "SfBL")
        .Enum("bvlS", "BESl", style)
        .Flag("uglg", false)
        .Units("lagl", "#Ang", 90.0)
        .Units("Lald", "#Ang", 30.0)
        .Units("srgR", "#Prc", 100.0)
        .Units("blur", "#Pxl", size)
        .Enum("bvlD", "BESs", direction)
        .Units("Sftn", "#Pxl", 0.0);
    return bevel;
}

// Lit from above, a raised inner bevel lightens the slope along the
// square's top edge and darkens the one along its bottom edge, inside the
// square; sunk (direction down), the two swap. An outer bevel's slopes lie
// outside the square (a highlight on white shows nothing), an emboss's on
// both sides, and a pillow emboss's outer slopes are lit the other way.
// The square's flat middle keeps its colour, and what lies beyond the
// slopes stays white.
TEST(LayerBevels, SlopesFacingTheLightAreLitAndTheOthersShaded)
{
    struct BevelCase {
        std::string name;
        std::string style;
        std::string direction;
        // At two pixels inside the top and bottom edges, then two pixels
        // outside them: L lighter, D darker, = unchanged.
        std::string expected;
    };
    const std::vector<BevelCase> cases = {
        {"inner, up", "InrB", "In  ", "LD=="},    {"inner, down", "InrB", "Out ", "DL=="},
        {"outer, up", "OtrB", "In  ", "==LD"},    {"outer, down", "OtrB", "Out ", "==DL"},
        {"emboss", "Embs", "In  ", "LDLD"},       {"pillow emboss", "PlEb", "In  ", "LDDL"},
    };
    const int middle = kLeft + kSide / 2;
    const int rows[4] = {kTop + 2, kTop + kSide - 3, kTop - 2, kTop + kSide + 1};
    for (const BevelCase& test : cases) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("ebbl", "ebbl", Bevel(test.style, test.direction, 5.0));
        const LoadedPicture ours = GreySquareWith(test.name, effects);
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int i = 0; i < 4; ++i) {
            const int flat = i < 2 ? kGrey : 255;
            const int value = Grey(ours, middle, rows[i]);
            const std::string where = test.name + " at row " + std::to_string(rows[i]);
            if (test.expected[static_cast<std::size_t>(i)] == 'L') {
                EXPECT_GE(value, std::min(255, flat + 40)) << where;
            } else if (test.expected[static_cast<std::size_t>(i)] == 'D') {
                EXPECT_LT(value, flat - 40) << where;
            } else {
                EXPECT_EQ(value, flat) << where;
            }
        }
        EXPECT_EQ(Grey(ours, middle, kTop + kSide / 2), kGrey) << test.name;
        for (int y = 0; y < kCanvas; ++y) {
            if (y < kTop - 10 || y >= kTop + kSide + 10) {
                ASSERT_EQ(Grey(ours, middle, y), 255) << test.name << " at row " << y;
            }
        }
    }
}

// A satin of size 0 and distance 6 along the rows: the shape against
// itself moved 3 pixels left and right differs within 3 pixels of its
// left and right edges, which take the satin's colour; inverted, the
// middle takes it instead. Its top and bottom edges, along the offset,
// make no band, and nothing outside the shape changes.
TEST(LayerBevels, ASatinIsTheShapeAgainstItselfMovedBothWays)
{
    for (const bool inverted : {false, true}) {
        DescriptorWriter satin;
        satin.Flag("enab", true)
            .Enum("Md  ", "BlnM", "normal")
            .Object("Clr ", "RGBC", Rgb(0))
            .Flag("Invr", inverted)
            .Units("Opct", "#Prc", 100.0)
            .Units("lagl", "#Ang", 0.0)
            .Units("Dstn", "#Pxl", 6.0)
            .Units("blur", "#Pxl", 0.0);
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("ChFX", "ChFX", satin);
        const LoadedPicture ours = GreySquareWith(inverted ? "inverted satin" : "satin", effects);
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        for (int y = 0; y < kCanvas; ++y) {
            for (int x = 0; x < kCanvas; ++x) {
                const bool inside = x >= kLeft && x < kLeft + kSide && y >= kTop && y < kTop + kSide;
                const bool band = x < kLeft + 3 || x >= kLeft + kSide - 3;
                const int expected = !inside ? 255 : (band != inverted ? 0 : kGrey);
                ASSERT_EQ(Grey(ours, x, y), expected) << (inverted ? "inverted" : "") << " at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
