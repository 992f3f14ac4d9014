// Documents without a real composite, drawn from their layers: fixtures of
// every blend mode, mask, clipping and group case, every compression and the
// colour modes, each compared with psd-tools' composition of the same file;
// and which files are composed at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "psd/colour_modes.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr int kWidth = kCaseWidth;
constexpr int kHeight = kCaseHeight;

// A plane of `width` x `height` samples from a formula of x and y.
std::vector<Case> Cases()
{
    std::vector<Case> cases;
    const PsdHeader rgb = Header(kRgb, 3, 8);
    for (const char* mode : {"norm", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn", "div ",
                             "lddg", "lgCl", "over", "sLit", "hLit", "vLit", "lLit", "pLit", "hMix",
                             "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "}) {
        Layer top = Overlay(3, 8);
        top.blendMode = mode;
        top.opacity = 200;
        cases.push_back({std::string("mode ") + mode, rgb, {Backdrop(3, 8), top}});
    }
    {
        // A mode over transparency: the layers below do not cover the canvas.
        Layer screen = Overlay(3, 8, 2);
        screen.blendMode = "scrn";
        cases.push_back({"screen over transparency", rgb, {Overlay(3, 8, 1), screen}});
    }
    {
        Layer top = Overlay(3, 8);
        top.fillOpacity = 90;
        top.opacity = 230;
        Layer hidden = Overlay(3, 8, 3);
        hidden.hidden = true;
        cases.push_back({"fill opacity and a hidden layer", rgb, {Backdrop(3, 8), top, hidden}});
    }
    for (const auto& [name, mask] :
         std::vector<std::pair<std::string, LayerMask>>{{"mask, black outside", Mask(2, 8, 14, 24, 0)},
                                                        {"mask, white outside", Mask(-3, 10, 9, 40, 255)},
                                                        {"mask disabled", Mask(2, 8, 14, 24, 0, 2)}}) {
        Layer top = Overlay(3, 8);
        top.hasMask = true;
        top.mask = mask;
        cases.push_back({name, rgb, {Backdrop(3, 8), top}});
    }
    {
        Layer base = Overlay(3, 8, 1);
        base.opacity = 180;
        Layer clipped = PixelLayer(3, 0, 10, kWidth, ColourPlanes(3, kWidth, 10, 8, 4));
        clipped.clipped = true;
        clipped.blendMode = "mul ";
        Layer clipped2 = PixelLayer(0, 2, kHeight, 12, ColourPlanes(3, 12, kHeight, 8, 5));
        clipped2.clipped = true;
        clipped2.opacity = 128;
        cases.push_back({"clipping", rgb, {Backdrop(3, 8), base, clipped, clipped2}});
    }
    {
        // Clipped layers in normal mode, onto a layer and onto a group.
        Layer base = Overlay(3, 8, 1);
        base.opacity = 200;
        Layer clipped = PixelLayer(3, 0, 10, kWidth, ColourPlanes(3, kWidth, 10, 8, 4));
        clipped.clipped = true;
        clipped.opacity = 160;
        cases.push_back({"clipping in normal mode", rgb, {Backdrop(3, 8), base, clipped}});
        cases.push_back({"clipping to a group",
                         rgb,
                         {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), Folder("norm", 220), clipped}});
    }
    {
        Layer inside = Overlay(3, 8, 2);
        inside.blendMode = "mul ";
        cases.push_back({"pass-through group at half opacity",
                         rgb,
                         {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), inside, Folder("pass", 128)}});
        cases.push_back({"isolated group in multiply",
                         rgb,
                         {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), inside, Folder("mul ", 200, 2)}});
        Layer hiddenGroup = Folder("norm", 255);
        hiddenGroup.hidden = true;
        cases.push_back({"hidden group", rgb, {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), hiddenGroup}});
        Layer masked = Folder("norm", 255);
        masked.hasMask = true;
        masked.mask = Mask(1, 3, 17, 20, 0);
        cases.push_back(
            {"group with a mask", rgb, {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), inside, masked}});
        cases.push_back({"nested groups",
                         rgb,
                         {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), GroupEnd(), inside,
                          Folder("scrn", 160), Folder("pass", 255)}});
    }
    for (const auto& [name, compression] : std::vector<std::pair<std::string, ChannelCompression>>{
             {"raw channels", ChannelCompression::kRaw},
             {"ZIP channels", ChannelCompression::kZip},
             {"ZIP channels with prediction", ChannelCompression::kZipPredicted}}) {
        std::vector<Layer> layers = {Backdrop(3, 8), Overlay(3, 8)};
        for (Layer& layer : layers) {
            layer.compression = compression;
        }
        cases.push_back({name, rgb, layers});
    }
    {
        Layer top = Overlay(3, 16);
        top.blendMode = "over";
        top.compression = ChannelCompression::kZipPredicted;
        Layer base = Backdrop(3, 16);
        base.compression = ChannelCompression::kZipPredicted;
        cases.push_back({"RGB 16-bit", Header(kRgb, 3, 16), {base, top}});
    }
    for (int depth : {8, 16}) {
        Layer top = Overlay(1, depth);
        top.blendMode = "mul ";
        cases.push_back({"grey " + std::to_string(depth) + "-bit",
                         Header(kGreyscale, 1, depth),
                         {Backdrop(1, depth), top}});
    }
    {
        Layer top = Overlay(4, 8);
        top.blendMode = "mul ";
        cases.push_back({"CMYK multiply", Header(kCmyk, 4, 8), {Backdrop(4, 8), top}});
        cases.push_back({"Lab normal", Header(kLab, 3, 8), {Backdrop(3, 8), Overlay(3, 8)}});
    }
    return cases;
}

