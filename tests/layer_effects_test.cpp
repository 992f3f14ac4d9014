// Layer effects drawn from their effects block: a colour overlay on a
// partly transparent layer over an opaque backdrop, compared pixel by pixel
// with the arithmetic Photoshop's composites fit (the layer's pixels at
// their fill opacity over the backdrop, the overlay's colour over that in
// its mode at its opacity, both over the layer's shape, the whole faded in
// by the layer's opacity).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "psd/colour_modes.h"
#include "tests/support/effects_blocks.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

const Bytes& ChannelOf(const Layer& layer, int id)
{
    for (const LayerChannel& channel : layer.channels) {
        if (channel.id == id) {
            return channel.samples;
        }
    }
    ADD_FAILURE() << "no channel " << id;
    static const Bytes none;
    return none;
}

struct OverlayCase {
    std::string name;
    std::string mode;  // the overlay's, as the descriptor names it
    double opacityPercent;
    int fill;  // the layer's fill opacity, 0..255
    std::uint8_t opacity;
    // Interior effects blended as a group ('infx'): the overlay blends
    // with the layer's pixels, and the result draws at the fill opacity.
    bool interior = false;
};

TEST(LayerEffects, ColourOverlayCoversTheLayersShape)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const int colour[3] = {200, 40, 90};
    const std::vector<OverlayCase> cases = {
        {"normal at full opacity", "normal", 100.0, 255, 255},
        {"multiply at 60%", "multiply", 60.0, 255, 255},
        {"over a fill opacity of 0", "normal", 100.0, 0, 255},
        {"at half opacity over half fill, the layer at 200", "normal", 50.0, 128, 200},
        {"multiply by its four-character code", "Mltp", 100.0, 255, 128},
        {"interior effects as a group, half fill", "normal", 100.0, 128, 255, true},
        {"interior effects as a group, multiply at 70%", "multiply", 70.0, 100, 200, true},
    };
    const Layer backdrop = Backdrop(3, 8);
    for (const OverlayCase& test : cases) {
        Layer layer = Overlay(3, 8);
        layer.opacity = test.opacity;
        layer.fillOpacity = test.fill;
        DescriptorWriter effects;
        effects.Units("Scl ", "#Prc", 100.0)
            .Flag("masterFXSwitch", true)
            .Object("SoFi", "SoFi",
                    ColourOverlay(colour[0], colour[1], colour[2], test.mode, test.opacityPercent));
        layer.blocks = {{"lfx2", EffectsBlock(effects)}};
        if (test.interior) {
            layer.blocks.push_back({"infx", Bytes{1, 0, 0, 0}});
        }
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({test.name, rgb, {backdrop, layer}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        const bool multiply = test.mode != "normal";
        const double fill = test.fill / 255.0;
        const double overlay = test.opacityPercent / 100.0;
        const double fade = test.opacity / 255.0;
        const int width = layer.right - layer.left;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const bool inside = x >= layer.left && x < layer.right && y >= layer.top && y < layer.bottom;
                const std::size_t at =
                    inside ? static_cast<std::size_t>((y - layer.top) * width + x - layer.left) : 0;
                const double shape = inside ? ChannelOf(layer, -1)[at] / 255.0 : 0.0;
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const double b = backdrop.channels[static_cast<std::size_t>(k)]
                                         .samples[static_cast<std::size_t>(y * kCaseWidth + x)] /
                                     255.0;
                    const double c = inside ? ChannelOf(layer, k)[at] / 255.0 : 0.0;
                    const double o = colour[k] / 255.0;
                    double expected = 0.0;
                    if (test.interior) {
                        const double interior = c + ((multiply ? c * o : o) - c) * overlay;
                        expected = 255.0 * (b + (interior - b) * shape * fill * fade);
                    } else {
                        const double withLayer = b + (c - b) * shape * fill;
                        const double blended = multiply ? withLayer * o : o;
                        const double withOverlay = withLayer + (blended - withLayer) * shape * overlay;
                        expected = 255.0 * (b + (withOverlay - b) * fade);
                    }
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.0)
                        << test.name << " at " << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// A layer with a colour overlay draws the same as the base of layers
// clipped to it (here one hidden clipped layer) as alone.
TEST(LayerEffects, AClippingBaseDrawsItsOverlay)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    for (const int fill : {255, 90}) {
        Layer layer = Overlay(3, 8);
        layer.opacity = 180;
        layer.fillOpacity = fill;
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true)
            .Object("SoFi", "SoFi", ColourOverlay(30, 220, 140, "normal", 80.0));
        layer.blocks = {{"lfx2", EffectsBlock(effects)}};
        const std::vector<Layer> alone = {Backdrop(3, 8), layer};
        std::vector<Layer> based = alone;
        Layer clipped = Overlay(3, 8, 5);
        clipped.clipped = true;
        clipped.hidden = true;
        based.push_back(clipped);
        const LoadedPicture one = LoadPicture(WithoutRealComposite({"alone", rgb, alone}));
        const LoadedPicture two = LoadPicture(WithoutRealComposite({"a clipping base", rgb, based}));
        ASSERT_TRUE(one.fromLayers && two.fromLayers) << one.problem << two.problem;
        const LoadedPicture plain =
            LoadPicture(WithoutRealComposite({"plain", rgb, {Backdrop(3, 8), Overlay(3, 8)}}));
        EXPECT_FALSE(one.picture == plain.picture) << "the overlay is drawn";
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const COLORREF a = one.picture.At(x, y);
                const COLORREF b = two.picture.At(x, y);
                ASSERT_LE(std::abs(GetRValue(a) - GetRValue(b)), 1) << x << ", " << y << " at fill " << fill;
                ASSERT_LE(std::abs(GetGValue(a) - GetGValue(b)), 1) << x << ", " << y << " at fill " << fill;
                ASSERT_LE(std::abs(GetBValue(a) - GetBValue(b)), 1) << x << ", " << y << " at fill " << fill;
            }
        }
    }
}

