// What a fill layer without stored pixels, or an overlay effect, paints
// over a layer: a colour and a coverage for each pixel of the canvas,
// produced a row at a time (gradient_fill.h, pattern_fill.h).
#pragma once

#include <cstdint>

class CLayerPaint {
   public:
    virtual ~CLayerPaint() = default;
    // The colour of `planes` planes (0..1) and the coverage (0..1) of the
    // pixels [x, x + width) of canvas row y.
    virtual void PaintRow(int x, int y, int width, int planes, float* const* colour, float* alpha) const = 0;
    // The work of painting one pixel, in the units of composition_work.h.
    virtual std::uint64_t WorkPerPixel() const = 0;
};
