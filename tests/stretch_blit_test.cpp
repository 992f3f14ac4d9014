// How StretchBlt maps cells in the default stretch mode, cell for cell. The
// tables hold what the Win32 GDI does, so the same tests pass on Windows (and
// under Wine) and on our stand-in: enlarging repeats the source cell nearest
// each destination cell's centre, shrinking ANDs together the source cells
// whose centres fall in one destination cell. Further down: COLORONCOLOR
// keeps the nearest cell, and HALFTONE keeps a shrunk picture's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "platform/win32_gdi.h"
#include "tests/support/gdi_objects.h"

using namespace psdtest;

namespace {

using CellSet = DWORD;  // bit i set: source cell i went into the cell

CellSet Cells(std::initializer_list<int> cells)
{
    CellSet set = 0;
    for (int cell : cells) {
        set |= DWORD{1} << cell;
    }
    return set;
}

// Stretches a line of `from` cells to `to` cells, across or down, and tells
// which source cells make up each destination cell. Source cell i is white
// but for bit i, so the AND of merged cells names exactly the cells merged.
std::vector<CellSet> StretchLine(int from, int to, bool down, int mode = BLACKONWHITE)
{
    HBITMAP source = down ? MakeDibSection(1, from) : MakeDibSection(from, 1);
    HBITMAP target = down ? MakeDibSection(1, to) : MakeDibSection(to, 1);
    std::vector<CellSet> cells;
    {
        const SelectedBitmap sourceDc(source);
        const SelectedBitmap targetDc(target);
        for (int i = 0; i < from; ++i) {
            SetPixel(sourceDc.Dc(), down ? 0 : i, down ? i : 0, 0x00FFFFFF & ~(DWORD{1} << i));
        }
        SetStretchBltMode(targetDc.Dc(), mode);
        if (down) {
            StretchBlt(targetDc.Dc(), 0, 0, 1, to, sourceDc.Dc(), 0, 0, 1, from, SRCCOPY);
        } else {
            StretchBlt(targetDc.Dc(), 0, 0, to, 1, sourceDc.Dc(), 0, 0, from, 1, SRCCOPY);
        }
        for (int j = 0; j < to; ++j) {
            cells.push_back(~GetPixel(targetDc.Dc(), down ? 0 : j, down ? j : 0) & 0x00FFFFFF);
        }
    }
    DeleteObject(source);
    DeleteObject(target);
    return cells;
}

struct LineCase {
    int from;
    int to;
    std::vector<CellSet> cells;
};

const std::vector<LineCase>& LineCases()
{
    static const std::vector<LineCase> cases = {
        {1, 1, {Cells({0})}},
        {5, 5, {Cells({0}), Cells({1}), Cells({2}), Cells({3}), Cells({4})}},
        // Enlarging: a centre that falls on a boundary takes the lower cell.
        {2, 5, {Cells({0}), Cells({0}), Cells({0}), Cells({1}), Cells({1})}},
        {3, 7, {Cells({0}), Cells({0}), Cells({1}), Cells({1}), Cells({1}), Cells({2}), Cells({2})}},
        {4,
         10,
         {Cells({0}), Cells({0}), Cells({0}), Cells({1}), Cells({1}), Cells({2}), Cells({2}), Cells({2}),
          Cells({3}), Cells({3})}},
        {1, 3, {Cells({0}), Cells({0}), Cells({0})}},
        // Shrinking: whole runs of source cells merge.
        {7, 3, {Cells({0, 1}), Cells({2, 3, 4}), Cells({5, 6})}},
        {10, 4, {Cells({0, 1, 2}), Cells({3, 4}), Cells({5, 6, 7}), Cells({8, 9})}},
        {13, 5, {Cells({0, 1, 2}), Cells({3, 4}), Cells({5, 6, 7}), Cells({8, 9}), Cells({10, 11, 12})}},
        {4, 2, {Cells({0, 1}), Cells({2, 3})}},
        // A single destination cell leaves out the last source cell.
        {2, 1, {Cells({0})}},
        {5, 1, {Cells({0, 1, 2, 3})}},
    };
    return cases;
}

TEST(StretchBlit, CellsAcrossMapAsTheDefaultStretchModeMapsThem)
{
    for (const LineCase& line : LineCases()) {
        EXPECT_EQ(StretchLine(line.from, line.to, false), line.cells) << line.from << " -> " << line.to;
    }
}

TEST(StretchBlit, CellsDownMapAsTheDefaultStretchModeMapsThem)
{
    for (const LineCase& line : LineCases()) {
        EXPECT_EQ(StretchLine(line.from, line.to, true), line.cells) << line.from << " -> " << line.to;
    }
}

TEST(StretchBlit, ShrinkingMergesBothWaysAndKeepsADarkLine)
{
    // A 4 x 4 white picture with one black column, halved: the column survives
    // in the merged cells it falls in, and a red cell tints its quadrant.
    HBITMAP source = MakeDibSection(4, 4);
    HBITMAP target = MakeDibSection(3, 3);  // one spare column and row stay as they were
    {
        const SelectedBitmap sourceDc(source);
        const SelectedBitmap targetDc(target);
        const RECT all{0, 0, 4, 4};
        FillRect(sourceDc.Dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FillRect(targetDc.Dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        for (int y = 0; y < 4; ++y) {
            SetPixel(sourceDc.Dc(), 1, y, RGB(0, 0, 0));
        }
        SetPixel(sourceDc.Dc(), 3, 3, RGB(255, 0, 0));
        EXPECT_TRUE(StretchBlt(targetDc.Dc(), 0, 0, 2, 2, sourceDc.Dc(), 0, 0, 4, 4, SRCCOPY));
        EXPECT_EQ(GetPixel(targetDc.Dc(), 0, 0), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(targetDc.Dc(), 0, 1), RGB(0, 0, 0));
        EXPECT_EQ(GetPixel(targetDc.Dc(), 1, 0), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(targetDc.Dc(), 1, 1), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(targetDc.Dc(), 2, 2), RGB(255, 255, 255));
    }
    DeleteObject(source);
    DeleteObject(target);
}

// Enlarges a 1 x 1 picture into a destination rectangle that overhangs a
// 3 x 2 target on every side, and tells whether the whole target took it.
bool OverhangingStretchFillsTheTarget(int x, int y, int width, int height)
{
    HBITMAP source = MakeDibSection(1, 1);
    HBITMAP target = MakeDibSection(3, 2);
    bool filled = false;
    {
        const SelectedBitmap sourceDc(source);
        const SelectedBitmap targetDc(target);
        SetPixel(sourceDc.Dc(), 0, 0, RGB(10, 20, 30));
        filled = StretchBlt(targetDc.Dc(), x, y, width, height, sourceDc.Dc(), 0, 0, 1, 1, SRCCOPY) != FALSE;
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                filled = filled && GetPixel(targetDc.Dc(), column, row) == RGB(10, 20, 30);
            }
        }
    }
    DeleteObject(source);
    DeleteObject(target);
    return filled;
}

TEST(StretchBlit, DestinationCellsOffTheSurfaceAreSkipped)
{
    EXPECT_TRUE(OverhangingStretchFillsTheTarget(-500, -500, 1000, 1000));
#ifndef _WIN32
    // Our stand-in works out only the cells on its surface, so even extents
    // near the limit of an int cost no more than the six cells drawn. (The
    // Win32 GDI under Wine does not survive such extents; nothing calls it so.)
    EXPECT_TRUE(OverhangingStretchFillsTheTarget(-1000000, -1000000, 2000000000, 2000000000));
#endif
}

TEST(StretchBlit, ModeIsSetPerContextAndAnUnknownModeRefused)
{
    HBITMAP bitmap = MakeDibSection(2, 2);
    {
        const SelectedBitmap dc(bitmap);
        EXPECT_EQ(GetStretchBltMode(dc.Dc()), BLACKONWHITE);
        EXPECT_EQ(SetStretchBltMode(dc.Dc(), HALFTONE), BLACKONWHITE);
        EXPECT_EQ(SetStretchBltMode(dc.Dc(), COLORONCOLOR), HALFTONE);
        EXPECT_EQ(SetStretchBltMode(dc.Dc(), 0), 0);
        EXPECT_EQ(SetStretchBltMode(dc.Dc(), 5), 0);
        EXPECT_EQ(GetStretchBltMode(dc.Dc()), COLORONCOLOR);
        POINT previous{-1, -1};
        EXPECT_TRUE(SetBrushOrgEx(dc.Dc(), 0, 0, &previous));
        EXPECT_EQ(previous.x, 0);
        EXPECT_EQ(previous.y, 0);
    }
    {
        // Each context has its own mode.
        const SelectedBitmap other(bitmap);
        EXPECT_EQ(GetStretchBltMode(other.Dc()), BLACKONWHITE);
    }
    DeleteObject(bitmap);
}

// COLORONCOLOR keeps one source cell of those that the default mode would
// merge into each destination cell, unmixed, and enlarges as every mode
// does.
TEST(StretchBlit, ColourOnColourKeepsOneCellOfEachMerge)
{
    for (const LineCase& line : LineCases()) {
        for (const bool down : {false, true}) {
            const std::vector<CellSet> kept = StretchLine(line.from, line.to, down, COLORONCOLOR);
            ASSERT_EQ(kept.size(), line.cells.size());
            for (std::size_t j = 0; j < kept.size(); ++j) {
                const bool oneCell = kept[j] != 0 && (kept[j] & (kept[j] - 1)) == 0;
                const bool ofTheMerge = (kept[j] & line.cells[j]) == kept[j];
                // A lone destination cell may keep the source cell that the
                // default mode leaves out.
                const bool lone = line.to == 1 && kept[j] == Cells({line.from - 1});
                EXPECT_TRUE(oneCell && (ofTheMerge || lone))
                    << line.from << " -> " << line.to << (down ? " down" : " across") << ", cell " << j;
            }
        }
    }
}

#ifndef _WIN32
// Our COLORONCOLOR keeps the source cell whose centre is nearest the
// destination cell's own, a tie taking the lower. (The Win32 GDI under Wine
// keeps the merge's last cell in memory order, which is bottom-up.)
TEST(StretchBlit, ColourOnColourKeepsTheNearestCell)
{
    const struct {
        int from;
        int to;
        std::vector<CellSet> cells;
    } cases[] = {
        {7, 3, {Cells({1}), Cells({3}), Cells({5})}},
        {10, 4, {Cells({1}), Cells({3}), Cells({6}), Cells({8})}},
        {4, 2, {Cells({0}), Cells({2})}},
        {5, 1, {Cells({2})}},
        {2, 1, {Cells({0})}},
        {2, 5, {Cells({0}), Cells({0}), Cells({0}), Cells({1}), Cells({1})}},
    };
    for (const auto& line : cases) {
        EXPECT_EQ(StretchLine(line.from, line.to, false, COLORONCOLOR), line.cells)
            << line.from << " -> " << line.to;
        EXPECT_EQ(StretchLine(line.from, line.to, true, COLORONCOLOR), line.cells)
            << line.from << " -> " << line.to;
    }
}
#endif

// A picture of uniform noise shrunk into the frame of the viewer: the
// default mode's AND darkens it to nearly black, HALFTONE keeps its mean
// colour (a plain average would be 127.5 in each channel).
std::vector<double> MeanAfterShrinking(int mode)
{
    constexpr int kWidth = 1200;
    constexpr int kHeight = 900;
    constexpr int kToWidth = 338;
    constexpr int kToHeight = 253;
    HBITMAP source = MakeDibSection(kWidth, kHeight);
    HBITMAP target = MakeDibSection(kToWidth, kToHeight);
    std::vector<double> means(6, 0.0);  // the source's red, green, blue, then the shrunk picture's
    {
        const SelectedBitmap from(source);
        const SelectedBitmap to(target);
        std::uint32_t seed = 7;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const COLORREF colour = seed >> 8 & 0xFFFFFF;
                SetPixel(from.Dc(), x, y, colour);
                means[0] += GetRValue(colour);
                means[1] += GetGValue(colour);
                means[2] += GetBValue(colour);
            }
        }
        SetStretchBltMode(to.Dc(), mode);
        SetBrushOrgEx(to.Dc(), 0, 0, nullptr);
        EXPECT_TRUE(
            StretchBlt(to.Dc(), 0, 0, kToWidth, kToHeight, from.Dc(), 0, 0, kWidth, kHeight, SRCCOPY));
        for (int y = 0; y < kToHeight; ++y) {
            for (int x = 0; x < kToWidth; ++x) {
                const COLORREF colour = GetPixel(to.Dc(), x, y);
                means[3] += GetRValue(colour);
                means[4] += GetGValue(colour);
                means[5] += GetBValue(colour);
            }
        }
    }
    for (int channel = 0; channel < 3; ++channel) {
        means[static_cast<std::size_t>(channel)] /= double{kWidth} * kHeight;
        means[static_cast<std::size_t>(channel) + 3] /= double{kToWidth} * kToHeight;
    }
    DeleteObject(source);
    DeleteObject(target);
    return means;
}

