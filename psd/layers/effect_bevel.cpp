// Bevels, embosses and satins from a layer's shape.
//
// A bevel's surface (the "smooth" technique) is the shape blurred as a
// shadow of its size is (three box passes of a third of it each way),
// raised by a height that grows with the size, times the depth; each
// pixel's normal, from the surface's slopes between its neighbours, is lit
// from the light's angle and altitude. A thin part of the shape lies on
// the slopes of the whole shape's mound, lit or shaded whole, as
// Photoshop's composites show (an edge distance clamped to the size,
// tried first, lit both sides of a thin stroke alike). What faces the light more than the flat
// surface does takes the highlight, in the share of the way from the flat
// surface's light to full light; what faces it less takes the shadow, in
// the share of the way to none.
//
// A satin is the shape blurred as a shadow of its size is, taken twice,
// offset by half its distance either way along its angle (its distance
// apart): the difference of the two, through its contour, inverted where
// it asks. Over psd-tools' effects file's satin (35 px, 20 apart) the mean
// difference is 2.6 levels; with the copies its whole distance either way,
// 6.7.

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

// How high a bevel of `size` (at a depth of 100%) rises over the shape,
// in pixels: fitted to Photoshop's composites of inner bevels of 5 and 41
// pixels (lit by its defaults, a 30 degree altitude), which the same
// height in proportion to the size does not fit both of.
float BevelHeight(float size)
{
    return 0.56f * size + 2.2f;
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
            return 1.0f + bevel.soften;
        case BevelEffect::Style::kOuter:
        case BevelEffect::Style::kEmboss:
        case BevelEffect::Style::kPillow:
            return bevel.size + 2.0f + bevel.soften;
    }
    return 0.0f;
}

void BevelPlanes(const CShapePlane& shape, const BevelEffect& bevel, float angle, int threads,
                 CEffectPlane& highlight, CEffectPlane& shadow)
{
    const int width = shape.Width();
    const int height = shape.Height();
    // The surface: the shape blurred as a shadow of the bevel's size is,
    // raised by its height.
    const float size = std::max(bevel.size, 1.0f);
    highlight.Make(shape.Left(), shape.Top(), width, height, 0.0f);
    // An emboss's (and a pillow emboss's) slopes lie across the edge: a
    // shorter blur and a lower height fit Photoshop's composites of them.
    const bool across = bevel.style == BevelEffect::Style::kEmboss || bevel.style == BevelEffect::Style::kPillow;
    const float rise = BevelHeight(size) * (across ? 0.8f : 1.0f) / 255.0f;
    ForRows(height, threads, [&](int y) {
        const std::uint8_t* a = shape.Data() + static_cast<std::int64_t>(y) * width;
        float* out = highlight.Data() + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            out[x] = a[x] * rise;
        }
    });
    CEffectPlane& surface = highlight;
    BlurPlane(surface, across ? size / 5.0f : size / 3.0f, threads);
    // The light, pointing from the surface towards it (y grows downward).
    const double azimuth = static_cast<double>(angle) * kPi / 180.0;
    const double altitude = static_cast<double>(bevel.altitude) * kPi / 180.0;
    const float lx = static_cast<float>(std::cos(altitude) * std::cos(azimuth));
    const float ly = static_cast<float>(-std::cos(altitude) * std::sin(azimuth));
    const float lz = static_cast<float>(std::sin(altitude));
    const float flat = lz;
    const float slope = (bevel.up ? 1.0f : -1.0f) * bevel.depth * 0.5f;
    const auto highlightOf = [flat](float shade) {
        return flat < 1.0f ? std::clamp((shade - flat) / (1.0f - flat), 0.0f, 1.0f) : 0.0f;
    };
    const auto shadowOf = [flat](float shade) {
        return flat > 0.0f ? std::clamp((flat - shade) / flat, 0.0f, 1.0f) : 0.0f;
    };
    const bool pillow = bevel.style == BevelEffect::Style::kPillow;
    // The highlight goes to a plane of its own first: written over the
    // surface row by row, it would change what the next row reads.
    CEffectPlane lit;
    lit.Make(surface.Left(), surface.Top(), width, height, 0.0f);
    shadow.Make(surface.Left(), surface.Top(), width, height, 0.0f);
    ForRows(height, threads, [&](int y) {
        const std::int64_t at = static_cast<std::int64_t>(y) * width;
        const float* row = surface.Data() + at;
        const float* up = y > 0 ? row - width : row;
        const float* down = y + 1 < height ? row + width : row;
        const std::uint8_t* a = shape.Data() + at;
        float* light = lit.Data() + at;
        float* dark = shadow.Data() + at;
        for (int x = 0; x < width; ++x) {
            const float gx = (row[std::min(x + 1, width - 1)] - row[std::max(x - 1, 0)]) * slope;
            const float gy = (down[x] - up[x]) * slope;
            const float norm = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
            const float facing = (-gx * lx - gy * ly) * norm;
            const float shade = facing + lz * norm;
            light[x] = highlightOf(shade);
            dark[x] = shadowOf(shade);
            if (pillow) {
                // Outside the shape the surface falls the other way.
                const float inside = a[x] * (1.0f / 255.0f);
                const float turned = lz * norm - facing;
                light[x] = inside * light[x] + (1.0f - inside) * highlightOf(turned);
                dark[x] = inside * dark[x] + (1.0f - inside) * shadowOf(turned);
            }
        }
    });
    std::copy(lit.Data(), lit.Data() + std::int64_t{width} * height, highlight.Data());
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
    ShadowOffset(satin.angle, satin.distance / 2.0f, dx, dy);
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
