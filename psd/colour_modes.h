#pragma once

#include <cstdint>

// The colour mode numbers of a PSD header.
enum PsdColourMode : std::int16_t {
    kBitmapMode = 0,
    kGreyscale = 1,
    kIndexed = 2,
    kRgb = 3,
    kCmyk = 4,
    kMultichannel = 7,
    kDuotone = 8,
    kLab = 9,
};
