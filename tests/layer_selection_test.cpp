// Which files are drawn from their layers: only those whose version info
// says the composite is not real, from a file or from memory, on every
// thread count alike; every other file exactly as before, its layer section
// unread.

#include <gtest/gtest.h>

#include "psd/colour_modes.h"
#include "tests/support/fixture_set.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_cases.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr int kWidth = kCaseWidth;
constexpr int kHeight = kCaseHeight;

// Files whose composite is real are drawn from it, whatever their layers say,
// and their layer section is not read: a broken one shows no problem.
TEST(LayerSelection, RealCompositesAreDrawnAsBefore)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Planes composite = PatternPlanes(3, kWidth, kHeight, 8);
    const Bytes layers = LayerSectionBody(TwoLayers());
    Bytes broken = layers;
    broken[4 + 2 + 16 + 1] = 60;  // the first layer has 60 channels
    struct Variant {
        const char* name;
        Bytes resources;
        Bytes layerSection;
    };
    const std::vector<Variant> variants = {
        {"without version info", Bytes(), layers},
        {"version info with real merged data", VersionInfoBlock(true), layers},
        {"without version info, a broken layer section", Bytes(), broken},
        {"real merged data, a broken layer section", VersionInfoBlock(true), broken},
    };
    const LoadedPicture plain = LoadPicture(PsdBuilder(rgb).RawImage(composite).Build());
    for (const Variant& variant : variants) {
        PsdBuilder builder(rgb);
        if (!variant.resources.empty()) {
            builder.Resource(variant.resources);
        }
        const LoadedPicture loaded =
            LoadPicture(builder.LayerSection(variant.layerSection).RawImage(composite).Build());
        EXPECT_EQ(loaded.status, PSD_OK) << variant.name;
        EXPECT_TRUE(loaded.picture == plain.picture) << variant.name;
        EXPECT_FALSE(loaded.fromLayers) << variant.name;
        EXPECT_EQ(loaded.layers, -1) << variant.name;
        EXPECT_EQ(loaded.problem, "") << variant.name;
        EXPECT_EQ(loaded.problemKind, LayerProblem::kNone) << variant.name;
    }
    // The same broken section in a file that says its composite is not real
    // is read, and what is wrong with it is told.
    const LoadedPicture notReal = LoadPicture(
        PsdBuilder(rgb).Resource(VersionInfoBlock(false)).LayerSection(broken).RawImage(composite).Build());
    EXPECT_FALSE(notReal.fromLayers);
    EXPECT_EQ(notReal.problemKind, LayerProblem::kChannelCount);
    EXPECT_EQ(notReal.problem, LayerProblemText(LayerProblem::kChannelCount));
    EXPECT_TRUE(notReal.picture == plain.picture);
}

TEST(LayerSelection, ASectionWithoutLayersKeepsTheCompositeImage)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Planes composite = PatternPlanes(3, kWidth, kHeight, 8);
    const LoadedPicture plain = LoadPicture(PsdBuilder(rgb).RawImage(composite).Build());
    const LoadedPicture loaded = LoadPicture(PsdBuilder(rgb)
                                                 .Resource(VersionInfoBlock(false))
                                                 .LayerSection(LayerSectionBody({}))
                                                 .RawImage(composite)
                                                 .Build());
    EXPECT_TRUE(loaded.picture == plain.picture);
    EXPECT_FALSE(loaded.fromLayers);
    EXPECT_EQ(loaded.layers, 0);
    EXPECT_EQ(loaded.problem, "");
}

