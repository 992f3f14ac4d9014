// Selective colour, as Photoshop's composites show it: each range weighs a
// pixel by how far it belongs there, from the pixel's own channels (reds:
// how far red, the largest, lies above the middle channel; yellows: how far
// the middle one lies above blue, the smallest; and so round the wheel;
// whites and blacks: how far the smallest channel lies above half, or the
// largest below it; neutrals: what the two leave). Each channel moves
// against its ink by the range's weight times the ink added, black ink
// adding to each (-(1 + ink) x black - ink), scaled in relative mode by the
// ink the channel has, and kept within the channel's range. ag-psd's
// adjustments file (reds: cyan +15%, magenta -14%, yellow +33%, black +6%,
// absolute) turns its orange (255, 124, 0) into Photoshop's (226, 136, 0).
//
// The block: version (2: 1), method (2: 0 relative, 1 absolute), then ten
// records of cyan, magenta, yellow and black in percent (each 2, signed),
// the first unused.

//
// The channel mixer is the sum its dialog shows: each output the inputs
// times their percentages plus the constant's share of white. Its block:
// version (2: 1), monochrome (2), then for each output channel red, green,
// blue, a fourth weight (CMYK's black) and the constant, in percent (each
// 2, signed); in monochrome the first record is the grey.
//
// Black & white splits a pixel into its grey (the smallest channel), the
// secondary colour the two largest channels share (yellow, cyan or
// magenta) and the primary the largest has alone, and weighs the three:
// grey = min + (mid - min) x secondary + (max - mid) x primary, so that a
// pure red gives its red weight, a yellow its yellow weight, and white
// stays white. Its block is a descriptor ('Rd  ', 'Yllw', 'Grn ', 'Cyn ',
// 'Bl  ', 'Mgnt' in percent, 'useTint').
//
// The photo filter lays its colour over the picture as a multiply at its
// density: each channel times 1 - density + density x the filter's
// channel. With "preserve luminosity" the result then takes the pixel's
// own luminosity (0.3 red + 0.59 green + 0.11 blue) back, its hue and
// saturation kept, as the luminosity blend mode sets it. Its block:
// version (2: 2), a colour as a space (2: 0 RGB, 7 Lab) and four
// components (each 2: RGB 0..65535; Lab's lightness 0..10000, a and b
// signed in hundredths), the density in percent (4) and "preserve
// luminosity" (1). Version 3 gives its colour as XYZ: not drawn. A Lab
// colour is Photoshop's Lab, under the D50 white, brought to sRGB's D65 by
// the Bradford transform: so its presets' Lab colours give the RGB values
// that its dialog shows for them (Warming Filter (85), Lab 67.06 32 120,
// gives 236 138 0; Cooling Filter (80), Lab 45 18 -123, gives 0 109 255).

#include "psd/layers/colour_adjustments.h"

#include <algorithm>
#include <cmath>

#include "psd/layers/action_descriptor.h"

namespace {

std::uint32_t Be16(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) << 8 | at[1];
}

enum Range { kReds, kYellows, kGreens, kCyans, kBlues, kMagentas, kWhites, kNeutrals, kBlacks };

}  // namespace

bool ReadSelectiveColour(const std::uint8_t* data, std::size_t length, SelectiveColour& settings)
{
    constexpr std::size_t kBytes = 4 + 10 * 8;
    if (data == nullptr || length < kBytes || Be16(data) != 1 || Be16(data + 2) > 1) {
        return false;
    }
    settings = SelectiveColour();
    settings.relative = Be16(data + 2) == 0;
    for (int range = 0; range < 9; ++range) {
        for (int ink = 0; ink < 4; ++ink) {
            const int percent = static_cast<std::int16_t>(Be16(data + 4 + 8 * (range + 1) + 2 * ink));
            if (percent < -100 || percent > 100) {
                return false;
            }
            settings.shifts[range][ink] = static_cast<float>(percent) / 100.0f;
        }
    }
    return true;
}

