// A picture with transparency laid over a plain colour, as a user asks for
// an opaque output of a transparent document: each pixel's colour weighted
// by its alpha and the colour behind it by the rest.
#pragma once

#include <cstdint>

#include "imaging/dib_view.h"

struct BackgroundColour {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;
};

// Rewrites `bits` (the picture's own pixels, laid out as `picture` says)
// with the picture over `colour`: (colour x alpha + behind x (255 - alpha))
// / 255, rounded. Pixels of alpha 255 stay as they are; a picture without an
// alpha plane is left alone. Rows are shared out over up to `threads`
// threads.
void FlattenOverColour(const DibView& picture, BYTE* bits, BackgroundColour colour, int threads = 1);