class LayerComposition : public ::testing::Test {
   protected:
    static void SetUpTestSuite()
    {
        s_cases = new std::vector<Case>(Cases());
        std::vector<Bytes> files;
        for (const Case& test : *s_cases) {
            files.push_back(WithoutRealComposite(test));
        }
        s_references = new std::vector<Picture>(PsdToolsPictures(files));
    }
    static void TearDownTestSuite()
    {
        delete s_cases;
        delete s_references;
    }
    static std::vector<Case>* s_cases;
    static std::vector<Picture>* s_references;
};

std::vector<Case>* LayerComposition::s_cases = nullptr;
std::vector<Picture>* LayerComposition::s_references = nullptr;

TEST_F(LayerComposition, MatchesPsdToolsForEveryCase)
{
    // Where psd-tools itself does not draw as Photoshop does, the case is
    // checked by the tests below instead.
    const std::map<std::string, std::string> psdToolsDiffers = {
        // psd-tools draws vivid light as hard mix, and soft light by the
        // square root alone; PhotoshopArithmetic checks both instead.
        {"mode vLit", "vivid light"},
        {"mode sLit", "soft light"},
        // psd-tools' SetSat scales only the smallest component by the new
        // saturation (operator precedence), so hue and saturation go wrong.
        {"mode hue ", "hue"},
        {"mode sat ", "saturation"},
        // psd-tools changes the base of a clipping group where no clipped
        // layer reaches (outside their rectangles), and blends a multiplying
        // clipped layer otherwise; LayerClipping checks clipping instead.
        {"clipping", "clipping"},
        {"clipping in normal mode", "clipping"},
        {"clipping to a group", "clipping"},
    };
    for (std::size_t i = 0; i < s_cases->size(); ++i) {
        const Case& test = (*s_cases)[i];
        const LoadedPicture ours = LoadPicture(WithoutRealComposite(test));
        ASSERT_EQ(ours.status, PSD_OK) << test.name;
        EXPECT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        EXPECT_EQ(ours.layers, static_cast<int>(test.layers.size())) << test.name;
        const Picture& reference = (*s_references)[i];
        ASSERT_FALSE(reference.pixels.empty()) << test.name << ": psd-tools drew nothing";
        if (psdToolsDiffers.count(test.name) != 0) {
            continue;
        }
        const PictureMatch match = ComparePictures(ours.picture, reference);
        EXPECT_GE(match.within, 0.999) << test.name << ": worst difference " << match.worst;
        std::printf("%-40s %.4f of the pixels within 2 levels of psd-tools (worst %d)\n", test.name.c_str(),
                    match.within, match.worst);
    }
}

}  // namespace