void ApplySelectiveColour(const SelectiveColour& settings, float* const* colour, int count)
{
    for (int i = 0; i < count; ++i) {
        const float rgb[3] = {colour[0][i], colour[1][i], colour[2][i]};
        const float high = std::max({rgb[0], rgb[1], rgb[2]});
        const float low = std::min({rgb[0], rgb[1], rgb[2]});
        const float middle = rgb[0] + rgb[1] + rgb[2] - high - low;
        float weight[9] = {};
        // A channel that ties for the largest or smallest gives its ranges
        // no weight: max - mid or mid - min is then 0.
        weight[kReds] = rgb[0] == high ? high - middle : 0.0f;
        weight[kGreens] = rgb[1] == high ? high - middle : 0.0f;
        weight[kBlues] = rgb[2] == high ? high - middle : 0.0f;
        weight[kCyans] = rgb[0] == low ? middle - low : 0.0f;
        weight[kMagentas] = rgb[1] == low ? middle - low : 0.0f;
        weight[kYellows] = rgb[2] == low ? middle - low : 0.0f;
        weight[kWhites] = low > 0.5f ? (low - 0.5f) * 2.0f : 0.0f;
        weight[kBlacks] = high < 0.5f ? (0.5f - high) * 2.0f : 0.0f;
        weight[kNeutrals] = std::max(0.0f, 1.0f - (std::fabs(high - 0.5f) + std::fabs(low - 0.5f)));
        for (int k = 0; k < 3; ++k) {
            const float value = rgb[k];
            float change = 0.0f;
            for (int range = 0; range < 9; ++range) {
                if (weight[range] <= 0.0f) {
                    continue;
                }
                const float ink = settings.shifts[range][k];
                const float black = settings.shifts[range][3];
                float shift = (-1.0f - ink) * black - ink;
                if (settings.relative) {
                    shift *= 1.0f - value;
                }
                change += weight[range] * std::clamp(shift, -value, 1.0f - value);
            }
            colour[k][i] = std::clamp(value + change, 0.0f, 1.0f);
        }
    }
}

bool ReadChannelMixer(const std::uint8_t* data, std::size_t length, ChannelMix& mix)
{
    constexpr std::size_t kRecord = 10;
    if (data == nullptr || length < 4 + 3 * kRecord || Be16(data) != 1 || Be16(data + 2) > 1) {
        return false;
    }
    mix = ChannelMix();
    mix.monochrome = Be16(data + 2) == 1;
    for (int out = 0; out < 3; ++out) {
        const std::uint8_t* record = data + 4 + kRecord * static_cast<std::size_t>(out);
        for (int field = 0; field < 5; ++field) {
            const int percent = static_cast<std::int16_t>(Be16(record + 2 * field));
            if (percent < -200 || percent > 200) {
                return false;
            }
            const float share = static_cast<float>(percent) / 100.0f;
            if (field < 3) {
                mix.weights[out][field] = share;
            } else if (field == 4) {
                mix.constant[out] = share;
            }
        }
    }
    return true;
}

bool ReadBlackAndWhite(const std::uint8_t* data, std::size_t length, ChannelMix& mix)
{
    DescriptorItem root;
    if (data == nullptr || length < 4 || !ParseDescriptor(data + 4, length - 4, root) ||
        root.FlagOf("useTint", false)) {
        return false;
    }
    mix = ChannelMix();
    mix.blackAndWhite = true;
    const char* const kKeys[6] = {"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
    const double kDefaults[6] = {40, 60, 40, 60, 20, 80};
    for (int i = 0; i < 6; ++i) {
        const double percent = root.NumberOf(kKeys[i], kDefaults[i]);
        if (!(percent >= -200.0 && percent <= 300.0)) {  // NaN fails too
            return false;
        }
        mix.greys[i] = static_cast<float>(percent / 100.0);
    }
    return true;
}

namespace {

// Black & white's weights of a pixel's primary (the largest channel's) and
// secondary (the two largest channels') colours: red, yellow, green, cyan,
// blue, magenta.
float BlackAndWhiteGrey(const ChannelMix& mix, const float (&rgb)[3])
{
    enum { kRed, kYellow, kGreen, kCyan, kBlue, kMagenta };
    int largest = 0;
    for (int k = 1; k < 3; ++k) {
        largest = rgb[k] > rgb[largest] ? k : largest;
    }
    int smallest = largest == 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        smallest = k != largest && rgb[k] < rgb[smallest] ? k : smallest;
    }
    const int second = 3 - largest - smallest;
    const int primaries[3] = {kRed, kGreen, kBlue};
    // The secondary between two primaries: red and green make yellow,
    // green and blue cyan, blue and red magenta.
    const int secondaries[3][3] = {{kRed, kYellow, kMagenta}, {kYellow, kGreen, kCyan}, {kMagenta, kCyan, kBlue}};
    const float high = rgb[largest];
    const float middle = rgb[second];
    const float low = rgb[smallest];
    return low + (middle - low) * mix.greys[secondaries[largest][second]] +
           (high - middle) * mix.greys[primaries[largest]];
}

}  // namespace

void ApplyChannelMix(const ChannelMix& mix, float* const* colour, int count)
{
    for (int i = 0; i < count; ++i) {
        const float rgb[3] = {colour[0][i], colour[1][i], colour[2][i]};
        if (mix.blackAndWhite) {
            const float grey = std::clamp(BlackAndWhiteGrey(mix, rgb), 0.0f, 1.0f);
            colour[0][i] = colour[1][i] = colour[2][i] = grey;
            continue;
        }
        for (int out = 0; out < 3; ++out) {
            const int from = mix.monochrome ? 0 : out;
            const float value = mix.weights[from][0] * rgb[0] + mix.weights[from][1] * rgb[1] +
                                mix.weights[from][2] * rgb[2] + mix.constant[from];
            colour[out][i] = std::clamp(value, 0.0f, 1.0f);
        }
    }
}

