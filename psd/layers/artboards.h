// An artboard: a group whose layers show only inside its rectangle, over
// its background colour (white, black, a colour of its own, or none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "psd/layers/layer_records.h"

struct ArtboardInfo {
    LayerRect rect;  // in canvas pixels
    bool filled = false;  // a background is drawn (not a transparent one)
    float rgb[3] = {1.0f, 1.0f, 1.0f};
};

// Reads an artboard block of `length` bytes (descriptor version 16, then a
// descriptor with 'artboardRect', 'artboardBackgroundType' and 'Clr ');
// false where it does not hold together.
bool ReadArtboard(const std::uint8_t* data, std::size_t length, ArtboardInfo& artboard);
