#include <gtest/gtest.h>

#include "tests/support/load.h"
#include "tests/support/picture.h"

using namespace psdtest;

TEST(Smoke, RgbRunLengthDraws)
{
    PsdHeader header{3, 2, 3, 8, 3};
    const Planes planes = PatternPlanes(3, 3, 2, 8);
    CPsdImageLoader loader;
    ASSERT_EQ(LoadBytes(loader, PsdBuilder(header).RunLengthImage(planes).Build()), PSD_OK);
    const Picture picture = ReadPicture(loader.m_hBitmap);
    ASSERT_EQ(picture.width, 3);
    EXPECT_EQ(picture.At(1, 0), RGB(planes[0][1], planes[1][1], planes[2][1]));
    CPsdImageLoader raw;
    ASSERT_EQ(LoadBytes(raw, PsdBuilder(header).RawImage(planes).Build()), PSD_OK);
    EXPECT_EQ(ReadPicture(raw.m_hBitmap), picture);
}
