// Documents without a real composite, drawn from their layers: fixtures of
// every blend mode, mask, clipping and group case, every compression and the
// colour modes, each compared with psd-tools' composition of the same file;
// and which files are composed at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "psd/colour_modes.h"
#include "tests/support/layer_builder.h"
#include "tests/support/layer_pictures.h"

using namespace psdtest;

namespace {

constexpr int kWidth = 29;
constexpr int kHeight = 19;

// A plane of `width` x `height` samples from a formula of x and y.
template <typename Formula>
Bytes PlaneOf(int width, int height, int depth, Formula formula)
{
    Bytes plane;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int value = formula(x, y) & 0xFF;
            plane.push_back(static_cast<std::uint8_t>(value));
            if (depth == 16) {
                plane.push_back(static_cast<std::uint8_t>(value * 7 + x));
            }
        }
    }
    return plane;
}

std::vector<Bytes> ColourPlanes(int planes, int width, int height, int depth, int seed)
{
    std::vector<Bytes> out;
    for (int k = 0; k < planes; ++k) {
        out.push_back(PlaneOf(width, height, depth, [=](int x, int y) {
            return (x * (9 + 5 * k + seed) + y * (13 + 3 * seed) + 40 * k + 17 * seed) % 256;
        }));
    }
    return out;
}

// An opaque layer over the whole canvas.
Layer Backdrop(int planes, int depth)
{
    return PixelLayer(0, 0, kHeight, kWidth, ColourPlanes(planes, kWidth, kHeight, depth, 0));
}

// A layer reaching past the canvas's top and right, with a transparency ramp.
Layer Overlay(int planes, int depth, int seed = 1)
{
    const int width = 28;
    const int height = 16;
    const Bytes alpha =
        PlaneOf(width, height, depth, [](int x, int y) { return x < 4 ? 255 : 40 + x * 7 + y * 3; });
    return PixelLayer(-4, 6, height, width, ColourPlanes(planes, width, height, depth, seed), alpha);
}

struct Case {
    std::string name;
    PsdHeader header;
    std::vector<Layer> layers;
};

PsdHeader Header(int colourMode, int channels, int depth)
{
    PsdHeader header;
    header.width = kWidth;
    header.height = kHeight;
    header.colourMode = static_cast<std::int16_t>(colourMode);
    header.channels = static_cast<std::int16_t>(channels);
    header.depth = static_cast<std::int16_t>(depth);
    return header;
}

// The file as Photoshop saves it without a composite: white image data and
// the version info saying that it is not real.
Bytes WithoutRealComposite(const Case& test)
{
    const int planes = test.header.channels;
    Planes white(static_cast<std::size_t>(planes),
                 Bytes(static_cast<std::size_t>(kWidth * kHeight * test.header.depth / 8), 255));
    return PsdBuilder(test.header)
        .Resource(VersionInfoBlock(false))
        .LayerSection(LayerSectionBody(test.layers, test.header.depth))
        .RawImage(white)
        .Build();
}

Layer GroupEnd()
{
    Layer end;
    end.sectionType = 3;
    end.hidden = true;
    end.name = "</Layer group>";
    return end;
}

Layer Folder(const std::string& mode, std::uint8_t opacity, int type = 1)
{
    Layer folder;
    folder.sectionType = type;
    folder.blendMode = mode;
    folder.sectionBlendMode = mode;
    folder.opacity = opacity;
    folder.name = "group";
    return folder;
}

LayerMask Mask(int top, int left, int bottom, int right, std::uint8_t defaultColour, std::uint8_t flags = 0)
{
    LayerMask mask{top, left, bottom, right, defaultColour, flags, Bytes()};
    mask.samples = PlaneOf(right - left, bottom - top, 8, [](int x, int y) { return x * 23 + y * 9; });
    return mask;
}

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
        // psd-tools draws vivid light as hard mix.
        {"mode vLit", "vivid light"},
        // psd-tools' SetSat scales only the smallest component by the new
        // saturation (operator precedence), so hue and saturation go wrong.
        {"mode hue ", "hue"},
        {"mode sat ", "saturation"},
        // psd-tools blends clipped layers onto their base in a way that does
        // not keep the base's colours where a clipped layer multiplies.
        {"clipping", "clipping"},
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
    const std::vector<Bytes> files = {
        WithoutRealComposite({"clipped", rgb, {Backdrop(3, 8), base, clipped}}),
        WithoutRealComposite({"unclipped", rgb, {Backdrop(3, 8), base, unclipped}}),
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
                    << x << ", " << y;
            }
        }
    }
}

std::vector<Layer> TwoLayers()
{
    return {Backdrop(3, 8), Overlay(3, 8)};
}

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
    }
    // The same broken section in a file that says its composite is not real
    // is read, and what is wrong with it is told.
    const LoadedPicture notReal = LoadPicture(
        PsdBuilder(rgb).Resource(VersionInfoBlock(false)).LayerSection(broken).RawImage(composite).Build());
    EXPECT_FALSE(notReal.fromLayers);
    EXPECT_NE(notReal.problem, "");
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

