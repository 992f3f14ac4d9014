// The renderer's direct pixel store leaves a bitmap byte for byte as GDI's
// own SetPixel does: the same images drawn both ways, padding bytes and
// points outside the bitmap included. Under Wine and on Windows the plain
// path is the system's SetPixel; on the stand-in it is ours.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pixel_store.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "tests/support/gdi_objects.h"

namespace {

// The bitmap's bits, padding included, bottom row first.
std::vector<BYTE> BitsOf(HBITMAP bitmap)
{
    GdiFlush();
    DIBSECTION section{};
    if (GetObject(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) {
        ADD_FAILURE() << "not a DIB section";
        return {};
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(section.dsBm.bmWidth) * 24 + 31) / 32 * 4;
    const BYTE* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    return std::vector<BYTE>(bits, bits + rowBytes * static_cast<std::size_t>(section.dsBm.bmHeight));
}

// A 24-bit section whose every byte, padding too, starts as a pattern that no
// drawing gives, so that a store a row or a byte off shows.
HBITMAP PatternedSection(LONG width, LONG height)
{
    HBITMAP bitmap = psdtest::MakeDibSection(width, height);
    DIBSECTION section{};
    GetObject(bitmap, sizeof section, &section);
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    BYTE* bits = static_cast<BYTE*>(section.dsBm.bmBits);
    for (std::size_t i = 0; i < rowBytes * static_cast<std::size_t>(height); ++i) {
        bits[i] = static_cast<BYTE>(i * 131 + 7);
    }
    return bitmap;
}

struct Drawing {
    bool drew = false;
    bool direct = false;
    std::vector<BYTE> before;  // the pattern
    std::vector<BYTE> bits;
};

Drawing Draw(bool direct, const std::vector<BYTE>& samples, const SampleLayout& layout,
             const PsdHeaderFields& header, const ColourTableBlock& table)
{
    HBITMAP bitmap = PatternedSection(header.width, header.height);
    Drawing drawing;
    drawing.before = BitsOf(bitmap);
    {
        const psdtest::SelectedBitmap selected(bitmap);
        const CPixelStore store =
            direct ? CPixelStore(selected.Dc()) : CPixelStore::ThroughSetPixel(selected.Dc());
        drawing.direct = store.StoresDirectly();
        drawing.drew = DrawSamples(store, samples.data(), layout, header, table);
    }
    drawing.bits = BitsOf(bitmap);
    DeleteObject(bitmap);
    return drawing;
}

struct ModeCase {
    std::int16_t mode;
    std::int16_t channels;
};

TEST(PixelStore, DrawsEveryRuleAndLayoutAsSetPixelDoes)
{
    const ModeCase modes[] = {{kGreyscale, 1}, {kDuotone, 2},      {kIndexed, 1},     {kRgb, 3},
                              {kRgb, 4},       {kCmyk, 4},         {kCmyk, 5},        {kLab, 3},
                              {kLab, 4},       {kMultichannel, 3}, {kMultichannel, 4}};
    // 1 x 1; rows of 9, 15 and 12291 bytes, padded to 12, 16 and 12292.
    const std::int32_t sizes[][2] = {{1, 1}, {3, 5}, {5, 3}, {4097, 2}};
    std::vector<BYTE> tableBytes(768);
    for (std::size_t i = 0; i < tableBytes.size(); ++i) {
        tableBytes[i] = static_cast<BYTE>(i * 7 + 3);
    }
    ColourTableBlock table;
    table.length = 768;
    table.data = tableBytes.data();
    table.held = 768;
    std::uint32_t noise = 0x12345678u;
    for (const ModeCase& mode : modes) {
        for (const std::int16_t depth : {std::int16_t{8}, std::int16_t{16}}) {
            for (const auto& size : sizes) {
                PsdHeaderFields header;
                header.colourMode = mode.mode;
                header.channels = mode.channels;
                header.width = size[0];
                header.height = size[1];
                header.depth = depth;
                const std::int64_t pixels = std::int64_t{size[0]} * size[1];
                const std::int64_t sampleBytes = depth / 8;
                // The layouts the loader makes: planes of whole samples, and
                // for raw 16-bit RGB the high bytes of each pixel side by side.
                std::vector<SampleLayout> layouts = {
                    SampleLayout::Planar(mode.channels * pixels * sampleBytes, pixels, sampleBytes)};
                if (mode.mode == kRgb && depth == 16) {
                    layouts.push_back(SampleLayout::Interleaved(mode.channels * pixels, 3, 1));
                }
                for (const SampleLayout& layout : layouts) {
                    std::vector<BYTE> samples(static_cast<std::size_t>(layout.size));
                    for (BYTE& sample : samples) {
                        noise = noise * 1664525u + 1013904223u;
                        sample = static_cast<BYTE>(noise >> 24);
                    }
                    const std::string what =
                        "mode " + std::to_string(mode.mode) + ", " + std::to_string(mode.channels) +
                        " channels, depth " + std::to_string(depth) + ", " + std::to_string(size[0]) + " x " +
                        std::to_string(size[1]) + ", pixel stride " + std::to_string(layout.pixelStride);
                    const Drawing plain = Draw(false, samples, layout, header, table);
                    const Drawing direct = Draw(true, samples, layout, header, table);
                    ASSERT_TRUE(plain.drew) << what;
                    ASSERT_TRUE(direct.drew) << what;
                    ASSERT_FALSE(plain.direct) << what;
                    ASSERT_TRUE(direct.direct) << what;
                    ASSERT_EQ(direct.bits.size(), plain.bits.size()) << what;
                    EXPECT_TRUE(direct.bits == plain.bits) << what;
                    // The comparison is of pictures, not of two untouched patterns.
                    EXPECT_FALSE(plain.bits == plain.before) << what;
                }
            }
        }
    }
}

TEST(PixelStore, PointsOutsideTheBitmapChangeNothing)
{
    const std::pair<int, int> outside[] = {{-1, 0},      {3, 0},       {0, -1}, {0, 2},
                                           {INT_MIN, 0}, {0, INT_MAX}, {3, 2}};
    std::vector<BYTE> before;
    for (const bool direct : {false, true}) {
        HBITMAP bitmap = PatternedSection(3, 2);
        if (before.empty()) {
            before = BitsOf(bitmap);
        }
        {
            const psdtest::SelectedBitmap selected(bitmap);
            const CPixelStore store =
                direct ? CPixelStore(selected.Dc()) : CPixelStore::ThroughSetPixel(selected.Dc());
            for (const auto& point : outside) {
                store.SetPixel(point.first, point.second, RGB(1, 2, 3));
            }
        }
        EXPECT_TRUE(BitsOf(bitmap) == before) << (direct ? "direct" : "through SetPixel");
        DeleteObject(bitmap);
    }
}

TEST(PixelStore, AnythingButA24BitSectionGoesThroughSetPixel)
{
    // A fresh memory context holds its 1 x 1 monochrome bitmap.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(CPixelStore(dc).StoresDirectly());
    DeleteDC(dc);
    EXPECT_FALSE(CPixelStore(nullptr).StoresDirectly());
#ifdef _WIN32
    // The stand-in makes 24-bit sections only; Windows makes others too.
    HBITMAP deep = psdtest::MakeDibSection(2, 2, 32);
    ASSERT_NE(deep, nullptr);
    {
        const psdtest::SelectedBitmap selected(deep);
        const CPixelStore store(selected.Dc());
        EXPECT_FALSE(store.StoresDirectly());
        store.SetPixel(1, 0, RGB(10, 20, 30));
        EXPECT_EQ(GetPixel(selected.Dc(), 1, 0), RGB(10, 20, 30));
    }
    DeleteObject(deep);
#endif
}

}  // namespace
