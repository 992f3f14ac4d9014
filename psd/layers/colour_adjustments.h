// Adjustments that mix a pixel's channels: selective colour ('selc').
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