TEST(StretchBlit, HalftoneKeepsTheMeanColourOfAShrunkPicture)
{
    const std::vector<double> halftone = MeanAfterShrinking(HALFTONE);
    const std::vector<double> anded = MeanAfterShrinking(BLACKONWHITE);
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(halftone[channel + 3], halftone[channel], 2.0) << "channel " << channel;
        EXPECT_LT(anded[channel + 3], 10.0) << "channel " << channel;
    }
}

#ifndef _WIN32
// Our HALFTONE is an exact area average: each destination cell takes the
// mean of the source area it covers, cells cut by its edges counted by the
// part inside. (The Win32 GDI under Wine averages only part of the area,
// so these exact values hold for the stand-in alone.)
TEST(StretchBlit, HalftoneIsAnAreaAverage)
{
    const struct {
        std::vector<BYTE> from;
        std::vector<BYTE> to;
    } cases[] = {
        {{0, 90, 180, 255}, {45, 218}},
        {{30, 60, 90}, {40, 80}},      // thirds: (2 x 30 + 60) / 3, (60 + 2 x 90) / 3
        {{0, 255}, {0, 128, 255}},     // enlarged: the middle cell straddles both
        {{10, 20, 30, 40, 50}, {30}},  // one cell takes the whole line
        {{100}, {100, 100, 100, 100}},
        {{0, 0, 0, 255, 255, 255, 255}, {0, 182, 255}},  // (2/3 x 0 + 255 + 2/3 x 255) / (7/3)
    };
    for (const auto& line : cases) {
        const int from = static_cast<int>(line.from.size());
        const int to = static_cast<int>(line.to.size());
        for (const bool down : {false, true}) {
            HBITMAP source = down ? MakeDibSection(1, from) : MakeDibSection(from, 1);
            HBITMAP target = down ? MakeDibSection(1, to) : MakeDibSection(to, 1);
            {
                const SelectedBitmap sourceDc(source);
                const SelectedBitmap targetDc(target);
                for (int i = 0; i < from; ++i) {
                    const BYTE v = line.from[static_cast<std::size_t>(i)];
                    SetPixel(sourceDc.Dc(), down ? 0 : i, down ? i : 0, RGB(v, 0, 255));
                }
                SetStretchBltMode(targetDc.Dc(), HALFTONE);
                StretchBlt(targetDc.Dc(), 0, 0, down ? 1 : to, down ? to : 1, sourceDc.Dc(), 0, 0,
                           down ? 1 : from, down ? from : 1, SRCCOPY);
                for (int j = 0; j < to; ++j) {
                    const COLORREF got = GetPixel(targetDc.Dc(), down ? 0 : j, down ? j : 0);
                    const int v = line.to[static_cast<std::size_t>(j)];
                    EXPECT_EQ(GetRValue(got), v)
                        << from << " -> " << to << " cell " << j << (down ? " down" : "");
                    EXPECT_EQ(GetGValue(got), 0) << from << " -> " << to << " cell " << j;
                    EXPECT_EQ(GetBValue(got), 255) << from << " -> " << to << " cell " << j;
                }
            }
            DeleteObject(source);
            DeleteObject(target);
        }
    }
}