// A clipping base's overlay, where its interior effects are not blended as
// a group, lies over the layers clipped to it as well as over its own
// pixels (Photoshop's composites show a base's gradient overlay tinting
// the shapes clipped to it); blended as a group, it stays beneath them. An
// opaque base rectangle with an opaque layer clipped over the canvas: within
// the rectangle, the clipped layer's colour with the overlay over it or not.
TEST(LayerEffects, AClippingBasesOverlayLiesOverItsClippedLayers)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const int colour[3] = {30, 220, 140};
    struct BaseCase {
        const char* name;
        const char* mode;
        bool interior;
    };
    for (const BaseCase& test : {BaseCase{"normal", "normal", false}, BaseCase{"multiply", "multiply", false},
                                 BaseCase{"interior effects as a group", "normal", true}}) {
        Layer base = PixelLayer(4, 5, 10, 14, ColourPlanes(3, 14, 10, 8, 6));
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true)
            .Object("SoFi", "SoFi", ColourOverlay(colour[0], colour[1], colour[2], test.mode, 60.0));
        base.blocks = {{"lfx2", EffectsBlock(effects)}};
        if (test.interior) {
            base.blocks.push_back({"infx", Bytes{1, 0, 0, 0}});
        }
        Layer clipped =
            PixelLayer(0, 0, kCaseHeight, kCaseWidth, ColourPlanes(3, kCaseWidth, kCaseHeight, 8, 2));
        clipped.clipped = true;
        const Layer backdrop = Backdrop(3, 8);
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({test.name, rgb, {backdrop, base, clipped}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const bool inside = x >= 5 && x < 19 && y >= 4 && y < 14;
                const std::size_t at = static_cast<std::size_t>(y * kCaseWidth + x);
                const COLORREF pixel = ours.picture.At(x, y);
                const int drawn[3] = {GetRValue(pixel), GetGValue(pixel), GetBValue(pixel)};
                for (int k = 0; k < 3; ++k) {
                    const Layer& shown = inside ? clipped : backdrop;
                    const double c = shown.channels[static_cast<std::size_t>(k)].samples[at] / 255.0;
                    const double o = colour[k] / 255.0;
                    const double over = std::string(test.mode) == "multiply" ? c * o : o;
                    const double expected = 255.0 * (inside && !test.interior ? c + (over - c) * 0.6 : c);
                    ASSERT_LE(std::fabs(drawn[k] - expected), 1.0)
                        << test.name << " at " << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// An overlay switched off, alone or with every effect, leaves the layer as
// its pixels draw it.
TEST(LayerEffects, OverlaysSwitchedOffAreNotDrawn)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const LoadedPicture plain = LoadPicture(WithoutRealComposite({"plain", rgb, TwoLayers()}));
    ASSERT_TRUE(plain.fromLayers) << plain.problem;
    DescriptorWriter disabled;
    disabled.Flag("masterFXSwitch", true)
        .Object("SoFi", "SoFi", ColourOverlay(0, 255, 0, "normal", 100.0, false));
    DescriptorWriter masterOff;
    masterOff.Flag("masterFXSwitch", false).Object("SoFi", "SoFi", ColourOverlay(0, 255, 0, "normal", 100.0));
    for (const DescriptorWriter* effects : {&disabled, &masterOff}) {
        std::vector<Layer> layers = TwoLayers();
        layers[1].blocks = {{"lfx2", EffectsBlock(*effects)}};
        const LoadedPicture ours = LoadPicture(WithoutRealComposite({"switched off", rgb, layers}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        EXPECT_EQ(ours.picture, plain.picture) << (effects == &disabled ? "overlay off" : "effects off");
    }
}

}  // namespace

namespace {

// A solid colour fill saved without pixels (an empty rectangle, as
// Photoshop saves a colour fill layer) draws its colour over the canvas
// through its mask: the same picture as a layer of pixels of that colour.
TEST(FillLayers, SolidColourFillsWithoutPixelsDrawTheirColour)
{
    struct FillCase {
        std::string name;
        int mode;
        int channels;
        std::string colourClass;
        std::vector<std::pair<std::string, double>> colour;  // as the descriptor holds it
        std::vector<int> samples;                            // as the file stores the colour
    };
    const std::vector<FillCase> cases = {
        {"RGB", kRgb, 3, "RGBC", {{"Rd  ", 250.0}, {"Grn ", 120.0}, {"Bl  ", 10.0}}, {250, 120, 10}},
        {"greyscale, 20% ink", kGreyscale, 1, "Grsc", {{"Gry ", 20.0}}, {204}},
        {"CMYK",
         kCmyk,
         4,
         "CMYC",
         {{"Cyn ", 20.0}, {"Mgnt", 60.0}, {"Ylw ", 100.0}, {"Blck", 0.0}},
         {204, 102, 0, 255}},
    };
    const int half = kCaseWidth / 2;
    for (const FillCase& test : cases) {
        const PsdHeader header = Header(test.mode, test.channels, 8);
        const int planes = test.mode == kCmyk ? 4 : (test.mode == kRgb ? 3 : 1);
        LayerMask mask;
        mask.bottom = kCaseHeight;
        mask.right = half;
        mask.samples = PlaneOf(half, kCaseHeight, 8, [](int x, int y) { return 255 - x * 9 - y * 3; });
        DescriptorWriter colour;
        for (const auto& [key, value] : test.colour) {
            colour.Number(key, value);
        }
        DescriptorWriter fill;
        fill.Object("Clr ", test.colourClass, colour);
        Bytes block = {0, 0, 0, 16};
        const Bytes descriptor = fill.Descriptor("null");
        block.insert(block.end(), descriptor.begin(), descriptor.end());
        Layer fillLayer;  // no pixels: an empty rectangle
        fillLayer.opacity = 200;
        fillLayer.blocks = {{"SoCo", block}};
        fillLayer.hasMask = true;
        fillLayer.mask = mask;
        std::vector<Bytes> solid;
        for (int k = 0; k < planes; ++k) {
            solid.push_back(Bytes(static_cast<std::size_t>(kCaseWidth * kCaseHeight),
                                  static_cast<std::uint8_t>(test.samples[static_cast<std::size_t>(k)])));
        }
        Layer pixels = PixelLayer(0, 0, kCaseHeight, kCaseWidth, solid);
        pixels.opacity = 200;
        pixels.hasMask = true;
        pixels.mask = mask;
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({test.name, header, {Backdrop(planes, 8), fillLayer}}));
        const LoadedPicture expected =
            LoadPicture(WithoutRealComposite({test.name, header, {Backdrop(planes, 8), pixels}}));
        ASSERT_TRUE(ours.fromLayers && expected.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                ASSERT_EQ(ours.picture.At(x, y), expected.picture.At(x, y))
                    << test.name << " at " << x << ", " << y;
            }
        }
        const LoadedPicture backdrop =
            LoadPicture(WithoutRealComposite({test.name, header, {Backdrop(planes, 8)}}));
        EXPECT_FALSE(ours.picture == backdrop.picture) << test.name << ": the fill is drawn";
    }
}

}  // namespace

namespace {

// A square of one opaque colour on a white backdrop, for the shaped effects.
constexpr int kSquareTop = 6;
constexpr int kSquareLeft = 10;
constexpr int kSquareSize = 6;

std::vector<Layer> SquareOnWhite(const Bytes& effectsBlock, int fillOpacity = -1)
{
    Layer white =
        PixelLayer(0, 0, kCaseHeight, kCaseWidth,
                   std::vector<Bytes>(3, Bytes(static_cast<std::size_t>(kCaseWidth * kCaseHeight), 255)));
    const Bytes red(static_cast<std::size_t>(kSquareSize * kSquareSize), 200);
    const Bytes none(red.size(), 0);
    Layer square = PixelLayer(kSquareTop, kSquareLeft, kSquareSize, kSquareSize, {red, none, none},
                              Bytes(red.size(), 255));
    square.blocks = {{"lfx2", effectsBlock}};
    square.fillOpacity = fillOpacity;
    return {white, square};
}

bool InSquare(int x, int y, int dx = 0, int dy = 0)
{
    return x - dx >= kSquareLeft && x - dx < kSquareLeft + kSquareSize && y - dy >= kSquareTop &&
           y - dy < kSquareTop + kSquareSize;
}

DescriptorWriter Shadow(double angle, bool globalAngle, double distance, double size, bool knockedOut)
{
    ShadowSettings shadow;
    shadow.globalAngle = globalAngle;
    shadow.angle = angle;
    shadow.distance = distance;
    shadow.spreadUnit = "#Pxl";
    shadow.size = size;
    shadow.knockedOut = knockedOut;
    return DropShadow(shadow);
}

// A hard drop shadow (size 0) is the shape moved away from the light by
// its distance: below for light from above (90 degrees), to the right for
// light from the left (180), along the document's light (30 degrees where
// the file gives none) when it follows the global angle. The layer's shape
// hides it, so that a layer at fill opacity 0 shows the shadow only
// outside its shape, unless the layer does not knock it out.
TEST(LayerEffects, ADropShadowFallsAwayFromTheLight)
{
    struct ShadowCase {
        std::string name;
        double angle;
        bool global;
        int dx, dy;
        int fill;
        bool knockedOut;
    };
    const std::vector<ShadowCase> cases = {
        {"light from above", 90.0, false, 0, 4, -1, true},
        {"light from the left", 180.0, false, 4, 0, -1, true},
        {"the document's light", 90.0, true, -3, 2, -1, true},
        {"fill opacity 0, knocked out", 90.0, false, 0, 4, 0, true},
        {"fill opacity 0, not knocked out", 90.0, false, 0, 4, 0, false},
    };
    for (const ShadowCase& test : cases) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true)
            .Object("DrSh", "DrSh", Shadow(test.angle, test.global, 4.0, 0.0, test.knockedOut));
        const LoadedPicture ours = LoadPicture(WithoutRealComposite(
            {test.name, Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects), test.fill)}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                COLORREF expected = RGB(255, 255, 255);
                const bool shadow = InSquare(x, y, test.dx, test.dy);
                if (InSquare(x, y) && test.fill != 0) {
                    expected = RGB(200, 0, 0);
                } else if (shadow && (!InSquare(x, y) || !test.knockedOut)) {
                    expected = RGB(0, 0, 0);
                }
                ASSERT_EQ(ours.picture.At(x, y), expected) << test.name << " at " << x << ", " << y;
            }
        }
    }
}

