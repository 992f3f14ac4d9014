// The composite's transparency as a front end asks for it: which extra
// channel holds it by the file's signs, its plane raw and run-length at 8
// and 16 bits, the white matte taken out only where the colours were
// matted, and loads that do not ask left exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "psd/alpha_plane.h"
#include "psd/psd_image_loader.h"
#include "tests/support/layer_cases.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 3;

// The layer section with only its count (negative: the first extra channel
// holds the merged transparency), or with a merged-transparency block.
Bytes LayerCount(std::int16_t count)
{
    return Concat({Be32(2), Be16(static_cast<std::uint16_t>(count)), Be32(0)});
}
Bytes MergedTransparencyBlock()
{
    return Concat({Be32(0), Be32(0), Bytes{'8', 'B', 'I', 'M', 'M', 't', 'r', 'n'}, Be32(0)});
}
Bytes AlphaIdentifiers(std::uint32_t first)
{
    return ResourceBlock(1053, Be32(first));
}
// Channel display info with the first channel's kind (0 selected, 1
// protected areas, 2 spot colour).
Bytes DisplayInfo(std::uint8_t kind)
{
    Bytes data = Be32(1);
    data.insert(data.end(), 12, 0);
    data.push_back(kind);
    return ResourceBlock(1077, data);
}

// RGB planes of one colour under a ramp of alpha (0 at the left, 255 at the
// right), stored as they are or matted with white.
Planes RampPlanes(bool matted, int depth, int extraChannels = 1)
{
    const int bytes = depth / 8;
    const int colour[3] = {0, 128, 255};
    Planes planes(static_cast<std::size_t>(3 + extraChannels));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int alpha = x * 255 / (kWidth - 1);
            for (int c = 0; c < 3; ++c) {
                const int stored = matted ? (colour[c] * alpha + 255 * (255 - alpha) + 127) / 255 : colour[c];
                for (int b = 0; b < bytes; ++b) {
                    planes[static_cast<std::size_t>(c)].push_back(static_cast<std::uint8_t>(stored));
                }
            }
            for (int e = 0; e < extraChannels; ++e) {
                for (int b = 0; b < bytes; ++b) {
                    planes[static_cast<std::size_t>(3 + e)].push_back(static_cast<std::uint8_t>(alpha));
                }
            }
        }
    }
    return planes;
}

struct Signs {
    const char* name;
    Bytes layers;
    Bytes resources;
    TransparencySign sign;  // kNone: the channel is not transparency
};

std::vector<Signs> SignCases()
{
    return {
        {"negative layer count", LayerCount(-1), {}, TransparencySign::kNegativeLayerCount},
        {"negative count beside a selection's id", LayerCount(-1), AlphaIdentifiers(7),
         TransparencySign::kNegativeLayerCount},
        {"merged transparency block", MergedTransparencyBlock(), {}, TransparencySign::kMergedBlock},
        {"alpha identifier 0", LayerCount(1), AlphaIdentifiers(0), TransparencySign::kAlphaIdentifier},
        {"no sign at all", {}, {}, TransparencySign::kUnmarked},
        {"saved selection by its id", LayerCount(1), AlphaIdentifiers(3), TransparencySign::kNone},
        {"saved selection by display info", LayerCount(1), DisplayInfo(1), TransparencySign::kNone},
        {"spot channel", {}, DisplayInfo(2), TransparencySign::kNone},
    };
}

Bytes Build(const Signs& signs, const Planes& planes, int depth, bool runLength)
{
    PsdBuilder builder(PsdHeader{static_cast<std::int16_t>(planes.size()), kHeight, kWidth,
                                 static_cast<std::int16_t>(depth), 3});
    if (!signs.resources.empty()) {
        builder.Resource(signs.resources);
    }
    if (!signs.layers.empty()) {
        builder.LayerSection(signs.layers);
    }
    return runLength ? builder.RunLengthImage(planes).Build() : builder.RawImage(planes).Build();
}

}  // namespace