namespace {

float Luminosity(float red, float green, float blue)
{
    return 0.3f * red + 0.59f * green + 0.11f * blue;
}

// Lab under the D50 white to gamma-encoded sRGB, 0..1, clamped.
void LabToRgb(double lightness, double a, double b, float* rgb)
{
    const auto inverse = [](double t) {
        const double cube = t * t * t;
        return cube > 0.008856 ? cube : (t - 16.0 / 116.0) / 7.787;
    };
    const double fy = (lightness + 16.0) / 116.0;
    const double d50[3] = {0.96422 * inverse(a / 500.0 + fy), inverse(fy), 0.82521 * inverse(fy - b / 200.0)};
    // Bradford's adaptation from D50 to D65, then XYZ to linear sRGB.
    static const double kAdapt[3][3] = {{0.9555766, -0.0230393, 0.0631636},
                                        {-0.0282895, 1.0099416, 0.0210077},
                                        {0.0122982, -0.0204830, 1.3299098}};
    static const double kToRgb[3][3] = {{3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.204, 1.057}};
    double d65[3];
    for (int row = 0; row < 3; ++row) {
        d65[row] = kAdapt[row][0] * d50[0] + kAdapt[row][1] * d50[1] + kAdapt[row][2] * d50[2];
    }
    for (int row = 0; row < 3; ++row) {
        const double linear =
            std::clamp(kToRgb[row][0] * d65[0] + kToRgb[row][1] * d65[1] + kToRgb[row][2] * d65[2], 0.0, 1.0);
        const double encoded = linear > 0.0031308 ? 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055 : 12.92 * linear;
        rgb[row] = static_cast<float>(std::clamp(encoded, 0.0, 1.0));
    }
}

}  // namespace

bool ReadPhotoFilter(const std::uint8_t* data, std::size_t length, PhotoFilter& filter)
{
    constexpr std::size_t kBytes = 2 + 10 + 4 + 1;
    if (data == nullptr || length < kBytes || Be16(data) != 2) {
        return false;
    }
    filter = PhotoFilter();
    const std::uint32_t space = Be16(data + 2);
    const std::uint32_t density = Be16(data + 12) << 16 | Be16(data + 14);
    if (density > 100) {
        return false;
    }
    if (space == 0) {
        for (int k = 0; k < 3; ++k) {
            filter.colour[k] = static_cast<float>(Be16(data + 4 + 2 * k)) / 65535.0f;
        }
    } else if (space == 7) {
        const std::uint32_t lightness = Be16(data + 4);
        if (lightness > 10000) {
            return false;
        }
        const int a = static_cast<std::int16_t>(Be16(data + 6));
        const int b = static_cast<std::int16_t>(Be16(data + 8));
        LabToRgb(lightness / 100.0, a / 100.0, b / 100.0, filter.colour);
    } else {
        return false;
    }
    filter.density = static_cast<float>(density) / 100.0f;
    filter.preserveLuminosity = data[16] != 0;
    return true;
}

void ApplyPhotoFilter(const PhotoFilter& filter, float* const* colour, int count)
{
    float gain[3];
    for (int k = 0; k < 3; ++k) {
        gain[k] = 1.0f - filter.density + filter.density * filter.colour[k];
    }
    for (int i = 0; i < count; ++i) {
        float rgb[3];
        for (int k = 0; k < 3; ++k) {
            rgb[k] = colour[k][i] * gain[k];
        }
        if (filter.preserveLuminosity) {
            // The luminosity's difference added to every channel, then
            // pulled back toward the luminosity where a channel leaves 0..1.
            const float lum = Luminosity(colour[0][i], colour[1][i], colour[2][i]);
            const float shift = lum - Luminosity(rgb[0], rgb[1], rgb[2]);
            for (float& value : rgb) {
                value += shift;
            }
            const float low = std::min({rgb[0], rgb[1], rgb[2]});
            const float high = std::max({rgb[0], rgb[1], rgb[2]});
            float scale = 1.0f;
            if (low < 0.0f && lum - low > 0.0f) {
                scale = lum / (lum - low);
            }
            if (high > 1.0f && high - lum > 0.0f) {
                scale = std::min(scale, (1.0f - lum) / (high - lum));
            }
            for (float& value : rgb) {
                value = lum + (value - lum) * scale;
            }
        }
        for (int k = 0; k < 3; ++k) {
            colour[k][i] = std::clamp(rgb[k], 0.0f, 1.0f);
        }
    }
}