namespace {

// Where the base layer is opaque, its clipped layers draw as they would
// unclipped; where it is transparent, nothing of them shows.
TEST(LayerClipping, ShowsClippedLayersOnlyWhereTheBaseIs)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer base = PixelLayer(4, 5, 10, 14, ColourPlanes(3, 14, 10, 8, 6));
    Layer clipped = Overlay(3, 8, 2);
    clipped.blendMode = "mul ";
    clipped.clipped = true;
    Layer unclipped = clipped;
    unclipped.clipped = false;
    // The base as a layer, and as a group holding it.
    const std::vector<std::vector<Layer>> bases = {{base}, {GroupEnd(), base, Folder("norm", 255)}};
    for (const std::vector<Layer>& baseLayers : bases) {
        std::vector<Layer> withClipped = {Backdrop(3, 8)};
        withClipped.insert(withClipped.end(), baseLayers.begin(), baseLayers.end());
        std::vector<Layer> withUnclipped = withClipped;
        withClipped.push_back(clipped);
        withUnclipped.push_back(unclipped);
        const std::vector<Bytes> files = {WithoutRealComposite({"clipped", rgb, withClipped}),
                                          WithoutRealComposite({"unclipped", rgb, withUnclipped}),
                                          WithoutRealComposite({"backdrop", rgb, {Backdrop(3, 8)}})};
        const LoadedPicture ours = LoadPicture(files[0]);
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        const std::vector<Picture> references = PsdToolsPictures({files[1], files[2]});
        ASSERT_FALSE(references[0].pixels.empty());
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool insideBase = y >= 4 && y < 14 && x >= 5 && x < 19;
                const COLORREF expected = references[insideBase ? 0 : 1].At(x, y);
                const COLORREF actual = ours.picture.At(x, y);
                for (int shift : {0, 8, 16}) {
                    ASSERT_LE(std::abs(static_cast<int>((actual >> shift) & 0xFF) -
                                       static_cast<int>((expected >> shift) & 0xFF)),
                              1)
                        << x << ", " << y << (baseLayers.size() > 1 ? " with a group as the base" : "");
                }
            }
        }
    }
}

}  // namespace

namespace {

// A real file saved without a composite (tests/fixtures/README.md) is drawn
// from its layers as psd-tools composes them.
TEST(LayerSelection, GimpFileWithoutCompositeIsComposed)
{
    std::ifstream in(std::string(ORVANE_TEST_FIXTURES) + "/gimp_layers_no_composite.psd", std::ios::binary);
    ASSERT_TRUE(in);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const LoadedPicture ours = LoadPicture(file);
    ASSERT_EQ(ours.status, PSD_OK);
    EXPECT_TRUE(ours.fromLayers) << ours.problem;
    EXPECT_EQ(ours.layers, 5);  // with the group's two divider records
    const std::vector<Picture> reference = PsdToolsPictures({file});
    const PictureMatch match = ComparePictures(ours.picture, reference[0]);
    EXPECT_GE(match.within, 0.999) << "worst difference " << match.worst;
}

}  // namespace