// A soft drop shadow spreads the shape's coverage without losing any of
// it: what it darkens adds up to the shape's area, evenly on either side of
// the moved shape's centre, and nowhere fully.
TEST(LayerEffects, ASoftDropShadowKeepsTheShapesCoverage)
{
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true).Object("DrSh", "DrSh", Shadow(90.0, false, 0.0, 5.0, false));
    // The layer at fill opacity 0: only the shadow is drawn.
    const LoadedPicture ours = LoadPicture(
        WithoutRealComposite({"soft shadow", Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects), 0)}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    double darkened = 0.0;
    int darkest = 255;
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            const int value = GetRValue(ours.picture.At(x, y));
            darkened += (255 - value) / 255.0;
            darkest = std::min(darkest, value);
            const int mirrored = 2 * kSquareLeft + kSquareSize - 1 - x;
            if (mirrored >= 0 && mirrored < kCaseWidth) {
                ASSERT_NEAR(value, GetRValue(ours.picture.At(mirrored, y)), 1) << x << ", " << y;
            }
        }
    }
    EXPECT_NEAR(darkened, kSquareSize * kSquareSize, 0.5);
    EXPECT_GT(darkest, 0) << "the blur softens the shadow's middle too";
    EXPECT_LT(GetRValue(ours.picture.At(kSquareLeft - 2, kSquareTop + 2)), 255)
        << "it spreads past the shape";
}