TEST(StretchBlit, HalftoneAveragesBothWaysAndMirrors)
{
    // A 4 x 2 picture, left half black, right half white, into 2 x 1: two
    // greys' worth, then mirrored across: the halves swap.
    HBITMAP source = MakeDibSection(4, 2);
    HBITMAP target = MakeDibSection(2, 1);
    {
        const SelectedBitmap from(source);
        const SelectedBitmap to(target);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 4; ++x) {
                SetPixel(from.Dc(), x, y,
                         x == 1 && y == 1 ? RGB(200, 200, 200)
                         : x < 2          ? RGB(0, 0, 0)
                                          : RGB(255, 255, 255));
            }
        }
        SetStretchBltMode(to.Dc(), HALFTONE);
        StretchBlt(to.Dc(), 0, 0, 2, 1, from.Dc(), 0, 0, 4, 2, SRCCOPY);
        EXPECT_EQ(GetPixel(to.Dc(), 0, 0), RGB(50, 50, 50));
        EXPECT_EQ(GetPixel(to.Dc(), 1, 0), RGB(255, 255, 255));
        StretchBlt(to.Dc(), 2, 0, -2, 1, from.Dc(), 0, 0, 4, 2, SRCCOPY);
        EXPECT_EQ(GetPixel(to.Dc(), 0, 0), RGB(255, 255, 255));
        EXPECT_EQ(GetPixel(to.Dc(), 1, 0), RGB(50, 50, 50));
    }
    DeleteObject(source);
    DeleteObject(target);
}
#endif

TEST(GdiObjects, ObjectSizeWithoutABufferIsThatOfABitmap)
{
    HBITMAP section = MakeDibSection(5, 3);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(GetObject(section, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    DIBSECTION filled{};
    EXPECT_EQ(GetObject(section, sizeof filled, &filled), static_cast<int>(sizeof filled));
    EXPECT_EQ(filled.dsBmih.biSizeImage, 16u * 3u);
    DeleteObject(section);
}

}  // namespace