namespace {

// Opaque backdrop and source samples, and what Photoshop's composites hold
// for them (read from its own blend-mode test documents): soft light by the
// W3C formula, whose dark backdrops differ from the square-root one's; vivid
// light testing the source for its extremes first; and hard mix, which
// keeps a white backdrop white under black and a black one black under
// white, where a threshold of the sum makes both black. (Where the sum is
// exactly 255, Photoshop's own rounding decides, either way.)
TEST(PhotoshopArithmetic, SeparableModesGiveWhatPhotoshopComposed)
{
    struct Sample {
        const char* mode;
        int backdrop, source, expected;
    };
    const Sample samples[] = {
        {"sLit", 5, 183, 11},  {"sLit", 18, 246, 55},  {"sLit", 37, 213, 76},   {"sLit", 58, 253, 120},
        {"sLit", 57, 161, 75}, {"vLit", 78, 181, 133}, {"vLit", 180, 147, 210}, {"vLit", 126, 170, 188},
        {"vLit", 223, 0, 0},   {"vLit", 29, 255, 255}, {"vLit", 255, 0, 0},     {"vLit", 0, 255, 255},
        {"hMix", 255, 0, 255}, {"hMix", 0, 255, 0},    {"hMix", 254, 0, 0},     {"hMix", 255, 1, 255},
        {"hMix", 1, 255, 255}, {"hMix", 1, 253, 0},    {"hMix", 164, 92, 255},  {"hMix", 189, 65, 0},
    };
    const int count = static_cast<int>(std::size(samples));
    // One row a mode: each sample in a column of its own, the rest at 0.
    std::vector<Layer> layers;
    const char* modes[] = {"sLit", "vLit", "hMix"};
    for (int row = 0; row < 3; ++row) {
        Bytes backdrop(static_cast<std::size_t>(count), 0);
        Bytes source(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i) {
            if (std::string(samples[i].mode) == modes[row]) {
                backdrop[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(samples[i].backdrop);
                source[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(samples[i].source);
            }
        }
        layers.push_back(PixelLayer(row, 0, 1, count, {backdrop, backdrop, backdrop}));
        Layer top = PixelLayer(row, 0, 1, count, {source, source, source});
        top.blendMode = modes[row];
        top.clipped = true;  // to its own backdrop row
        layers.push_back(top);
    }
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = count;
    header.height = 3;
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"arithmetic", header, layers}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    for (int i = 0; i < count; ++i) {
        const Sample& sample = samples[i];
        const int row = sample.mode[0] == 's' ? 0 : sample.mode[0] == 'v' ? 1 : 2;
        const int drawn = static_cast<int>(GetRValue(ours.picture.At(i, row)));
        // Photoshop rounds on the way in steps of its own: a steep dodge
        // may come out 3 levels from the exact formula.
        EXPECT_LE(std::abs(drawn - sample.expected), 3)
            << sample.mode << " of " << sample.source << " over " << sample.backdrop << ": " << drawn
            << ", Photoshop " << sample.expected;
    }
}

// In CMYK the modes that take a pixel's colour whole blend the stored cyan,
// magenta and yellow (1 for no ink) as red, green and blue; black comes from
// the backdrop for hue, saturation and colour, from the source for
// luminosity, and with the colour darker and lighter colour choose. The
// samples are pixels of Photoshop's CMYK composite of the modes (stored
// values), each blended over its own backdrop pixel.
TEST(PhotoshopArithmetic, WholeColourModesInCmykGiveWhatPhotoshopComposed)
{
    struct Sample {
        const char* mode;
        std::array<int, 4> backdrop, source, expected;
    };
    const Sample samples[] = {
        {"hue ", {102, 255, 86, 255}, {136, 63, 0, 230}, {255, 174, 103, 255}},
        {"hue ", {81, 195, 239, 255}, {229, 160, 19, 255}, {214, 162, 55, 255}},
        {"sat ", {102, 255, 86, 255}, {136, 63, 0, 230}, {120, 242, 106, 255}},
        {"sat ", {81, 196, 239, 255}, {229, 160, 19, 255}, {63, 202, 255, 255}},
        {"colr", {102, 255, 86, 255}, {136, 63, 0, 230}, {248, 175, 112, 255}},
        {"colr", {84, 202, 238, 255}, {238, 225, 33, 255}, {199, 187, 1, 255}},
        {"lum ", {102, 255, 86, 255}, {136, 63, 0, 230}, {14, 126, 1, 230}},
        {"lum ", {84, 201, 238, 255}, {238, 225, 33, 255}, {150, 229, 255, 255}},
        {"dkCl", {102, 255, 86, 255}, {136, 63, 0, 230}, {136, 63, 0, 230}},
        {"dkCl", {85, 202, 238, 255}, {238, 225, 33, 255}, {84, 202, 238, 255}},
        {"lgCl", {103, 255, 85, 255}, {136, 63, 0, 230}, {102, 255, 86, 255}},
        {"lgCl", {85, 201, 238, 255}, {238, 225, 33, 255}, {238, 225, 33, 255}},
    };
    const int count = static_cast<int>(std::size(samples));
    const auto planes = [](const std::array<int, 4>& value) {
        std::vector<Bytes> out;
        for (int k = 0; k < 4; ++k) {
            out.push_back(Bytes{static_cast<std::uint8_t>(value[static_cast<std::size_t>(k)])});
        }
        return out;
    };
    std::vector<Layer> blended;
    std::vector<Layer> composed;
    for (int i = 0; i < count; ++i) {
        blended.push_back(PixelLayer(0, i, 1, 1, planes(samples[i].backdrop)));
        Layer top = PixelLayer(0, i, 1, 1, planes(samples[i].source));
        top.blendMode = samples[i].mode;
        blended.push_back(top);
        composed.push_back(PixelLayer(0, i, 1, 1, planes(samples[i].expected)));
    }
    PsdHeader header = Header(kCmyk, 4, 8);
    header.width = count;
    header.height = 1;
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"whole colour", header, blended}));
    const LoadedPicture photoshop = LoadPicture(WithoutRealComposite({"Photoshop's", header, composed}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(photoshop.fromLayers) << photoshop.problem;
    for (int i = 0; i < count; ++i) {
        const COLORREF a = ours.picture.At(i, 0);
        const COLORREF b = photoshop.picture.At(i, 0);
        const int worst = std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                                    std::abs(GetBValue(a) - GetBValue(b))});
        // Within Photoshop's own rounding: 2 levels of ink, a few more once
        // the inks are shown as RGB.
        EXPECT_LE(worst, 5) << samples[i].mode << " sample " << i;
    }
}

}  // namespace