// Wide shadows (made on a coarser plane, read back by interpolation) keep
// the shape's coverage too, centred on it and falling off evenly, the
// widest as the narrower.
TEST(LayerEffects, WideDropShadowsKeepTheShapesCoverage)
{
    constexpr int kCanvas = 240;
    constexpr int kSide = 30;
    constexpr int kAt = (kCanvas - kSide) / 2;
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = kCanvas;
    header.height = kCanvas;
    for (const double size : {24.0, 60.0, 120.0}) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("DrSh", "DrSh", Shadow(90.0, false, 0.0, size, false));
        const Bytes plane(static_cast<std::size_t>(kCanvas * kCanvas), 255);
        Layer white = PixelLayer(0, 0, kCanvas, kCanvas, {plane, plane, plane});
        const Bytes red(static_cast<std::size_t>(kSide * kSide), 200);
        Layer square = PixelLayer(kAt, kAt, kSide, kSide, {red, red, red}, Bytes(red.size(), 255));
        square.blocks = {{"lfx2", EffectsBlock(effects)}};
        square.fillOpacity = 0;
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({"wide shadow", header, {white, square}}));
        ASSERT_TRUE(ours.fromLayers) << size << ": " << ours.problem;
        double darkened = 0.0;
        int previous = 0;
        for (int y = 0; y < kCanvas; ++y) {
            for (int x = 0; x < kCanvas; ++x) {
                const int value = GetRValue(ours.picture.At(x, y));
                darkened += (255 - value) / 255.0;
                ASSERT_NEAR(value, GetRValue(ours.picture.At(kCanvas - 1 - x, y)), 1)
                    << size << " at " << x << ", " << y;
                ASSERT_NEAR(value, GetRValue(ours.picture.At(x, kCanvas - 1 - y)), 1)
                    << size << " at " << x << ", " << y;
            }
            // Darker toward the middle along the middle row's left half.
            const int value = GetRValue(ours.picture.At(y / 2, kCanvas / 2));
            ASSERT_LE(value, previous == 0 ? 255 : previous + 1) << size << " at " << y / 2;
            previous = value;
        }
        EXPECT_NEAR(darkened, kSide * kSide, kSide * kSide * 0.01) << size;
        EXPECT_GT(GetRValue(ours.picture.At(kCanvas / 2, kCanvas / 2)), 0) << size;
    }
}

}  // namespace