TEST(CompositeTransparency, TheChannelFollowsTheFilesSigns)
{
    for (const Signs& signs : SignCases()) {
        for (const int depth : {8, 16}) {
            for (const bool runLength : {false, true}) {
                SCOPED_TRACE(std::string(signs.name) + " at " + std::to_string(depth) +
                             (runLength ? " bits, run-length" : " bits, raw"));
                const TempFile file(Build(signs, RampPlanes(false, depth), depth, runLength));
                CPsdImageLoader loader;
                loader.KeepTransparency(true);
                ASSERT_EQ(loader.LoadFile(file.Path().c_str()), PSD_OK);
                const CompositeTransparency& transparency = loader.Transparency();
                EXPECT_EQ(transparency.sign, signs.sign);
                EXPECT_EQ(transparency.Present(), signs.sign != TransparencySign::kNone);
                if (transparency.Present()) {
                    EXPECT_EQ(transparency.channel, 3);
                    for (int x = 0; x < kWidth; ++x) {
                        EXPECT_EQ(transparency.alpha[static_cast<std::size_t>(kWidth + x)],
                                  x * 255 / (kWidth - 1));
                    }
                    EXPECT_FALSE(transparency.matted);
                }
            }
        }
    }
}

TEST(CompositeTransparency, TheMatteComesOutOnlyWhereTheColoursWereMatted)
{
    const Signs marked{"", LayerCount(-1), {}, TransparencySign::kNegativeLayerCount};
    for (const bool matted : {false, true}) {
        SCOPED_TRACE(matted ? "matted" : "not matted");
        const TempFile file(Build(marked, RampPlanes(matted, 8), 8, true));
        CPsdImageLoader loader;
        loader.KeepTransparency(true);
        ASSERT_EQ(loader.LoadFile(file.Path().c_str()), PSD_OK);
        EXPECT_EQ(loader.Transparency().matted, matted);
        const Picture picture = ReadPicture(loader.m_hBitmap);
        ASSERT_EQ(picture.width, kWidth);
        // Under alpha 0 a matted colour is lost (0); elsewhere it comes back
        // within the one level the stored sample held.
        EXPECT_EQ(picture.At(0, 1), matted ? RGB(0, 0, 0) : RGB(0, 128, 255));
        for (int x = 1; x < kWidth; ++x) {
            const COLORREF pixel = picture.At(x, 1);
            EXPECT_LE(std::abs(GetRValue(pixel) - 0), 2) << x;
            EXPECT_LE(std::abs(GetGValue(pixel) - 128), 2) << x;
            EXPECT_LE(std::abs(GetBValue(pixel) - 255), 2) << x;
        }
    }
}

TEST(CompositeTransparency, LoadsThatDoNotAskAreUnchanged)
{
    const Signs marked{"", LayerCount(-1), {}, TransparencySign::kNegativeLayerCount};
    const TempFile file(Build(marked, RampPlanes(true, 8), 8, false));
    CPsdImageLoader plain;
    ASSERT_EQ(plain.LoadFile(file.Path().c_str()), PSD_OK);
    EXPECT_FALSE(plain.Transparency().Present());
    CPsdImageLoader asking;
    asking.KeepTransparency(true);
    ASSERT_EQ(asking.LoadFile(file.Path().c_str()), PSD_OK);
    EXPECT_TRUE(asking.Transparency().Present());
    // The matted pixels are what the viewer draws.
    EXPECT_EQ(ReadPicture(plain.m_hBitmap).At(0, 0), RGB(255, 255, 255));
    EXPECT_FALSE(ReadPicture(plain.m_hBitmap) == ReadPicture(asking.m_hBitmap));
}

