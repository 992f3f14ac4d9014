// Adjustments that mix a pixel's channels: selective colour ('selc'), the
// channel mixer ('mixr'), black & white ('blwh') and the photo filter
// ('phfl'), in RGB documents.
#pragma once

#include <cstddef>
#include <cstdint>

// Selective colour: for each of nine ranges (reds, yellows, greens, cyans,
// blues, magentas, whites, neutrals, blacks) the cyan, magenta, yellow and
// black added, -1..1; relative (scaled by the ink a channel has) or
// absolute.
struct SelectiveColour {
    float shifts[9][4] = {};
    bool relative = false;
};

// Reads a selective colour block; false where it does not hold together.
bool ReadSelectiveColour(const std::uint8_t* data, std::size_t length, SelectiveColour& settings);

// Adjusts `count` RGB pixels (0..1, straight) in place.
void ApplySelectiveColour(const SelectiveColour& settings, float* const* colour, int count);

// The channel mixer: each output channel the sum of the inputs times its
// weights, plus a constant (weights and constant -2..2); in monochrome
// every channel takes the first output. Black & white reads into one too:
// `greys` then holds its weights of red, yellow, green, cyan, blue and
// magenta (-2..3).
struct ChannelMix {
    float weights[3][3] = {};
    float constant[3] = {};
    bool monochrome = false;
    bool blackAndWhite = false;
    float greys[6] = {};
};

// Reads a channel mixer block; false where it does not hold together.
bool ReadChannelMixer(const std::uint8_t* data, std::size_t length, ChannelMix& mix);

// Reads a black & white block (a descriptor of the six weights); false
// where it does not hold together or tints the grey (not drawn).
bool ReadBlackAndWhite(const std::uint8_t* data, std::size_t length, ChannelMix& mix);

// Adjusts `count` RGB pixels (0..1, straight) in place.
void ApplyChannelMix(const ChannelMix& mix, float* const* colour, int count);

// The photo filter: the filter's colour (RGB, 0..1) multiplied into each
// pixel at its density (0..1), the pixel keeping its own luminosity when
// `preserveLuminosity` says so.
struct PhotoFilter {
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float density = 0.0f;
    bool preserveLuminosity = false;
};

// Reads a photo filter block whose colour is given as RGB or Lab; false
// where it does not hold together or gives its colour otherwise (not
// drawn).
bool ReadPhotoFilter(const std::uint8_t* data, std::size_t length, PhotoFilter& filter);

// Adjusts `count` RGB pixels (0..1, straight) in place.
void ApplyPhotoFilter(const PhotoFilter& filter, float* const* colour, int count);
