// Shadows, glows and strokes made from a layer's shape in passes whose cost
// does not grow with the effect's size.
//
// Fitted to Photoshop's composites of its own files: a shadow or glow of
// size S is the shape blurred by three box passes of radius S / 3 each way
// (about a Gaussian of S / 3), the spread dividing the blurred value by
// 1 - spread; a stroke of size S covers what lies within S pixels of the
// shape's edge, antialiased over one pixel.

#include "psd/layers/effect_planes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/os/parallel_for.h"

namespace {

// Rows or columns handed to one task.
constexpr int kLinesPerTask = 32;

// A worker's room for one line's pass.
struct LineScratch {
    std::vector<float> values;
    std::vector<int> roots;
    std::vector<double> starts;
};

// Runs line(values, count, scratch) over every row of the plane.
template <typename Line>
void ForEachRow(CEffectPlane& plane, int threads, Line line)
{
    const int tasks = (plane.Height() + kLinesPerTask - 1) / kLinesPerTask;
    std::vector<LineScratch> scratch(static_cast<std::size_t>(std::max(1, threads)));
    ParallelFor(threads, tasks, [&](int worker, int task) {
        LineScratch& own = scratch[static_cast<std::size_t>(worker)];
        const int first = task * kLinesPerTask;
        const int last = std::min(plane.Height(), first + kLinesPerTask);
        for (int y = first; y < last; ++y) {
            line(plane.Data() + static_cast<std::int64_t>(y) * plane.Width(), plane.Width(), own);
        }
        return true;
    });
}

// Runs line(values, count, scratch) over every column of the plane, each
// gathered into a line of its own and put back.
template <typename Line>
void ForEachColumn(CEffectPlane& plane, int threads, Line line)
{
    const int width = plane.Width();
    const int height = plane.Height();
    const int tasks = (width + kLinesPerTask - 1) / kLinesPerTask;
    struct Scratch {
        std::vector<float> columns;
        LineScratch own;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(std::max(1, threads)));
    ParallelFor(threads, tasks, [&](int worker, int task) {
        Scratch& own = scratch[static_cast<std::size_t>(worker)];
        const int first = task * kLinesPerTask;
        const int count = std::min(width, first + kLinesPerTask) - first;
        own.columns.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(height));
        float* data = plane.Data();
        for (int y = 0; y < height; ++y) {
            const float* row = data + static_cast<std::int64_t>(y) * width + first;
            for (int c = 0; c < count; ++c) {
                own.columns[static_cast<std::size_t>(c) * static_cast<std::size_t>(height) +
                            static_cast<std::size_t>(y)] = row[c];
            }
        }
        for (int c = 0; c < count; ++c) {
            line(own.columns.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(height), height,
                 own.own);
        }
        for (int y = 0; y < height; ++y) {
            float* row = data + static_cast<std::int64_t>(y) * width + first;
            for (int c = 0; c < count; ++c) {
                row[c] = own.columns[static_cast<std::size_t>(c) * static_cast<std::size_t>(height) +
                                     static_cast<std::size_t>(y)];
            }
        }
        return true;
    });
}

// One box pass over `count` values in place: each the mean of the values
// within `radius` of it (the two at the fractional ends weighed by the
// fraction), `outside` beyond the ends. `scratch` holds a copy.
void BoxPass(float* values, int count, float radius, float outside, LineScratch& line)
{
    const int whole = static_cast<int>(radius);
    const float part = radius - static_cast<float>(whole);
    const int reach = whole + 1;
    // The line with `reach` values of `outside` at each end.
    std::vector<float>& scratch = line.values;
    scratch.resize(static_cast<std::size_t>(count + 2 * reach + 1));
    std::fill(scratch.begin(), scratch.begin() + reach, outside);
    std::copy(values, values + count, scratch.begin() + reach);
    std::fill(scratch.begin() + reach + count, scratch.end(), outside);
    const float* padded =
        scratch.data() + reach;  // padded[i] is values[i], for i in -reach .. count + reach - 1
    const double scale = 1.0 / (2.0 * static_cast<double>(radius) + 1.0);
    // The sum of the whole window [i - whole, i + whole], kept as it slides.
    double sum = 0.0;
    for (int k = -whole; k <= whole; ++k) {
        sum += padded[k];
    }
    for (int i = 0; i < count; ++i) {
        const double ends = static_cast<double>(padded[i - reach]) + static_cast<double>(padded[i + reach]);
        values[i] = static_cast<float>((sum + part * ends) * scale);
        sum += static_cast<double>(padded[i + reach]) - static_cast<double>(padded[i - whole]);
    }
}