namespace {

// An empty layer whose channel records have length 0 (no compression field,
// as ibisPaint writes them) is composed as the nothing it holds.
TEST(LayerSelection, EmptyLayerWithChannelsOfLengthZeroIsComposed)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer empty = PixelLayer(0, 0, 0, 0, {Bytes(), Bytes(), Bytes()}, Bytes());
    empty.channels.push_back({-1, Bytes()});
    empty.channelsWithoutData = true;
    const std::vector<Layer> plain = TwoLayers();
    std::vector<Layer> withEmpty = plain;
    withEmpty.insert(withEmpty.begin() + 1, empty);
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"with an empty layer", rgb, withEmpty}));
    ASSERT_EQ(ours.status, PSD_OK);
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    EXPECT_EQ(ours.layers, 3);
    const LoadedPicture without = LoadPicture(WithoutRealComposite({"without it", rgb, plain}));
    ASSERT_TRUE(without.fromLayers) << without.problem;
    EXPECT_EQ(ours.picture, without.picture);
}

}  // namespace

namespace {

// A mask flagged as rendered from other data is a vector mask's rendering
// (beside a real user mask, the rendering of both together): it is applied
// to a pixel layer, but not to a fill layer's pixels, which already carry
// their shape's coverage. Each case draws as a plain layer with the mask it
// comes to.
TEST(LayerMasks, VectorMaskRenderingsApplyOnceAndOnlyOnce)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Layer overlay = Overlay(3, 8);
    const int width = overlay.right - overlay.left;
    const int height = overlay.bottom - overlay.top;
    const auto maskOf = [&](const Bytes& samples, std::uint8_t flags) {
        LayerMask mask;
        mask.top = overlay.top;
        mask.left = overlay.left;
        mask.bottom = overlay.bottom;
        mask.right = overlay.right;
        mask.flags = flags;
        mask.samples = samples;
        return mask;
    };
    const Bytes coverage = overlay.channels.front().samples;  // its transparency
    ASSERT_EQ(overlay.channels.front().id, -1);
    const Bytes rendering = PlaneOf(width, height, 8, [](int x, int y) { return 255 - x * 6 - y * 4; });
    const Bytes pixelMask = PlaneOf(width, height, 8, [](int x, int y) { return x * 9 + y * 5; });
    constexpr std::uint8_t kFromRender = 8;

    struct MaskCase {
        const char* name;
        Layer layer;
        Layer drawsAs;
    };
    std::vector<MaskCase> cases;
    {
        // The shape's stored pixels carry the coverage that its mask repeats.
        Layer shape = overlay;
        shape.solidFill = true;
        shape.hasMask = true;
        shape.mask = maskOf(coverage, kFromRender);
        cases.push_back({"shape layer", shape, overlay});
    }
    {
        Layer shape = overlay;
        shape.solidFill = true;
        shape.hasMask = true;
        shape.mask = maskOf(rendering, kFromRender);
        shape.hasRealMask = true;
        shape.realMask = maskOf(pixelMask, 0);
        Layer plain = overlay;
        plain.hasMask = true;
        plain.mask = maskOf(pixelMask, 0);
        cases.push_back({"shape layer with a pixel mask", shape, plain});
    }
    {
        Layer vector = overlay;
        vector.hasMask = true;
        vector.mask = maskOf(rendering, kFromRender);
        Layer plain = overlay;
        plain.hasMask = true;
        plain.mask = maskOf(rendering, 0);
        cases.push_back({"pixel layer with a vector mask", vector, plain});
        Layer both = vector;
        both.hasRealMask = true;
        both.realMask = maskOf(pixelMask, 0);
        cases.push_back({"pixel layer with a vector and a pixel mask", both, plain});
        Layer disabled = both;
        disabled.realMask.flags = 2;
        cases.push_back({"pixel layer with a vector and a disabled pixel mask", disabled, plain});
    }
    for (const MaskCase& test : cases) {
        const LoadedPicture ours =
            LoadPicture(WithoutRealComposite({test.name, rgb, {Backdrop(3, 8), test.layer}}));
        ASSERT_TRUE(ours.fromLayers) << test.name << ": " << ours.problem;
        const LoadedPicture expected =
            LoadPicture(WithoutRealComposite({test.name, rgb, {Backdrop(3, 8), test.drawsAs}}));
        ASSERT_TRUE(expected.fromLayers) << test.name << ": " << expected.problem;
        EXPECT_EQ(ours.picture, expected.picture) << test.name;
    }
}

}  // namespace