// Layer sections that lie end the composition cleanly: the picture stays
// the white one the file holds, never half drawn, and the reason is told.
TEST(LayerSelection, HostileLayerSectionsLeaveTheWhitePicture)
{
    const PsdHeader rgb = Header(kRgb, 3, 8);
    const Bytes good = LayerSectionBody(TwoLayers());
    // Offsets into the section body: info length (4), count (2), then the first record.
    constexpr std::size_t kRecord = 4 + 2;
    constexpr std::size_t kFirstChannelLength = kRecord + 16 + 2 + 2;
    struct Hostile {
        const char* name;
        Bytes section;
    };
    std::vector<Hostile> hostile;
    {
        Bytes section = good;
        section[4] = 0x7F;  // 32767 layers
        section[5] = 0xFF;
        hostile.push_back({"huge layer count", section});
    }
    {
        Bytes section = good;
        section[kFirstChannelLength] = 0x7F;  // a channel longer than the section
        hostile.push_back({"channel length past the section", section});
    }
    {
        Bytes section = good;
        section[0] = 0x7F;  // layer info longer than the section
        hostile.push_back({"layer info length past the section", section});
    }
    {
        // The last layer's run-length rows claim more bytes than its channel
        // holds: the first row count of its last channel is raised.
        Layer top = Overlay(3, 8);
        Bytes section = LayerSectionBody({Backdrop(3, 8), top});
        const Bytes lastChannel =
            ChannelData(top.channels.back().samples, 28, 16, 8, ChannelCompression::kRunLength);
        const std::size_t lastAt = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), lastChannel.begin(), lastChannel.end()) -
            section.begin());
        ASSERT_LT(lastAt, section.size());
        section[lastAt + 2] = 0xFF;  // the first row's count
        hostile.push_back({"run-length counts past their channel", section});
        Bytes badRow = LayerSectionBody({Backdrop(3, 8), top});
        // The last row (the first ones lie above the canvas) starts with a
        // literal run of 128 bytes in a 28-byte row.
        std::size_t lastRow = lastAt + 2 + 2 * 16;
        for (std::size_t row = 0; row + 1 < 16; ++row) {
            lastRow +=
                static_cast<std::size_t>(badRow[lastAt + 2 + 2 * row] << 8 | badRow[lastAt + 3 + 2 * row]);
        }
        badRow[lastRow] = 0x7F;
        hostile.push_back({"run-length rows that do not decode", badRow});
    }
    {
        std::vector<Layer> layers = TwoLayers();
        layers[1].compression = ChannelCompression::kZip;
        Bytes section = LayerSectionBody(layers);
        // The last channel's deflate stream is cut off in the middle: its
        // bytes are overwritten with a stored block header that never ends.
        const Bytes lastChannel =
            ChannelData(layers[1].channels.back().samples, 28, 16, 8, ChannelCompression::kZip);
        const std::size_t lastAt = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), lastChannel.begin(), lastChannel.end()) -
            section.begin());
        ASSERT_LT(lastAt, section.size());
        for (std::size_t i = lastAt + 4; i < lastAt + lastChannel.size(); ++i) {
            section[i] = 0xAB;
        }
        hostile.push_back({"ZIP data that does not inflate", section});
    }
    {
        Bytes section = good;
        // An unknown compression method in the first channel.
        const Layer backdrop = Backdrop(3, 8);
        const Bytes firstChannel = ChannelData(backdrop.channels.front().samples, kWidth, kHeight, 8,
                                               ChannelCompression::kRunLength);
        const std::size_t at = static_cast<std::size_t>(
            std::search(section.begin(), section.end(), firstChannel.begin(), firstChannel.end()) -
            section.begin());
        ASSERT_LT(at, section.size());
        section[at + 1] = 9;
        hostile.push_back({"unknown channel compression", section});
    }
    for (const Hostile& test : hostile) {
        for (int threads : {1, 4}) {
            const LoadedPicture loaded = LoadPicture(PsdBuilder(rgb)
                                                         .Resource(VersionInfoBlock(false))
                                                         .LayerSection(test.section)
                                                         .RawImage(Planes(3, Bytes(kWidth * kHeight, 255)))
                                                         .Build(),
                                                     threads);
            EXPECT_EQ(loaded.status, PSD_OK) << test.name;
            EXPECT_FALSE(loaded.fromLayers) << test.name;
            EXPECT_NE(loaded.problem, "") << test.name;
            EXPECT_TRUE(AllWhite(loaded.picture)) << test.name << " with " << threads << " threads";
        }
    }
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

}  // namespace

namespace {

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