// The squared distance from each of `count` places to the nearest place
// where `values` is 0 (others hold a large number), in place: the lower
// envelope of the parabolas rooted at each place.
void DistancePass(float* values, int count, LineScratch& scratch)
{
    const float unreached = std::numeric_limits<float>::max();
    // A copy of the values, the envelope's roots and where each parabola
    // takes over.
    scratch.values.assign(values, values + count);
    scratch.roots.resize(static_cast<std::size_t>(count));
    scratch.starts.resize(static_cast<std::size_t>(count));
    const float* f = scratch.values.data();
    int* root = scratch.roots.data();
    double* from = scratch.starts.data();
    const auto height = [&](int q) { return static_cast<double>(f[q]) + static_cast<double>(q) * q; };
    int hull = -1;
    for (int q = 0; q < count; ++q) {
        if (f[q] >= unreached) {
            continue;
        }
        double s = -1e300;
        while (hull >= 0) {
            const int r = root[hull];
            s = (height(q) - height(r)) / (2.0 * (q - r));
            if (s > from[hull]) {
                break;
            }
            --hull;
        }
        ++hull;
        root[hull] = q;
        from[hull] = hull == 0 ? -1e300 : s;
    }
    if (hull < 0) {
        std::fill(values, values + count, unreached);
        return;
    }
    int k = 0;
    for (int p = 0; p < count; ++p) {
        while (k < hull && from[k + 1] < p) {
            ++k;
        }
        const int r = root[k];
        const double d = static_cast<double>(p - r);
        values[p] = static_cast<float>(d * d + f[r]);
    }
}

// The distance from each pixel to the nearest pixel that `inside` says
// belongs to the set, in `out` (a plane of the shape's rectangle).
template <typename Inside>
void DistanceTo(const CEffectPlane& shape, Inside inside, int threads, CEffectPlane& out)
{
    const float unreached = std::numeric_limits<float>::max();
    out.Make(shape.Left(), shape.Top(), shape.Width(), shape.Height(), 0.0f);
    const std::int64_t pixels = std::int64_t{shape.Width()} * shape.Height();
    for (std::int64_t i = 0; i < pixels; ++i) {
        out.Data()[i] = inside(shape.Data()[i]) ? 0.0f : unreached;
    }
    ForEachColumn(out, threads, DistancePass);
    ForEachRow(out, threads, DistancePass);
    for (std::int64_t i = 0; i < pixels; ++i) {
        out.Data()[i] = std::sqrt(out.Data()[i]);
    }
}

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

void CEffectPlane::Make(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                        float fill)
{
    m_buffer.reset();
    m_width = m_height = 0;
    m_buffer = std::make_unique<CFileSizedBuffer>(
        SizeProduct({width, height, static_cast<std::int64_t>(sizeof(float))}));
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    m_outside = fill;
    std::fill(Data(), Data() + std::int64_t{width} * height, fill);
}

