// How many channels a colour mode's rule reads per pixel: the images with
// fewer are not drawn.
#pragma once

#include <cstdint>

#include "psd/colour_modes.h"

namespace psdtest {

inline int ChannelsRead(std::int16_t mode)
{
    switch (mode) {
        case kRgb:
        case kMultichannel:
        case kLab:
            return 3;
        case kCmyk:
            return 4;
        default:
            return 1;
    }
}

}  // namespace psdtest