namespace {

DescriptorWriter Stroke(const std::string& position, double size, int red, int green, int blue,
                        const std::string& mode = "normal")
{
    DescriptorWriter colour;
    colour.Number("Rd  ", red).Number("Grn ", green).Number("Bl  ", blue);
    DescriptorWriter stroke;
    stroke.Flag("enab", true)
        .Enum("Styl", "FStl", position)
        .Enum("PntT", "FrFl", "SClr")
        .Enum("Md  ", "BlnM", mode)
        .Units("Opct", "#Prc", 100.0)
        .Units("Sz  ", "#Pxl", size)
        .Object("Clr ", "RGBC", colour);
    return stroke;
}

// A stroke of a hard-edged square covers, beside its sides, the pixels
// within its size outside the square (outside), inside it (inside) or
// within half of it either way (centre); the square's own pixels show where
// it does not reach. Of two strokes the upper one shows whole where both
// reach, blended with what lies beneath the strokes (a multiplying upper
// stroke over a white backdrop keeps its own colour).
TEST(LayerEffects, AStrokeCoversTheEdgeOutsideInsideOrAcross)
{
    struct StrokeCase {
        std::string name;
        std::vector<DescriptorWriter> strokes;  // top-most first
        int outside;                            // pixels reached outside the square
        int inside;                             // and inside it
        int outerOutside;                       // the lower stroke's reach outside, for two
    };
    const std::vector<StrokeCase> cases = {
        {"outside", {Stroke("OutF", 3.0, 0, 0, 255)}, 3, 0, 0},
        {"inside", {Stroke("InsF", 2.0, 0, 0, 255)}, 0, 2, 0},
        {"centre", {Stroke("CtrF", 4.0, 0, 0, 255)}, 2, 2, 0},
        {"two, the upper multiplying",
         {Stroke("OutF", 2.0, 0, 0, 255, "multiply"), Stroke("OutF", 4.0, 0, 255, 0)},
         2,
         0,
         4},
    };
    for (const StrokeCase& test : cases) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true);
        if (test.strokes.size() == 1) {
            effects.Object("FrFX", "FrFX", test.strokes[0]);
        } else {
            effects.List("frameFXMulti", "FrFX", test.strokes);
        }
        const LoadedPicture ours = LoadPicture(
            WithoutRealComposite({test.name, Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects))}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        // Along the square's middle row, from its left side outward and inward.
        const int y = kSquareTop + kSquareSize / 2;
        for (int x = 0; x < kSquareLeft + kSquareSize / 2; ++x) {
            const int beyond = kSquareLeft - x;  // 1 for the first pixel outside, 0 for the first inside
            COLORREF expected = beyond > 0 ? RGB(255, 255, 255) : RGB(200, 0, 0);
            if (beyond > 0 && beyond <= test.outside) {
                expected = RGB(0, 0, 255);
            } else if (beyond > test.outside && beyond <= test.outerOutside) {
                expected = RGB(0, 255, 0);
            } else if (beyond <= 0 && -beyond < test.inside) {
                expected = RGB(0, 0, 255);
            }
            EXPECT_EQ(ours.picture.At(x, y), expected) << test.name << " at " << x << ", " << y;
        }
    }
}

// A shadow's spread grows the shape by its share of the shadow's size
// before the whole size blurs it (as Photoshop's composites of a spread
// glow and shadow show): a band's shadow spread 50% is, along its middle
// row, the shadow without spread of the band grown by half the size.
TEST(LayerEffects, ASpreadGrowsTheShapeBeforeTheBlur)
{
    const auto shadowed = [](int grow, double spreadPercent) {
        ShadowSettings shadow;
        shadow.spreadUnit = "#Prc";
        shadow.spread = spreadPercent;
        shadow.size = 6.0;
        shadow.knockedOut = false;
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object("DrSh", "DrSh", DropShadow(shadow));
        // A band over every row, drawn at fill opacity 0: only its shadow shows.
        const int side = kSquareSize + 2 * grow;
        const Bytes red(static_cast<std::size_t>(side * kCaseHeight), 200);
        const Bytes none(red.size(), 0);
        Layer band =
            PixelLayer(0, kSquareLeft - grow, kCaseHeight, side, {red, none, none}, Bytes(red.size(), 255));
        band.blocks = {{"lfx2", EffectsBlock(effects)}};
        band.fillOpacity = 0;
        std::vector<Layer> layers = SquareOnWhite(EffectsBlock(effects), 0);
        layers[1] = band;
        return LoadPicture(WithoutRealComposite({"spread", Header(kRgb, 3, 8), layers}));
    };
    const LoadedPicture spread = shadowed(0, 50.0);
    const LoadedPicture grown = shadowed(3, 0.0);
    const LoadedPicture plain = shadowed(0, 0.0);
    ASSERT_TRUE(spread.fromLayers && grown.fromLayers && plain.fromLayers) << spread.problem;
    const int y = kCaseHeight / 2;
    for (int x = 0; x < kCaseWidth; ++x) {
        const COLORREF a = spread.picture.At(x, y);
        const COLORREF b = grown.picture.At(x, y);
        EXPECT_LE(std::abs(GetRValue(a) - GetRValue(b)), 1) << x;
        EXPECT_EQ(GetRValue(a), GetBValue(a)) << x;
    }
    // The spread darkens beyond where the plain shadow reaches as far.
    const int beside = kSquareLeft - 4;
    EXPECT_LT(GetRValue(spread.picture.At(beside, y)) + 20, GetRValue(plain.picture.At(beside, y)));
}