TEST(CompositeTransparency, ExtraDataCutShortGivesNoPlaneAndTheSameStatus)
{
    const Signs marked{"", LayerCount(-1), {}, TransparencySign::kNegativeLayerCount};
    const Bytes whole = Build(marked, RampPlanes(false, 8, 2), 8, true);
    // Cut inside the last channel: the colour channels and the plane may be
    // whole, but every cut is a clear outcome, never a crash.
    for (std::size_t cut = whole.size() - 12; cut < whole.size(); cut += 3) {
        const TempFile file(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
        CPsdImageLoader plain;
        CPsdImageLoader asking;
        asking.KeepTransparency(true);
        EXPECT_EQ(plain.LoadFile(file.Path().c_str()), asking.LoadFile(file.Path().c_str())) << cut;
    }
    // The transparency channel itself cut short: no plane.
    const Bytes one = Build(marked, RampPlanes(false, 8), 8, false);
    const TempFile cut(Bytes(one.begin(), one.end() - 4));
    CPsdImageLoader asking;
    asking.KeepTransparency(true);
    asking.LoadFile(cut.Path().c_str());
    EXPECT_FALSE(asking.Transparency().Present());
}

TEST(CompositeTransparency, LayersComposeOverTransparency)
{
    // A partly transparent layer alone: the viewer's picture is it over
    // white; with transparency kept, its coverage is the alpha and the
    // colours over white again give the viewer's picture.
    const PsdHeader rgb = Header(3, 3, 8);
    const TempFile alone(WithoutRealComposite({"overlay alone", rgb, {Overlay(3, 8)}}));
    CPsdImageLoader plain;
    CPsdImageLoader asking;
    asking.KeepTransparency(true);
    ASSERT_EQ(plain.LoadFile(alone.Path().c_str()), PSD_OK);
    ASSERT_EQ(asking.LoadFile(alone.Path().c_str()), PSD_OK);
    ASSERT_TRUE(plain.PictureFromLayers());
    ASSERT_TRUE(asking.PictureFromLayers());
    EXPECT_FALSE(plain.Transparency().Present());
    const CompositeTransparency& transparency = asking.Transparency();
    ASSERT_TRUE(transparency.Present());
    EXPECT_EQ(transparency.sign, TransparencySign::kComposedLayers);
    EXPECT_EQ(transparency.channel, -1);
    EXPECT_TRUE(transparency.matted);
    EXPECT_TRUE(transparency.anyTransparent);
    const Picture overWhite = ReadPicture(plain.m_hBitmap);
    const Picture unmatted = ReadPicture(asking.m_hBitmap);
    int clear = 0;
    for (int y = 0; y < overWhite.height; ++y) {
        for (int x = 0; x < overWhite.width; ++x) {
            const int a = transparency.alpha[static_cast<std::size_t>(y * overWhite.width + x)];
            clear += a == 0 ? 1 : 0;
            const auto matte = [a](int colour) { return (colour * a + 255 * (255 - a) + 127) / 255; };
            const COLORREF got = unmatted.At(x, y);
            const COLORREF want = overWhite.At(x, y);
            EXPECT_LE(std::abs(matte(GetRValue(got)) - GetRValue(want)), 1) << x << "," << y;
            EXPECT_LE(std::abs(matte(GetGValue(got)) - GetGValue(want)), 1) << x << "," << y;
            EXPECT_LE(std::abs(matte(GetBValue(got)) - GetBValue(want)), 1) << x << "," << y;
        }
    }
    EXPECT_GT(clear, 0);
    // Over an opaque backdrop nothing is transparent.
    const TempFile backed(WithoutRealComposite({"over a backdrop", rgb, TwoLayers()}));
    CPsdImageLoader opaque;
    opaque.KeepTransparency(true);
    ASSERT_EQ(opaque.LoadFile(backed.Path().c_str()), PSD_OK);
    EXPECT_FALSE(opaque.Transparency().anyTransparent);
}

// The plane comes zeroed, and the look for a byte below full covers every
// row part and the bytes past the last whole row, on one thread and on
// several (300 rows are split in parts of at least 64).
TEST(CompositeTransparency, AnyBelowFullFindsOneByteAnywhere)
{
    constexpr std::size_t kRowBytes = 7;
    constexpr std::size_t kRows = 300;
    CAlphaPlane plane;
    ASSERT_TRUE(plane.Allocate(kRowBytes * kRows + 3));
    EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](std::uint8_t a) { return a == 0; }));
    EXPECT_TRUE(AnyBelowFull(plane, kRowBytes, 4));
    std::fill(plane.begin(), plane.end(), std::uint8_t{255});
    for (const int threads : {1, 4}) {
        EXPECT_FALSE(AnyBelowFull(plane, kRowBytes, threads)) << threads;
        for (const std::size_t at :
             {std::size_t{0}, kRowBytes * 150 + 2, kRowBytes * kRows - 1, plane.size() - 1}) {
            plane[at] = 254;
            EXPECT_TRUE(AnyBelowFull(plane, kRowBytes, threads)) << threads << " " << at;
            plane[at] = 255;
        }
    }
    CAlphaPlane none;
    ASSERT_TRUE(none.Allocate(0));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(AnyBelowFull(none, kRowBytes, 4));
}
