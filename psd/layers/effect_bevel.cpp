// Bevels, embosses and satins from a layer's shape.
//
// A bevel's surface is a height field over the shape's signed distance
// from its edge (exact distances, then three box passes that round the
// ramp's ends as the "smooth" technique does), rising one pixel a pixel
// times the depth over `size` pixels; each pixel's normal is lit from the
// light's angle and altitude. What faces the light more than the flat
// surface does takes the highlight, in the share of the way from the flat
// surface's light to full light; what faces it less takes the shadow, in
// the share of the way to none.
//
// A satin is the shape blurred as a shadow of its size is, taken twice,
// offset by its distance either way along its angle: the difference of
// the two, through its contour, inverted where it asks.

#include "psd/layers/effect_bevel.h"

#include <algorithm>
#include <cmath>

#include "platform/os/parallel_for.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rows handed to one task.
constexpr int kRowsPerTask = 32;

// Runs row(y) for each row index in [0, height) on up to `threads` threads.
template <typename Row>
void ForRows(int height, int threads, Row row)
{
    const int tasks = (height + kRowsPerTask - 1) / kRowsPerTask;
    ParallelFor(std::max(1, threads), tasks, [&](int, int task) {
        const int last = std::min(height, (task + 1) * kRowsPerTask);
        for (int y = task * kRowsPerTask; y < last; ++y) {
            row(y);
        }
        return true;
    });
}

// The height of a bevel of `style` and `size` at signed distance `d` from
// the shape's edge (positive inside).
float HeightAt(BevelEffect::Style style, float size, float d)
{
    switch (style) {
        case BevelEffect::Style::kInner:
            return std::clamp(d, 0.0f, size);
        case BevelEffect::Style::kOuter:
            return std::clamp(d + size, 0.0f, size);
    }
    return 0.0f;
}

// The contour's value at `x` (0..1): straight between its points, the
// identity where it has none.
float ContourAt(const SatinEffect& satin, float x)
{
    const int count = satin.contourPoints;
    if (count < 2) {
        return x;
    }
    if (x <= satin.contour[0][0]) {
        return satin.contour[0][1];
    }
    for (int i = 1; i < count; ++i) {
        if (x <= satin.contour[i][0]) {
            const float x0 = satin.contour[i - 1][0];
            const float x1 = satin.contour[i][0];
            const float t = (x - x0) / (x1 - x0);
            return satin.contour[i - 1][1] + t * (satin.contour[i][1] - satin.contour[i - 1][1]);
        }
    }
    return satin.contour[count - 1][1];
}

}  // namespace

float BevelReach(const BevelEffect& bevel)
{
    if (!bevel.enabled) {
        return 0.0f;
    }
    switch (bevel.style) {
        case BevelEffect::Style::kInner:
            return 2.0f + bevel.soften;
        case BevelEffect::Style::kOuter:
            return bevel.size + 2.0f + bevel.soften;
    }
    return 0.0f;
}