// A gradient stroke takes its colours from the gradient laid over the
// layer's bounds grown by what the stroke reaches outside them (as
// Photoshop's composites show): a black to white gradient from left to
// right runs across an outside stroke from its left end to its right, each
// pixel its value at its left edge.
TEST(LayerEffects, AGradientStrokeSpansTheStroke)
{
    const int size = 3;
    DescriptorWriter stroke = GradientSettings(
        "Lnr ", 0.0, false, {{0.0, {0, 0, 0}, 100.0}, {4096.0, {255, 255, 255}, 100.0}}, 0.0);
    stroke.Flag("enab", true)
        .Enum("Styl", "FStl", "OutF")
        .Enum("PntT", "FrFl", "GrFl")
        .Enum("Md  ", "BlnM", "normal")
        .Units("Opct", "#Prc", 100.0)
        .Units("Sz  ", "#Pxl", size)
        .Flag("Algn", true);
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true).Object("FrFX", "FrFX", stroke);
    const LoadedPicture ours = LoadPicture(
        WithoutRealComposite({"gradient stroke", Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects))}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    const int left = kSquareLeft - size;
    const int span = kSquareSize + 2 * size;
    for (const int y : {kSquareTop - 1, kSquareTop + kSquareSize}) {
        for (int x = kSquareLeft; x < kSquareLeft + kSquareSize; ++x) {
            const double expected = 255.0 * (x - left) / span;
            const COLORREF pixel = ours.picture.At(x, y);
            EXPECT_NEAR(GetRValue(pixel), expected, 3.0) << x << ", " << y;
            EXPECT_EQ(GetRValue(pixel), GetGValue(pixel)) << x << ", " << y;
            EXPECT_EQ(GetRValue(pixel), GetBValue(pixel)) << x << ", " << y;
        }
    }
}

// A clipping base's effects over many bands: its ZIP streams, read for the
// group and again for the effects before and after it, on four threads,
// give the picture its run-length channels give on one.
TEST(LayerEffects, AClippingBasesEffectsAcrossBandsFromZipStreams)
{
    constexpr int kWidth = 2048;
    constexpr int kHeight = 96;
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true)
        .Object("DrSh", "DrSh", Shadow(90.0, false, 6.0, 4.0, true))
        .Object("FrFX", "FrFX", Stroke("OutF", 2.0, 0, 0, 255));
    const auto document = [&](ChannelCompression compression) {
        PsdHeader header = Header(kRgb, 3, 8);
        header.width = kWidth;
        header.height = kHeight;
        const Bytes white(static_cast<std::size_t>(kWidth * kHeight), 255);
        Layer backdrop = PixelLayer(0, 0, kHeight, kWidth, {white, white, white});
        const int side = 60;
        const Bytes red(static_cast<std::size_t>((kWidth - 2 * side) * (kHeight - 2 * 18)), 200);
        const Bytes none(red.size(), 0);
        Layer base = PixelLayer(18, side, kHeight - 36, kWidth - 2 * side, {red, none, none},
                                PlaneOf(kWidth - 2 * side, kHeight - 36, 8,
                                        [](int x, int y) { return (x + y) % 7 == 0 ? 0 : 255; }));
        base.blocks = {{"lfx2", EffectsBlock(effects)}};
        Layer clipped = PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, 8, 3));
        clipped.clipped = true;
        std::vector<Layer> layers = {backdrop, base, clipped};
        for (Layer& layer : layers) {
            layer.compression = compression;
        }
        return WithoutRealComposite({"bands", header, layers});
    };
    const LoadedPicture streamed = LoadPicture(document(ChannelCompression::kZip), 4);
    const LoadedPicture runs = LoadPicture(document(ChannelCompression::kRunLength), 1);
    ASSERT_TRUE(streamed.fromLayers && runs.fromLayers) << streamed.problem << runs.problem;
    EXPECT_TRUE(streamed.picture == runs.picture);
    // The stroke and the shadow are drawn.
    EXPECT_EQ(runs.picture.At(kWidth / 2, 17), RGB(0, 0, 255));
    EXPECT_NE(runs.picture.At(kWidth / 2, kHeight - 14), RGB(255, 255, 255));
}

