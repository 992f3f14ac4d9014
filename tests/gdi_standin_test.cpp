// What the loader and the viewer rely on from the graphics interface. The same
// tests run against our stand-in and, in the Windows build, the real GDI.
#include <gtest/gtest.h>

#include <vector>

#include "platform/win32_gdi.h"
#include "tests/support/gdi_objects.h"

using namespace psdtest;

namespace {

// The asymmetric size, 5 x 3, and two different resolutions mean that swapped axes, flipped rows
// or mixed-up resolution fields cannot pass unnoticed.
TEST(GdiStandIn, SectionIsBottomUp24BitWithRowsPaddedToFourBytes)
{
    HBITMAP bitmap = MakeDibSection(5, 3, 24, 2834, 11811);
    ASSERT_NE(bitmap, nullptr);
    {
        // The selection lives only in this block, because GDI will not delete a bitmap that is
        // still selected into a device context, and the test ends by deleting it.
        SelectedBitmap selected(bitmap);
        SetPixel(selected.Dc(), 0, 0, RGB(0x11, 0x22, 0x33));  // top left
        SetPixel(selected.Dc(), 4, 2, RGB(0x44, 0x55, 0x66));  // bottom right
    }
    DIBSECTION section{};
    // Asking with the size of a DIBSECTION yields the bitmap info header and resolution as well as
    // the BITMAP part; the return value is the number of bytes filled in.
    ASSERT_EQ(GetObject(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmWidth, 5);
    EXPECT_EQ(section.dsBm.bmHeight, 3);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
    // Five pixels of 3 bytes make 15, rounded up to the next multiple of four.
    EXPECT_EQ(section.dsBm.bmWidthBytes, 16);
    // A positive height in the info header marks the rows as stored bottom-up, which the byte
    // checks below depend on.
    EXPECT_EQ(section.dsBmih.biHeight, 3);
    EXPECT_EQ(section.dsBmih.biXPelsPerMeter, 2834);
    EXPECT_EQ(section.dsBmih.biYPelsPerMeter, 11811);
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    // The top row is stored last, each pixel blue, green, red.
    EXPECT_EQ(bits[2 * 16 + 0], 0x33);
    EXPECT_EQ(bits[2 * 16 + 1], 0x22);
    EXPECT_EQ(bits[2 * 16 + 2], 0x11);
    // Pixel (4, 2) lies in the row stored first, so its offset is 4 * 3 = 12 with no row stride
    // added.
    EXPECT_EQ(bits[4 * 3 + 0], 0x66);
    EXPECT_EQ(bits[4 * 3 + 2], 0x44);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiStandIn, SectionsItCannotMakeAreRefused)
{
    struct Case {
        LONG width;
        LONG height;
        WORD bitCount;
    };
    const Case cases[] = {
        {0, 4, 24},
        {-3, 4, 24},
        {4, 0, 24},
        {4, 4, 7},
        {4, 4, 13},
#ifndef _WIN64
        // 2.7 GB: more than a 32-bit process can map. A 64-bit one under
        // Wine makes it.
        {30000, 30000, 24},
#endif
#ifndef _WIN32
        // Windows makes a top-down section for a negative height; the stand-in,
        // for which nothing asks one, refuses it.
        {4, -1, 24},
#endif
    };
    for (const Case& c : cases) {
        HBITMAP bitmap = MakeDibSection(c.width, c.height, c.bitCount);
        EXPECT_EQ(bitmap, nullptr) << c.width << " x " << c.height << " at " << c.bitCount;
        // A failed EXPECT lets the loop go on, so a section made against expectation is deleted
        // here instead of leaking.
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
        }
    }
}

TEST(GdiStandIn, PixelsOutsideTheBitmapAreIgnoredAndWhiteFillCoversAll)
{
    HBITMAP bitmap = MakeDibSection(3, 2);
    ASSERT_NE(bitmap, nullptr);
    {
        SelectedBitmap selected(bitmap);
        HDC dc = selected.Dc();
        // The right and bottom edges of a RECT are exclusive: {0, 0, 3, 2} covers columns 0 to 2
        // and rows 0 to 1, the whole bitmap.
        const RECT whole = {0, 0, 3, 2};
        FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));
            }
        }
        // One point just past each of the four edges and one far away. Their colour differs from
        // the white fill, so a write that wrapped into a visible pixel would show in the second
        // pass.
        for (const POINT outside : {POINT{-1, 0}, POINT{3, 0}, POINT{0, -1}, POINT{0, 2}, POINT{100000, 5}}) {
            SetPixel(dc, outside.x, outside.y, RGB(1, 2, 3));
        }
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(GetPixel(dc, x, y), RGB(255, 255, 255));
            }
        }
        // Reading outside gives CLR_INVALID, which no real colour equals; column 3 is the first
        // one past the edge.
        EXPECT_EQ(GetPixel(dc, 3, 0), CLR_INVALID);
        // The last pixel inside, (2, 1), must still take a colour, so the bounds check may not be
        // one too strict.
        SetPixel(dc, 2, 1, RGB(9, 8, 7));
        EXPECT_EQ(GetPixel(dc, 2, 1), RGB(9, 8, 7));
    }
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiStandIn, BitmapOutlivesTheContextItIsSelectedInto)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    // Counts are compared with this starting value, so objects that were alive before the test do
    // not matter.
    const DWORD before = LiveGdiObjects();
    HBITMAP bitmap = MakeDibSection(2, 2);
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, RGB(10, 20, 30));
    EXPECT_TRUE(DeleteDC(dc));  // the bitmap is still selected into it
    {
        SelectedBitmap again(bitmap);
        EXPECT_EQ(GetPixel(again.Dc(), 1, 1), RGB(10, 20, 30));
    }
    // One more than at the start: the bitmap alone. Both the context deleted above and the one
    // used for reading back must be gone by now.
    EXPECT_EQ(LiveGdiObjects(), before + 1);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_EQ(LiveGdiObjects(), before);
}