namespace {

// A vector mask and a pixel mask on one layer, each with a density below
// full: each hides its density's share of what it hides. The vector mask's
// own shape is the rendering of both divided by the pixel mask. It draws
// as a plain layer whose one mask is the product of the two.
TEST(LayerMasks, VectorAndPixelMaskDensitiesApplyEachToItsMask)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Layer overlay = Overlay(3, 8);
    const int width = overlay.right - overlay.left;
    const int height = overlay.bottom - overlay.top;
    const auto user = [](int x, int y) { return std::min(255, x * 9 + y * 5); };
    const auto shape = [width](int x) { return x < width / 2 ? 1 : 0; };
    const int userDensity = 128;
    const int vectorDensity = 64;
    const auto maskOf = [&](const Bytes& samples, std::uint8_t flags) {
        LayerMask mask;
        mask.top = overlay.top;
        mask.left = overlay.left;
        mask.bottom = overlay.bottom;
        mask.right = overlay.right;
        mask.flags = flags;
        mask.samples = samples;
        return mask;
    };
    Layer both = overlay;
    both.hasMask = true;
    both.mask = maskOf(PlaneOf(width, height, 8, [&](int x, int y) { return user(x, y) * shape(x); }), 8);
    both.mask.density = vectorDensity;
    both.hasRealMask = true;
    both.realMask = maskOf(PlaneOf(width, height, 8, user), 0);
    both.realMask.density = userDensity;
    Layer plain = overlay;
    plain.hasMask = true;
    plain.mask = maskOf(PlaneOf(width, height, 8,
                                [&](int x, int y) {
                                    const double u = user(x, y) / 255.0;
                                    const double kept = (1.0 - userDensity / 255.0 * (1.0 - u)) *
                                                        (1.0 - vectorDensity / 255.0 * (1 - shape(x)));
                                    return static_cast<int>(kept * 255.0 + 0.5);
                                }),
                        0);
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"densities", rgb, {Backdrop(3, 8), both}}));
    const LoadedPicture expected =
        LoadPicture(WithoutRealComposite({"one mask", rgb, {Backdrop(3, 8), plain}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(expected.fromLayers) << expected.problem;
    const PictureMatch match = ComparePictures(ours.picture, expected.picture, 1);
    EXPECT_EQ(match.within, 1.0) << "worst " << match.worst;
}

}  // namespace

namespace {

// A group's fill opacity scales the alpha of each layer inside it: two
// overlapping layers in a group at fill 128 draw as the two at opacity 128,
// not as the group's result faded to half.
TEST(LayerGroups, FillOpacityScalesTheLayersInside)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    for (const char* mode : {"norm", "pass"}) {
        Layer folder = Folder(mode, 255);
        folder.fillOpacity = 128;
        const LoadedPicture ours = LoadPicture(WithoutRealComposite(
            {"group fill", rgb, {Backdrop(3, 8), GroupEnd(), Overlay(3, 8, 1), Overlay(3, 8, 2), folder}}));
        ASSERT_TRUE(ours.fromLayers) << ours.problem;
        Layer first = Overlay(3, 8, 1);
        Layer second = Overlay(3, 8, 2);
        first.opacity = second.opacity = 128;
        const LoadedPicture expected = LoadPicture(WithoutRealComposite(
            {"layers at half", rgb, {Backdrop(3, 8), GroupEnd(), first, second, Folder(mode, 255)}}));
        ASSERT_TRUE(expected.fromLayers) << expected.problem;
        EXPECT_EQ(ours.picture, expected.picture) << mode;
    }
}

}  // namespace