// In greyscale and CMYK documents an effect's colour is given in the
// document's inks, and draws as pixels of that colour would: a square's
// outside stroke and hard drop shadow give the picture of the square with
// a layer of the stroke's and the shadow's stored values beneath it. An
// effect whose colour is of another space is left out.
TEST(LayerEffects, GreyAndCmykDocumentsDrawEffectsInTheirInks)
{
    struct InkCase {
        std::string name;
        int mode;
        int planes;
        DescriptorWriter stroke, shadow;                // colours, in the document's inks or not
        std::vector<int> strokeSamples, shadowSamples;  // as the file stores them; none: not drawn
    };
    const auto ink = [](const std::string& space, const std::vector<std::pair<std::string, double>>& parts) {
        DescriptorWriter colour;
        for (const auto& [key, percent] : parts) {
            colour.Number(key, percent);
        }
        return std::make_pair(space, colour);
    };
    // A 2-pixel outside stroke and a hard drop shadow 5 pixels down, in
    // the colour given.
    const auto strokeOf = [](const std::pair<std::string, DescriptorWriter>& colour) {
        DescriptorWriter stroke;
        stroke.Flag("enab", true)
            .Enum("Styl", "FStl", "OutF")
            .Enum("PntT", "FrFl", "SClr")
            .Enum("Md  ", "BlnM", "normal")
            .Units("Opct", "#Prc", 100.0)
            .Units("Sz  ", "#Pxl", 2.0)
            .Object("Clr ", colour.first, colour.second);
        return stroke;
    };
    const auto shadowOf = [](const std::pair<std::string, DescriptorWriter>& colour) {
        ShadowSettings shadow;
        shadow.colourClass = colour.first;
        shadow.colour = colour.second;
        shadow.distance = 5.0;
        return DropShadow(shadow);
    };
    const auto cyan = ink("CMYC", {{"Cyn ", 100.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}, {"Blck", 0.0}});
    const auto black = ink("CMYC", {{"Cyn ", 0.0}, {"Mgnt", 0.0}, {"Ylw ", 0.0}, {"Blck", 100.0}});
    const auto grey = ink("Grsc", {{"Gry ", 60.0}});
    const auto darkGrey = ink("Grsc", {{"Gry ", 100.0}});
    DescriptorWriter rgbBlue;
    rgbBlue.Number("Rd  ", 0).Number("Grn ", 0).Number("Bl  ", 255);
    const std::vector<InkCase> cases = {
        {"CMYK", kCmyk, 4, strokeOf(cyan), shadowOf(black), {0, 255, 255, 255}, {255, 255, 255, 0}},
        {"greyscale", kGreyscale, 1, strokeOf(grey), shadowOf(darkGrey), {102}, {0}},
        {"CMYK, RGB colours", kCmyk, 4, strokeOf({"RGBC", rgbBlue}), shadowOf({"RGBC", rgbBlue}), {}, {}},
    };
    const auto plane = [](int value, int size) {
        return Bytes(static_cast<std::size_t>(size), static_cast<std::uint8_t>(value));
    };
    for (const InkCase& test : cases) {
        const int all = kCaseWidth * kCaseHeight;
        const int square = kSquareSize * kSquareSize;
        std::vector<Bytes> white(static_cast<std::size_t>(test.planes), plane(255, all));
        std::vector<Bytes> squareInks(static_cast<std::size_t>(test.planes), plane(60, square));
        const Layer backdrop = PixelLayer(0, 0, kCaseHeight, kCaseWidth, white);
        Layer layer =
            PixelLayer(kSquareTop, kSquareLeft, kSquareSize, kSquareSize, squareInks, plane(255, square));
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true)
            .Object("DrSh", "DrSh", test.shadow)
            .Object("FrFX", "FrFX", test.stroke);
        Layer withEffects = layer;
        withEffects.blocks = {{"lfx2", EffectsBlock(effects)}};
        const PsdHeader header = Header(test.mode, test.planes, 8);
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({test.name, header, {backdrop, withEffects}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        // The expected picture: the shadow and the stroke as pixels beneath the square.
        std::vector<Layer> painted = {backdrop};
        if (!test.shadowSamples.empty()) {
            std::vector<Bytes> inks;
            for (const int value : test.shadowSamples) {
                inks.push_back(plane(value, square));
            }
            painted.push_back(
                PixelLayer(kSquareTop + 5, kSquareLeft, kSquareSize, kSquareSize, inks, plane(255, square)));
            const int side = kSquareSize + 4;
            Bytes ring(static_cast<std::size_t>(side * side), 0);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const bool corner = (x < 2 || x >= side - 2) && (y < 2 || y >= side - 2);
                    ring[static_cast<std::size_t>(y * side + x)] = corner ? 0 : 255;
                }
            }
            std::vector<Bytes> strokeInks;
            for (const int value : test.strokeSamples) {
                strokeInks.push_back(plane(value, side * side));
            }
            painted.push_back(PixelLayer(kSquareTop - 2, kSquareLeft - 2, side, side, strokeInks, ring));
        }
        painted.push_back(layer);
        const LoadedPicture expected = LoadPicture(WithoutRealComposite({test.name, header, painted}));
        ASSERT_TRUE(expected.fromLayers) << expected.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const bool corner = !InSquare(x, y) && (x < kSquareLeft || x >= kSquareLeft + kSquareSize) &&
                                    (y < kSquareTop || y >= kSquareTop + kSquareSize) &&
                                    y < kSquareTop + kSquareSize + 2;
                if (corner && !test.strokeSamples.empty()) {
                    continue;  // the stroke's round corners
                }
                ASSERT_EQ(ours.picture.At(x, y), expected.picture.At(x, y))
                    << test.name << " at " << x << ", " << y;
            }
        }
    }
}

// A clipping base keeps its effects: its outside stroke and drop shadow lie
// beneath the group, outside its shape, where the clipped layer does not
// reach; its inside stroke lies over the clipped layer. A clipped green
// layer over the whole canvas shows only inside the square.
// (The outside stroke's corners are round, and not looked at.)
TEST(LayerEffects, AClippingBaseDrawsItsEffectsAroundItsGroup)
{
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true)
        .Object("DrSh", "DrSh", Shadow(90.0, false, 5.0, 0.0, true))
        .List("frameFXMulti", "FrFX", {Stroke("InsF", 1.0, 0, 0, 255), Stroke("OutF", 2.0, 0, 0, 255)});
    std::vector<Layer> layers = SquareOnWhite(EffectsBlock(effects));
    const Bytes full(static_cast<std::size_t>(kCaseWidth * kCaseHeight), 0);
    Layer green = PixelLayer(0, 0, kCaseHeight, kCaseWidth, {full, Bytes(full.size(), 255), full});
    green.clipped = true;
    layers.push_back(green);
    // The base's rows are read for the group and again for its effects: a
    // ZIP stream gives them again.
    const LoadedPicture zipped = [&] {
        std::vector<Layer> zipLayers = layers;
        for (Layer& layer : zipLayers) {
            layer.compression = ChannelCompression::kZip;
        }
        return LoadPicture(WithoutRealComposite({"ZIP", Header(kRgb, 3, 8), zipLayers}), 4);
    }();
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"a clipping base", Header(kRgb, 3, 8), layers}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(zipped.fromLayers) << zipped.problem;
    EXPECT_EQ(zipped.picture, ours.picture);
    const auto around = [](int x, int y, int by) {
        return x >= kSquareLeft - by && x < kSquareLeft + kSquareSize + by && y >= kSquareTop - by &&
               y < kSquareTop + kSquareSize + by;
    };
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            COLORREF expected = RGB(255, 255, 255);
            if (InSquare(x, y)) {
                expected = around(x, y, -1) ? RGB(0, 255, 0) : RGB(0, 0, 255);
            } else if (around(x, y, 2)) {
                const bool beside = (x >= kSquareLeft && x < kSquareLeft + kSquareSize) ||
                                    (y >= kSquareTop && y < kSquareTop + kSquareSize);
                if (!beside) {
                    continue;  // the stroke's corners are round
                }
                expected = RGB(0, 0, 255);
            } else if (InSquare(x, y, 0, 5)) {
                expected = RGB(0, 0, 0);
            }
            ASSERT_EQ(ours.picture.At(x, y), expected) << x << ", " << y;
        }
    }
}

}  // namespace