TEST(GdiStandIn, SelectObjectHandsBackWhatItReplaced)
{
    HBITMAP first = MakeDibSection(1, 1);
    HBITMAP second = MakeDibSection(1, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    // A new memory context already holds a default bitmap, so even the first selection hands back
    // something. It is kept because putting it back is how a caller frees its own bitmap for
    // deletion.
    HGDIOBJ original = SelectObject(dc, first);
    EXPECT_NE(original, nullptr);
    EXPECT_EQ(SelectObject(dc, second), static_cast<HGDIOBJ>(first));
    // Reselecting the original releases the second bitmap, just as selecting the second released
    // the first; the two deletions at the end rely on that.
    EXPECT_EQ(SelectObject(dc, original), static_cast<HGDIOBJ>(second));
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(second));
}

TEST(GdiStandIn, StretchBltScalesUprightByNearestNeighbour)
{
    HBITMAP source = MakeDibSection(2, 2);
    HBITMAP target = MakeDibSection(4, 6);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // Four different colours, indexed [y][x], so that a mirrored, flipped or transposed copy gives
    // a wrong pixel somewhere.
    const COLORREF colours[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(0, 0, 255), RGB(9, 9, 9)}};
    {
        SelectedBitmap from(source);
        SelectedBitmap to(target);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                SetPixel(from.Dc(), x, y, colours[y][x]);
            }
        }
        ASSERT_TRUE(StretchBlt(to.Dc(), 0, 0, 4, 6, from.Dc(), 0, 0, 2, 2, SRCCOPY));
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Each source pixel becomes a block 2 wide and 3 high: target (3, 4) takes
                // colours[4 / 3][3 / 2], which is colours[1][1]. Exact equality also rules out
                // blending at the block edges.
                EXPECT_EQ(GetPixel(to.Dc(), x, y), colours[y / 3][x / 2]) << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(DeleteObject(source));
    EXPECT_TRUE(DeleteObject(target));
}

TEST(GdiStandIn, LiveObjectsAreCounted)
{
    ORVANE_REQUIRE_GDI_OBJECT_COUNT();
    const DWORD before = LiveGdiObjects();
    HBITMAP bitmap = MakeDibSection(1, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap and the context count as one object each. The bitmap is never selected here, so
    // the order of the two deletions is free.
    EXPECT_EQ(LiveGdiObjects(), before + 2);
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LiveGdiObjects(), before);
}

}  // namespace