namespace {

// Layers clipped to a pass-through group blend onto what the group made of
// the layers below it (its exclusion layer mixed with the backdrop), not
// onto the group's layers alone: inside the group's opaque layer they draw
// as unclipped layers above the group would; outside it, not at all.
TEST(LayerClipping, ClippedToAPassThroughGroupBlendOntoItsResult)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer inside = PixelLayer(4, 5, 10, 14, ColourPlanes(3, 14, 10, 8, 6));
    inside.blendMode = "smud";
    Layer clipped = Overlay(3, 8, 2);
    clipped.blendMode = "mul ";
    clipped.clipped = true;
    Layer unclipped = clipped;
    unclipped.clipped = false;
    const std::vector<Layer> group = {Backdrop(3, 8), GroupEnd(), inside, Folder("pass", 255)};
    const auto picture = [&](const std::vector<Layer>& extra) {
        std::vector<Layer> layers = group;
        layers.insert(layers.end(), extra.begin(), extra.end());
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({"pass-through base", rgb, layers}));
        EXPECT_TRUE(loaded.fromLayers) << loaded.problem;
        return loaded.picture;
    };
    const Picture ours = picture({clipped});
    const Picture above = picture({unclipped});
    const Picture alone = picture({});
    ASSERT_FALSE(ours.pixels.empty());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool insideGroup = y >= 4 && y < 14 && x >= 5 && x < 19;
            ASSERT_EQ(ours.At(x, y), (insideGroup ? above : alone).At(x, y)) << x << ", " << y;
        }
    }
}

}  // namespace

namespace {

// In a pass-through group that is a clipping base, an adjustment layer acts
// on the group's own layers, not on what lies below the group: alone in
// the group it changes nothing; above an opaque layer of the group it
// inverts that layer where the layer is, and nothing elsewhere.
TEST(LayerClipping, AdjustmentsInAPassThroughBaseActOnTheGroupsOwnLayers)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer invert;
    invert.blocks = {{"nvrt", Bytes()}};
    Layer clipped;  // empty, as Photoshop keeps a clipped layer nothing is drawn on yet
    clipped.clipped = true;
    const std::vector<Bytes> colours = ColourPlanes(3, 14, 10, 8, 6);
    std::vector<Bytes> inverted = colours;
    for (Bytes& plane : inverted) {
        for (std::uint8_t& sample : plane) {
            sample = static_cast<std::uint8_t>(255 - sample);
        }
    }
    const Layer inside = PixelLayer(4, 5, 10, 14, colours);
    const auto picture = [&](const std::vector<Layer>& layers) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({"pass-through base", rgb, layers}));
        EXPECT_TRUE(loaded.fromLayers) << loaded.problem;
        return loaded.picture;
    };
    EXPECT_EQ(picture({Backdrop(3, 8), GroupEnd(), invert, Folder("pass", 255), clipped}),
              picture({Backdrop(3, 8)}));
    EXPECT_EQ(picture({Backdrop(3, 8), GroupEnd(), inside, invert, Folder("pass", 255), clipped}),
              picture({Backdrop(3, 8), PixelLayer(4, 5, 10, 14, inverted)}));
}

}  // namespace