void BevelPlanes(const CShapePlane& shape, const BevelEffect& bevel, float angle, int threads,
                 CEffectPlane& highlight, CEffectPlane& shadow)
{
    const int width = shape.Width();
    const int height = shape.Height();
    // The signed distance from the edge (positive inside): the distance to
    // the edge outside the shape (in `highlight` for now) and inside it (in
    // `shadow`).
    DistanceToEdge(shape, false, threads, highlight);
    DistanceToEdge(shape, true, threads, shadow);
    const float size = std::max(bevel.size, 1.0f);
    ForRows(height, threads, [&](int y) {
        const std::uint8_t* a = shape.Data() + static_cast<std::int64_t>(y) * width;
        float* outside = highlight.Data() + static_cast<std::int64_t>(y) * width;
        const float* inside = shadow.Data() + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const float d = a[x] >= 128 ? inside[x] : -outside[x];
            outside[x] = HeightAt(bevel.style, size, d);
        }
    });
    CEffectPlane& surface = highlight;
    surface.SetOutside(HeightAt(bevel.style, size, -1e6f));
    // The smooth technique's rounding: a tenth of the size each pass.
    BlurPlane(surface, std::max(0.5f, size / 10.0f), threads);
    // The light, pointing from the surface towards it (y grows downward).
    const double azimuth = static_cast<double>(angle) * kPi / 180.0;
    const double altitude = static_cast<double>(bevel.altitude) * kPi / 180.0;
    const float lx = static_cast<float>(std::cos(altitude) * std::cos(azimuth));
    const float ly = static_cast<float>(-std::cos(altitude) * std::sin(azimuth));
    const float lz = static_cast<float>(std::sin(altitude));
    const float flat = lz;
    const float slope = (bevel.up ? 1.0f : -1.0f) * bevel.depth * 0.5f;
    // The highlight written to `shadow`'s room row by row would overwrite
    // what later rows read: the shading goes to a plane of its own first.
    CEffectPlane lit;
    lit.Make(surface.Left(), surface.Top(), width, height, 0.0f);
    ForRows(height, threads, [&](int y) {
        const float* row = surface.Data() + static_cast<std::int64_t>(y) * width;
        const float* up = y > 0 ? row - width : row;
        const float* down = y + 1 < height ? row + width : row;
        float* out = lit.Data() + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const float gx = (row[std::min(x + 1, width - 1)] - row[std::max(x - 1, 0)]) * slope;
            const float gy = (down[x] - up[x]) * slope;
            const float shade = (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1.0f);
            out[x] = shade;
        }
    });
    shadow.Make(surface.Left(), surface.Top(), width, height, 0.0f);
    const std::int64_t pixels = std::int64_t{width} * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        const float shade = lit.Data()[i];
        highlight.Data()[i] = flat < 1.0f ? std::clamp((shade - flat) / (1.0f - flat), 0.0f, 1.0f) : 0.0f;
        shadow.Data()[i] = flat > 0.0f ? std::clamp((flat - shade) / flat, 0.0f, 1.0f) : 0.0f;
    }
    highlight.SetOutside(0.0f);
    shadow.SetOutside(0.0f);
    if (bevel.soften > 0.0f) {
        BlurPlane(highlight, bevel.soften / 3.0f, threads);
        BlurPlane(shadow, bevel.soften / 3.0f, threads);
    }
}

void SatinPlane(const CShapePlane& shape, const SatinEffect& satin, int threads, CEffectPlane& out)
{
    const int width = shape.Width();
    const int height = shape.Height();
    CEffectPlane blurred;
    blurred.Make(shape.Left(), shape.Top(), width, height, 0.0f);
    const std::int64_t pixels = std::int64_t{width} * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        blurred.Data()[i] = shape.Data()[i] * (1.0f / 255.0f);
    }
    BlurPlane(blurred, satin.size / 3.0f, threads);
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    ShadowOffset(satin.angle, satin.distance, dx, dy);
    out.Make(shape.Left(), shape.Top(), width, height, 0.0f);
    const auto at = [&](int x, int y) {
        return x >= 0 && x < width && y >= 0 && y < height
                   ? blurred.Data()[static_cast<std::int64_t>(y) * width + x]
                   : 0.0f;
    };
    ForRows(height, threads, [&](int y) {
        float* row = out.Data() + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const float value = ContourAt(satin, std::fabs(at(x - dx, y - dy) - at(x + dx, y + dy)));
            row[x] = satin.inverted ? 1.0f - value : value;
        }
    });
}

std::uint64_t BevelWork(const BevelEffect& bevel, std::uint64_t shapePixels)
{
    // Two distance transforms (24 a pixel each), the height and its three
    // box passes each way (20), the lighting (16), soften's passes (32).
    return bevel.enabled ? shapePixels * (48 + 20 + 16 + (bevel.soften > 0.0f ? 32 : 0)) : 0;
}

std::uint64_t SatinWork(const SatinEffect& satin, std::uint64_t shapePixels)
{
    // The shape's copy, three box passes each way, the two reads and the
    // contour.
    return satin.enabled ? shapePixels * (2 + 16 + 8) : 0;
}