void CEffectPlane::ReadRow(std::int32_t y, std::int32_t xa, std::int32_t xb, std::int32_t dx, std::int32_t dy,
                           float* out) const
{
    const std::int64_t row = std::int64_t{y} - dy;
    if (row < m_top || row >= std::int64_t{m_top} + m_height) {
        std::fill(out, out + (xb - xa), m_outside);
        return;
    }
    const float* values = Row(static_cast<std::int32_t>(row));
    // Plane columns [from, to) are inside; x = column + dx.
    const std::int64_t from = std::clamp<std::int64_t>(std::int64_t{m_left} + dx, xa, xb);
    const std::int64_t to = std::clamp<std::int64_t>(std::int64_t{m_left} + m_width + dx, xa, xb);
    std::fill(out, out + (from - xa), m_outside);
    for (std::int64_t x = from; x < to; ++x) {
        out[x - xa] = values[x - dx - m_left];
    }
    std::fill(out + std::max(from, to) - xa, out + (xb - xa), m_outside);
}

void ShadowOffset(float angle, float distance, std::int32_t& dx, std::int32_t& dy)
{
    const double radians = static_cast<double>(angle) * 3.14159265358979323846 / 180.0;
    dx = static_cast<std::int32_t>(std::lround(-std::cos(radians) * distance));
    dy = static_cast<std::int32_t>(std::lround(std::sin(radians) * distance));
}

std::int32_t EffectMargin(const LayerEffects& effects)
{
    float reach = 0.0f;
    for (int i = 0; i < effects.dropShadowCount; ++i) {
        reach = std::max(reach, effects.dropShadows[i].size);
    }
    if (effects.outerGlow.enabled) {
        reach = std::max(reach, effects.outerGlow.size);
    }
    for (int i = 0; i < effects.strokeCount; ++i) {
        reach = std::max(reach, effects.strokes[i].size);
    }
    // The blur's three passes reach one pixel past their radius each.
    return static_cast<std::int32_t>(std::ceil(reach)) + 4;
}

void BlurPlane(CEffectPlane& plane, float radius, int threads)
{
    if (!(radius > 0.0f)) {
        return;
    }
    const float outside = plane.Outside();
    const auto line = [radius, outside](float* values, int count, LineScratch& scratch) {
        for (int pass = 0; pass < 3; ++pass) {
            BoxPass(values, count, radius, outside, scratch);
        }
    };
    ForEachRow(plane, threads, line);
    ForEachColumn(plane, threads, line);
}

void SpreadAndBlur(const CEffectPlane& shape, bool inverted, float size, float spread, int threads,
                   CEffectPlane& out)
{
    out.Make(shape.Left(), shape.Top(), shape.Width(), shape.Height(), inverted ? 1.0f : 0.0f);
    const std::int64_t pixels = std::int64_t{shape.Width()} * shape.Height();
    for (std::int64_t i = 0; i < pixels; ++i) {
        out.Data()[i] = inverted ? 1.0f - shape.Data()[i] : shape.Data()[i];
    }
    BlurPlane(out, size / 3.0f, threads);
    if (spread > 0.0f) {
        const float gain = spread < 1.0f ? 1.0f / (1.0f - spread) : 256.0f;
        for (std::int64_t i = 0; i < pixels; ++i) {
            out.Data()[i] = std::min(1.0f, out.Data()[i] * gain);
        }
    }
}

void StrokePlanes(const CEffectPlane& shape, StrokeEffect::Position position, float size, int threads,
                  CEffectPlane& outer, CEffectPlane& inner)
{
    const std::int64_t pixels = std::int64_t{shape.Width()} * shape.Height();
    const float outerWidth = position == StrokeEffect::Position::kOutside  ? size
                             : position == StrokeEffect::Position::kCentre ? size / 2.0f
                                                                           : 0.0f;
    const float innerWidth = position == StrokeEffect::Position::kInside   ? size
                             : position == StrokeEffect::Position::kCentre ? size / 2.0f
                                                                           : 0.0f;
    if (outerWidth > 0.0f) {
        DistanceTo(
            shape, [](float value) { return value >= 0.5f; }, threads, outer);
        for (std::int64_t i = 0; i < pixels; ++i) {
            const float a = shape.Data()[i];
            const float reached = Clamp01(outerWidth + 1.0f - outer.Data()[i]);
            outer.Data()[i] = std::max(0.0f, reached - a);
        }
    }
    if (innerWidth > 0.0f) {
        DistanceTo(
            shape, [](float value) { return value < 0.5f; }, threads, inner);
        for (std::int64_t i = 0; i < pixels; ++i) {
            const float a = shape.Data()[i];
            const float reached = Clamp01(innerWidth + 1.0f - inner.Data()[i]);
            inner.Data()[i] = std::min(a, reached);
        }
    }
}