namespace {

// A mask's density hides only that share of what the mask hides: a mask at
// density 64 draws as the mask whose samples (and colour outside) are
// raised toward white by three quarters.
TEST(LayerMasks, DensityHidesItsShareOfWhatTheMaskHides)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    constexpr int kDensity = 64;
    const LayerMask mask = Mask(2, 8, 14, 24, 0);
    Layer dense = Overlay(3, 8);
    dense.hasMask = true;
    dense.mask = mask;
    dense.mask.density = kDensity;
    Layer raised = Overlay(3, 8);
    raised.hasMask = true;
    raised.mask = mask;
    const auto raise = [](int value) { return 255 - (255 - value) * kDensity / 255; };
    raised.mask.defaultColour = static_cast<std::uint8_t>(raise(mask.defaultColour));
    for (std::uint8_t& sample : raised.mask.samples) {
        sample = static_cast<std::uint8_t>(raise(sample));
    }
    const LoadedPicture ours = LoadPicture(WithoutRealComposite({"density", rgb, {Backdrop(3, 8), dense}}));
    const LoadedPicture expected =
        LoadPicture(WithoutRealComposite({"raised", rgb, {Backdrop(3, 8), raised}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(expected.fromLayers) << expected.problem;
    const PictureMatch match = ComparePictures(ours.picture, expected.picture, 1);
    EXPECT_EQ(match.within, 1.0) << "worst difference " << match.worst;
}

}  // namespace

namespace {

// A knockout layer takes the place of its group's layers below it, down to
// what the group started from: two overlapping opaque multiply layers that
// knock out draw, in a pass-through group, as the lower one without the
// overlap and the upper one multiplying the backdrop; in a group of its
// own (composed on transparency), as two normal layers.
TEST(LayerGroups, KnockoutLayersShowWhatTheirGroupStartedFrom)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const auto square = [](int left, int width, int seed) {
        Layer layer = PixelLayer(3, left, 12, width, ColourPlanes(3, width, 12, 8, seed));
        layer.blendMode = "mul ";
        return layer;
    };
    Layer lower = square(2, 14, 4);
    Layer upper = square(10, 14, 5);
    Layer lowerKnocks = lower;
    Layer upperKnocks = upper;
    lowerKnocks.blocks = {{"knko", {1, 0, 0, 0}}};
    upperKnocks.blocks = {{"knko", {1, 0, 0, 0}}};
    // The lower square without the columns the upper one covers.
    Layer lowerUncovered = PixelLayer(3, 2, 12, 8, ColourPlanes(3, 14, 12, 8, 4));
    lowerUncovered.blendMode = "mul ";
    for (int k = 0; k < 3; ++k) {
        Bytes& cut = lowerUncovered.channels[static_cast<std::size_t>(k)].samples;
        const Bytes& whole = lower.channels[static_cast<std::size_t>(k)].samples;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 8; ++x) {
                cut[static_cast<std::size_t>(y * 8 + x)] = whole[static_cast<std::size_t>(y * 14 + x)];
            }
        }
    }
    Layer lowerNormal = lower;
    Layer upperNormal = upper;
    lowerNormal.blendMode = upperNormal.blendMode = "norm";
    const auto picture = [&](const std::vector<Layer>& layers) {
        const LoadedPicture loaded = LoadPicture(WithoutRealComposite({"knockout", rgb, layers}));
        EXPECT_TRUE(loaded.fromLayers) << loaded.problem;
        return loaded.picture;
    };
    const Picture passThrough =
        picture({Backdrop(3, 8), GroupEnd(), lowerKnocks, upperKnocks, Folder("pass", 255)});
    EXPECT_EQ(passThrough, picture({Backdrop(3, 8), GroupEnd(), lowerUncovered, upper, Folder("pass", 255)}));
    EXPECT_FALSE(passThrough == picture({Backdrop(3, 8), GroupEnd(), lower, upper, Folder("pass", 255)}));
    EXPECT_EQ(picture({Backdrop(3, 8), GroupEnd(), lowerKnocks, upperKnocks, Folder("norm", 255)}),
              picture({Backdrop(3, 8), GroupEnd(), lowerNormal, upperNormal, Folder("norm", 255)}));
}

}  // namespace

namespace {

// A clipping base's fill opacity fades its own pixels only: the layers
// clipped to it draw at their own opacity within its shape. An opaque base
// at fill 128 with an opaque layer clipped to it draws as the base at
// opacity 128 with the clipped layer cut to the base's rectangle above it.
TEST(LayerClipping, ABasesFillOpacityLeavesItsClippedLayersAtFullStrength)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer base = PixelLayer(4, 5, 10, 14, ColourPlanes(3, 14, 10, 8, 6));
    base.fillOpacity = 128;
    Layer clipped = PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, 8, 2));
    clipped.clipped = true;
    Layer faded = base;
    faded.fillOpacity = -1;
    faded.opacity = 128;
    std::vector<Bytes> cut(3, Bytes(14 * 10));
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 14; ++x) {
                cut[static_cast<std::size_t>(k)][static_cast<std::size_t>(y * 14 + x)] =
                    clipped.channels[static_cast<std::size_t>(k)]
                        .samples[static_cast<std::size_t>((y + 4) * kWidth + x + 5)];
            }
        }
    }
    const LoadedPicture ours =
        LoadPicture(WithoutRealComposite({"fill of a base", rgb, {Backdrop(3, 8), base, clipped}}));
    const LoadedPicture expected = LoadPicture(
        WithoutRealComposite({"faded base", rgb, {Backdrop(3, 8), faded, PixelLayer(4, 5, 10, 14, cut)}}));
    ASSERT_TRUE(ours.fromLayers) << ours.problem;
    ASSERT_TRUE(expected.fromLayers) << expected.problem;
    const PictureMatch match = ComparePictures(ours.picture, expected.picture, 1);
    EXPECT_EQ(match.within, 1.0) << "worst " << match.worst;
}

}  // namespace
