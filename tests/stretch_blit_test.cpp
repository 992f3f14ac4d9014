// How StretchBlt maps cells in the default stretch mode, cell for cell. The
// tables hold what the Win32 GDI does, so the same tests pass on Windows (and
// under Wine) and on our stand-in: enlarging repeats the source cell nearest
// each destination cell's centre, shrinking ANDs together the source cells
// whose centres fall in one destination cell.
#include <gtest/gtest.h>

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
std::vector<CellSet> StretchLine(int from, int to, bool down)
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
