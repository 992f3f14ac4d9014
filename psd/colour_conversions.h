// Colour space conversions for the pixel renderer: CMYK ink fractions and
// CIE L*a*b* values to RGB, and the small power function that gives a sample's
// range. Stateless, allocation-free and evaluated in exactly the order written
// here, so that every platform gives the same integers.
#pragma once

#include <cmath>

// Four ink fractions (0 no ink, 1 full ink) to red, green and blue in 0..255.
inline void ConvertInk(double cyan, double magenta, double yellow, double black, int& red, int& green,
                       int& blue)
{
    const auto channel = [black](double ink) {
        const double coverage = black + (1.0 - black) * ink;
        return static_cast<int>(std::floor((1.0 - coverage) * 255.0 + 0.5));
    };
    red = channel(cyan);
    green = channel(magenta);
    blue = channel(yellow);
}

// CIE XYZ (white at Y = 100) to gamma-encoded sRGB scaled by 256 and
// truncated toward zero. Colours outside the gamut come out below 0 or above
// 255; clamping is the caller's job.
inline void ConvertXyz(double x, double y, double z, int& red, int& green, int& blue)
{
    x /= 100.0;
    y /= 100.0;
    z /= 100.0;
    const double linearRed = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double linearGreen = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double linearBlue = 0.0557 * x - 0.204 * y + 1.057 * z;
    const auto encode = [](double linear) {
        const double encoded =
            linear > 0.0031308 ? 1.055 * std::pow(linear, 0.4166666666666667) - 0.055 : 12.92 * linear;
        return static_cast<int>(encoded * 256.0);
    };
    red = encode(linearRed);
    green = encode(linearGreen);
    blue = encode(linearBlue);
}

// The inverse of the L*a*b* lightness function for one of fx, fy, fz.
inline double LabInverseCompand(double t)
{
    const double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - 16.0 / 116.0) / 7.787;
}

// CIE L*a*b* under the D65 white to XYZ, then on to sRGB by ConvertXyz.
inline void ConvertLab(int lightness, int a, int b, int& red, int& green, int& blue)
{
    const double fy = (lightness + 16.0) / 116.0;
    const double fx = a / 500.0 + fy;
    const double fz = fy - b / 200.0;
    ConvertXyz(95.047 * LabInverseCompand(fx), 100.0 * LabInverseCompand(fy), 108.883 * LabInverseCompand(fz),
               red, green, blue);
}

// base raised to an integer power by repeated squaring, in single precision.
inline float IntPower(float base, int exponent)
{
    unsigned n = exponent < 0 ? 0u - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
    float result = 1.0f;
    while (true) {
        if (n & 1u) {
            result *= base;
        }
        n >>= 1;
        if (n == 0) {
            break;
        }
        base *= base;
    }
    return exponent < 0 ? 1.0f / result : result;
}
