// The worked values of the colour conversions, to the integer.
#include <gtest/gtest.h>

#include <array>

#include "psd/colour_conversions.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb Ink(double c, double m, double y, double k)
{
    Rgb out{};
    // The array's elements are the conversion's output arguments, so one comparison checks red,
    // green and blue together.
    ConvertInk(c, m, y, k, out[0], out[1], out[2]);
    return out;
}

Rgb Lab(int l, int a, int b)
{
    Rgb out{};
    ConvertLab(l, a, b, out[0], out[1], out[2]);
    return out;
}

Rgb Xyz(double x, double y, double z)
{
    Rgb out{};
    ConvertXyz(x, y, z, out[0], out[1], out[2]);
    return out;
}

TEST(ColourConversions, InkFractionsRoundHalvesUp)
{
    EXPECT_EQ(Ink(0, 0, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(Ink(1, 1, 1, 0), (Rgb{0, 0, 0}));
    // Full black gives zero in each channel whatever the other three inks hold.
    EXPECT_EQ(Ink(0.3, 0.6, 0.9, 1), (Rgb{0, 0, 0}));
    // Half an ink leaves 127.5 of 255, which rounds up to 128.
    EXPECT_EQ(Ink(0.5, 0, 0, 0), (Rgb{128, 255, 255}));
    EXPECT_EQ(Ink(0, 0, 0, 0.5), (Rgb{128, 128, 128}));
}

TEST(ColourConversions, LabLightnessTakesBothBranches)
{
    EXPECT_EQ(Lab(0, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(Lab(7, 0, 0), (Rgb{21, 21, 21}));
    EXPECT_EQ(Lab(8, 0, 0), (Rgb{23, 23, 23}));
    EXPECT_EQ(Lab(50, 0, 0), (Rgb{119, 119, 119}));
    // White comes out as 256 in red and green: the results are not clamped, so a caller that packs
    // them into bytes must do it.
    EXPECT_EQ(Lab(100, 0, 0), (Rgb{256, 256, 255}));
}

TEST(ColourConversions, XyzToSrgbIsScaledBy256AndTruncated)
{
    EXPECT_EQ(Xyz(0, 0, 0), (Rgb{0, 0, 0}));
    // The linear red is 3.2406 x 0.4124 - 1.5372 x 0.2126 - 0.4986 x 0.0193 = 0.99999, and just
    // under 256 truncates to 255.
    EXPECT_EQ(Xyz(41.24, 21.26, 1.93), (Rgb{255, 0, 0}));
    EXPECT_EQ(Xyz(95.047, 100, 108.883), (Rgb{256, 256, 255}));
}

TEST(ColourConversions, NegativeLinearValuesTakeTheSlopeAndTruncateTowardZero)
{
    // With X = Y = Z the linear red is (3.2406 - 1.5372 - 0.4986) x = 1.2048 x:
    // -0.001 gives 12.92 x -0.001 x 256 = -3.3, truncated to -3.
    const double negative = -0.001 / 1.2048 * 100.0;
    EXPECT_EQ(Xyz(negative, negative, negative)[0], -3);
}

TEST(ColourConversions, IntPowerBySquaring)
{
    EXPECT_EQ(IntPower(2.0f, 8), 256.0f);
    EXPECT_EQ(IntPower(2.0f, 16), 65536.0f);
    EXPECT_EQ(IntPower(2.0f, 0), 1.0f);
    EXPECT_EQ(IntPower(2.0f, -2), 0.25f);
    // 5 is binary 101, so the odd steps count too: 3 x 81 = 243.
    EXPECT_EQ(IntPower(3.0f, 5), 243.0f);
}

}  // namespace
