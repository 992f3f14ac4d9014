// Gradients as Photoshop draws them in gradient fill layers ('GdFl') and
// gradient overlays ('GrFl'): colour and transparency stops with their
// midpoints, the gradient's smoothness, its interpolation method, and the
// shape (linear, radial, angle, reflected, diamond) laid over a box (the
// layer's bounds or the canvas) at an angle, scale and offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psd/layers/layer_paint.h"

struct DescriptorItem;

// The rectangle a gradient is laid over, in canvas pixels.
struct PaintBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// A colour stop (`value` its red, green and blue, 0..1, or in a grey, CMYK
// or Lab document that document's stored values) or a transparency stop
// (`value[0]` its opacity, 0..1) of a gradient.
struct GradientStop {
    double location = 0.0;  // 0..1
    double midpoint = 0.5;  // of the run from the stop before, 0..1
    double value[4] = {0.0, 0.0, 0.0, 0.0};
};

// How a gradient mixes its colours: the RGB values as stored (classic), in
// Oklab (perceptual), or in linear light.
enum class GradientMethod { kClassic, kPerceptual, kLinear };

// Samples stops sorted by location (at least one of each kind) into
// `steps` (at least 2) entries of `planes` colour values (1 to 4; red, green
// and blue where 3) and coverage, evenly from the gradient's start to its
// end; `smooth` is its smoothness, 0..1. Stops of other than three planes
// mix as stored, whatever the method.
void SampleGradient(std::vector<GradientStop> colours, const std::vector<GradientStop>& opacities,
                    GradientMethod method, double smooth, int steps, std::vector<float>& table, int planes = 3);

class CGradientPaint final : public CLayerPaint {
   public:
    // The number of entries of the colour table a gradient is sampled into.
    static constexpr int kSteps = 4096;
    // Gradients with more stops than this are not drawn.
    static constexpr std::size_t kMaxStops = 256;

    // Reads the settings of a gradient fill or overlay (the descriptor
    // holding 'Grad', 'Type', 'Angl', ...) laid over `box` in a document of
    // `colourMode` (RGB, grey, CMYK or Lab) and `depth` bits; false, leaving
    // the paint unusable, where they do not hold together, name a kind of
    // gradient not drawn here (noise gradients) or have colours of another
    // space than the document's.
    bool Read(const DescriptorItem& settings, const PaintBox& box, int colourMode, int depth);

    void PaintRow(int x, int y, int width, int planes, float* const* colour, float* alpha) const override;
    std::uint64_t WorkPerPixel() const override { return 2; }

    // The bytes the paint holds, for the memory budget.
    static constexpr std::size_t kBytes = kSteps * 5 * sizeof(float);

    // Where along the gradient (0 at its start, 1 at its end, before the
    // reverse) pixel (x, y) lies: its top left corner, as Photoshop samples.
    double Position(int x, int y) const;
    // The table's entry at position t: the colour planes the stops give
    // (red, green and blue in an RGB document), then the coverage.
    const float* At(double t) const;

   private:
    enum class Shape { kLinear, kRadial, kAngle, kReflected, kDiamond };
    Shape m_shape = Shape::kLinear;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    double m_ux = 1.0;  // the gradient's direction, y down
    double m_uy = 0.0;
    double m_angle = 0.0;   // radians, counter-clockwise
    double m_length = 1.0;  // of the whole gradient, in pixels
    bool m_reverse = false;
    int m_planes = 3;            // the colour planes the stops give
    std::vector<float> m_table;  // kSteps entries of m_planes colour values and coverage
};