namespace {

DescriptorWriter Glow(double size, const std::string& source = "")
{
    DescriptorWriter black;
    black.Number("Rd  ", 0).Number("Grn ", 0).Number("Bl  ", 0);
    DescriptorWriter glow;
    glow.Flag("enab", true)
        .Enum("Md  ", "BlnM", "normal")
        .Object("Clr ", "RGBC", black)
        .Units("Opct", "#Prc", 100.0)
        .Enum("GlwT", "BETE", "SfBL")
        .Units("Ckmt", "#Pxl", 0.0)
        .Units("blur", "#Pxl", size)
        .Units("Inpr", "#Prc", 50.0);
    if (!source.empty()) {
        glow.Enum("glwS", "IGSr", source);
    }
    return glow;
}

// An inner shadow of size 0 darkens the rows of the shape that the shape
// moved away from the light does not cover: light from above, the top rows
// to its distance.
TEST(LayerEffects, AnInnerShadowFallsInsideTheShape)
{
    DescriptorWriter effects;
    effects.Flag("masterFXSwitch", true).Object("IrSh", "IrSh", Shadow(90.0, false, 2.0, 0.0, true));
    const LoadedPicture ours = LoadPicture(
        WithoutRealComposite({"inner shadow", Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects))}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    for (int y = 0; y < kCaseHeight; ++y) {
        for (int x = 0; x < kCaseWidth; ++x) {
            COLORREF expected = RGB(255, 255, 255);
            if (InSquare(x, y)) {
                expected = y < kSquareTop + 2 ? RGB(0, 0, 0) : RGB(200, 0, 0);
            }
            ASSERT_EQ(ours.picture.At(x, y), expected) << x << ", " << y;
        }
    }
}

// Glows are even on every side of the shape: an outer glow around it
// (under the shape too, which a layer at fill opacity 0 shows), fading
// with the distance and past half strength beside the edge (the default
// range of 50% spans half the blurred falloff); an inner glow from
// the edge darkens the shape's border more than its middle, one from the
// centre its middle more than its border.
TEST(LayerEffects, GlowsFadeEvenlyFromTheEdge)
{
    struct GlowCase {
        std::string name;
        const char* key;
        std::string source;
        int fill;
    };
    const std::vector<GlowCase> cases = {
        {"outer", "OrGl", "", 0},
        {"inner from the edge", "IrGl", "SrcE", -1},
        {"inner from the centre", "IrGl", "SrcC", -1},
    };
    for (const GlowCase& test : cases) {
        DescriptorWriter effects;
        effects.Flag("masterFXSwitch", true).Object(test.key, test.key, Glow(4.0, test.source));
        const LoadedPicture ours = LoadPicture(WithoutRealComposite(
            {test.name, Header(kRgb, 3, 8), SquareOnWhite(EffectsBlock(effects), test.fill)}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        for (int y = 0; y < kCaseHeight; ++y) {
            for (int x = 0; x < kCaseWidth; ++x) {
                const int mirrored = 2 * kSquareLeft + kSquareSize - 1 - x;
                if (mirrored >= 0 && mirrored < kCaseWidth) {
                    ASSERT_NEAR(GetRValue(ours.picture.At(x, y)), GetRValue(ours.picture.At(mirrored, y)), 1)
                        << test.name << " at " << x << ", " << y;
                }
            }
        }
        const int y = kSquareTop + kSquareSize / 2;
        const int beside = GetRValue(ours.picture.At(kSquareLeft - 1, y));
        const int border = GetRValue(ours.picture.At(kSquareLeft, y));
        const int middle = GetRValue(ours.picture.At(kSquareLeft + kSquareSize / 2, y));
        if (test.key == std::string("OrGl")) {
            EXPECT_LT(beside, 255 / 2) << "past half strength beside the edge";
            EXPECT_LT(beside, GetRValue(ours.picture.At(kSquareLeft - 3, y)));
            EXPECT_LT(GetRValue(ours.picture.At(kSquareLeft - 3, y)), 255);
        } else {
            EXPECT_EQ(beside, 255) << test.name << ": nothing outside the shape";
            if (test.source == "SrcE") {
                EXPECT_LT(border, middle) << test.name;
            } else {
                EXPECT_GT(border, middle) << test.name;
            }
        }
    }
}

}  // namespace