int ShapedEffects::Planes() const
{
    return settings.dropShadowCount + (settings.outerGlow.enabled ? 1 : 0) + settings.innerShadowCount +
           (settings.innerGlow.enabled ? 1 : 0) + settings.strokeCount;
}

void ShapedEffects::SetOffsets()
{
    const auto offset = [this](const ShadowEffect& shadow, std::int32_t& dx, std::int32_t& dy) {
        ShadowOffset(shadow.globalAngle ? static_cast<float>(globalAngle) : shadow.angle, shadow.distance, dx,
                     dy);
    };
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        offset(settings.dropShadows[i], dropShadowDx[i], dropShadowDy[i]);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        offset(settings.innerShadows[i], innerShadowDx[i], innerShadowDy[i]);
    }
}

namespace {

std::int32_t Moved(std::int32_t value, std::int64_t by)
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{value} + by, INT32_MIN / 2, INT32_MAX / 2));
}

}  // namespace

LayerRect ShapedEffects::ShapeRect(const LayerRect& area) const
{
    const std::int32_t margin = EffectMargin(settings);
    return {Moved(area.top, -margin), Moved(area.left, -margin), Moved(area.bottom, margin),
            Moved(area.right, margin)};
}

LayerRect ShapedEffects::Reach(const LayerRect& area) const
{
    LayerRect reach = ShapeRect(area);
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        reach.top = std::min(reach.top, Moved(reach.top, dropShadowDy[i]));
        reach.bottom = std::max(reach.bottom, Moved(reach.bottom, dropShadowDy[i]));
        reach.left = std::min(reach.left, Moved(reach.left, dropShadowDx[i]));
        reach.right = std::max(reach.right, Moved(reach.right, dropShadowDx[i]));
    }
    return reach;
}

void ShapedEffects::Build(int threads)
{
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        const ShadowEffect& shadow = settings.dropShadows[i];
        SpreadAndBlur(shape, false, shadow.size, shadow.spread, threads, dropShadows[i]);
    }
    if (settings.outerGlow.enabled) {
        SpreadAndBlur(shape, false, settings.outerGlow.size, settings.outerGlow.spread, threads, outerGlow);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        const ShadowEffect& shadow = settings.innerShadows[i];
        SpreadAndBlur(shape, true, shadow.size, shadow.spread, threads, innerShadows[i]);
    }
    if (settings.innerGlow.enabled) {
        const GlowEffect& glow = settings.innerGlow;
        SpreadAndBlur(shape, !glow.fromCentre, glow.size, glow.spread, threads, innerGlow);
        if (glow.fromCentre) {
            // From the centre: what the blurred shape keeps, not what it loses.
            const std::int64_t pixels = std::int64_t{innerGlow.Width()} * innerGlow.Height();
            for (std::int64_t i = 0; i < pixels; ++i) {
                innerGlow.Data()[i] = 1.0f - innerGlow.Data()[i];
            }
            innerGlow.SetOutside(1.0f);
        }
    }
    for (int i = 0; i < settings.strokeCount; ++i) {
        StrokePlanes(shape, settings.strokes[i].position, settings.strokes[i].size, threads, strokes[i],
                     innerStrokes[i]);
    }
    built = true;
}

std::uint64_t EffectPlaneWork(std::uint64_t pixels)
{
    return pixels * 24;
}