// Every thread count gives the same picture, ZIP channels (inflated in
// order across bands) included.
TEST(LayerBands, EveryThreadCountDrawsTheSamePicture)
{
    PsdHeader header = Header(kRgb, 3, 8);
    header.width = 301;
    header.height = 517;
    std::vector<Layer> layers;
    for (int i = 0; i < 4; ++i) {
        const int top = -20 + 60 * i;
        const int left = -10 + 40 * i;
        Layer layer = PixelLayer(top, left, 400, 250, ColourPlanes(3, 250, 400, 8, i + 1),
                                 PlaneOf(250, 400, 8, [](int x, int y) { return x + y; }));
        layer.compression = static_cast<ChannelCompression>(i);
        layer.blendMode = i % 2 == 0 ? "norm" : "scrn";
        layers.push_back(layer);
    }
    const Bytes file = PsdBuilder(header)
                           .Resource(VersionInfoBlock(false))
                           .LayerSection(LayerSectionBody(layers))
                           .RawImage(Planes(3, Bytes(301 * 517, 255)))
                           .Build();
    const LoadedPicture single = LoadPicture(file, 1);
    ASSERT_TRUE(single.fromLayers) << single.problem;
    for (int threads : {2, 5, 16}) {
        const LoadedPicture banded = LoadPicture(file, threads);
        EXPECT_TRUE(banded.fromLayers) << banded.problem;
        EXPECT_TRUE(banded.picture == single.picture) << threads << " threads";
    }
}

// A file held in memory is composed from its layers as the same file on disk is.
TEST(LayerSelection, FilesInMemoryAreComposedToo)
{
    const Bytes file = PsdBuilder(Header(kRgb, 3, 8))
                           .Resource(VersionInfoBlock(false))
                           .LayerSection(LayerSectionBody(TwoLayers()))
                           .RawImage(Planes(3, Bytes(kWidth * kHeight, 255)))
                           .Build();
    const LoadedPicture fromFile = LoadPicture(file);
    ASSERT_TRUE(fromFile.fromLayers) << fromFile.problem;
    CPsdImageLoader loader;
    ASSERT_EQ(loader.LoadMemory(file.data(), file.size()), PSD_OK);
    EXPECT_TRUE(loader.PictureFromLayers());
    EXPECT_TRUE(ReadPicture(loader.m_hBitmap) == fromFile.picture);
}

}  // namespace

namespace {

// The fixture the sweeps and the fuzzers' seeds start from is composed from
// its layers, so that they reach the layer code.
TEST(LayerSelection, TheSweepsLayeredFixtureIsComposed)
{
    for (const Fixture& fixture : FixtureSet()) {
        const LoadedPicture loaded = LoadPicture(fixture.bytes, 2);
        const bool layered = fixture.name == "rgb8_rle_layers_without_composite";
        EXPECT_EQ(loaded.fromLayers, layered) << fixture.name << ": " << loaded.problem;
        if (layered) {
            EXPECT_EQ(loaded.layers, 5);
        }
    }
}

}  // namespace

namespace {

// Dissolve draws each pixel either wholly from the layer or not at all, by a
// fixed pattern: the same picture every time, about as many pixels taken as
// the layer's coverage says.
TEST(LayerBlending, DissolveTakesWholePixelsByAFixedPattern)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    Layer top = PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(3, kWidth, kHeight, 8, 3));
    top.opacity = 100;
    Layer opaque = top;
    opaque.opacity = 255;
    top.blendMode = "diss";
    const LoadedPicture dissolved =
        LoadPicture(WithoutRealComposite({"dissolve", rgb, {Backdrop(3, 8), top}}));
    ASSERT_TRUE(dissolved.fromLayers) << dissolved.problem;
    const LoadedPicture below = LoadPicture(WithoutRealComposite({"below", rgb, {Backdrop(3, 8)}}));
    const LoadedPicture above = LoadPicture(WithoutRealComposite({"above", rgb, {Backdrop(3, 8), opaque}}));
    int taken = 0;
    for (std::size_t i = 0; i < dissolved.picture.pixels.size(); ++i) {
        const COLORREF pixel = dissolved.picture.pixels[i];
        ASSERT_TRUE(pixel == below.picture.pixels[i] || pixel == above.picture.pixels[i]) << i;
        taken += pixel == above.picture.pixels[i] && pixel != below.picture.pixels[i] ? 1 : 0;
    }
    const double share = static_cast<double>(taken) / static_cast<double>(dissolved.picture.pixels.size());
    EXPECT_NEAR(share, 100.0 / 255.0, 0.08);
    EXPECT_TRUE(LoadPicture(WithoutRealComposite({"dissolve", rgb, {Backdrop(3, 8), top}}), 3).picture ==
                dissolved.picture);
}

}  // namespace
