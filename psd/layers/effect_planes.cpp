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
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/os/parallel_for.h"
#include "psd/layers/effect_bevel.h"

namespace {

// Rows or columns handed to one task.
constexpr int kLinesPerTask = 32;

// The threads worth starting for a pass over `values` values: starting
// one costs about as much as a pass over a quarter of a million (far more
// under Wine), and a coarse plane is often smaller than that.
int ThreadsFor(std::int64_t values, int threads)
{
    return static_cast<int>(std::clamp<std::int64_t>(values / (256 * 1024), 1, std::max(1, threads)));
}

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
    threads = ThreadsFor(std::int64_t{plane.Width()} * plane.Height(), threads);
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
    threads = ThreadsFor(std::int64_t{width} * height, threads);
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
void DistancePass(float* values, int count, LineScratch& scratch, int* nearest = nullptr)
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
        if (nearest != nullptr) {
            std::fill(nearest, nearest + count, -1);
        }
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
        if (nearest != nullptr) {
            nearest[p] = r;
        }
    }
}

// For each pixel, the distance from its centre to the shape's edge outside
// it (`inverted`: inside it), the edge being where the coverage crosses 0.5,
// placed inside each pixel it crosses by that pixel's coverage (a pixel
// covered a of the way has its edge a - 0.5 past its centre). Two distance
// transforms find, for each pixel, the nearest pixel covered at least half
// and the nearest covered at all; the nearer of the two edges they give is
// the distance.
// Over a rectangle of `width` x `height` at (left, top) whose coverage
// `cover` gives for each index.
template <typename Cover>
void EdgeDistanceOf(std::int32_t left, std::int32_t top, int width, int height, const Cover& cover,
                    int threads, CEffectPlane& out)
{
    const std::int64_t pixels = std::int64_t{width} * height;
    out.Make(left, top, width, height, std::numeric_limits<float>::max());
    CEffectPlane columns;
    columns.Make(left, top, width, height, 0.0f);
    CFileSizedBuffer rowsOf(SizeProduct({pixels, static_cast<std::int64_t>(sizeof(int))}));
    int* rowOf = reinterpret_cast<int*>(rowsOf.Data());
    const float unreached = std::numeric_limits<float>::max();
    for (const float least : {0.5f, 1.0f / 512.0f}) {
        // Down each column: the nearest pixel of the set in it.
        const int columnTasks = (width + kLinesPerTask - 1) / kLinesPerTask;
        std::vector<LineScratch> scratch(static_cast<std::size_t>(std::max(1, threads)));
        std::vector<std::vector<float>> lines(scratch.size());
        std::vector<std::vector<int>> found(scratch.size());
        ParallelFor(ThreadsFor(pixels, threads), columnTasks, [&](int worker, int task) {
            std::vector<float>& line = lines[static_cast<std::size_t>(worker)];
            std::vector<int>& at = found[static_cast<std::size_t>(worker)];
            line.resize(static_cast<std::size_t>(height));
            at.resize(static_cast<std::size_t>(height));
            for (int x = task * kLinesPerTask; x < std::min(width, (task + 1) * kLinesPerTask); ++x) {
                for (int y = 0; y < height; ++y) {
                    line[static_cast<std::size_t>(y)] =
                        cover(std::int64_t{y} * width + x) >= least ? 0.0f : unreached;
                }
                DistancePass(line.data(), height, scratch[static_cast<std::size_t>(worker)], at.data());
                for (int y = 0; y < height; ++y) {
                    columns.Data()[std::int64_t{y} * width + x] = line[static_cast<std::size_t>(y)];
                    rowOf[std::int64_t{y} * width + x] = at[static_cast<std::size_t>(y)];
                }
            }
            return true;
        });
        // Along each row: the nearest of those, and its edge.
        const int rowTasks = (height + kLinesPerTask - 1) / kLinesPerTask;
        ParallelFor(ThreadsFor(pixels, threads), rowTasks, [&](int worker, int task) {
            std::vector<float>& line = lines[static_cast<std::size_t>(worker)];
            std::vector<int>& at = found[static_cast<std::size_t>(worker)];
            line.resize(static_cast<std::size_t>(width));
            at.resize(static_cast<std::size_t>(width));
            for (int y = task * kLinesPerTask; y < std::min(height, (task + 1) * kLinesPerTask); ++y) {
                const std::int64_t row = std::int64_t{y} * width;
                std::copy(columns.Data() + row, columns.Data() + row + width, line.begin());
                DistancePass(line.data(), width, scratch[static_cast<std::size_t>(worker)], at.data());
                for (int x = 0; x < width; ++x) {
                    const int column = at[static_cast<std::size_t>(x)];
                    if (column < 0 || line[static_cast<std::size_t>(x)] >= unreached) {
                        continue;
                    }
                    const int nearestRow = rowOf[row + column];
                    const float edge = std::sqrt(line[static_cast<std::size_t>(x)]) -
                                       (cover(std::int64_t{nearestRow} * width + column) - 0.5f);
                    out.Data()[row + x] = std::min(out.Data()[row + x], edge);
                }
            }
            return true;
        });
    }
}

void EdgeDistance(const CShapePlane& shape, bool inverted, int threads, CEffectPlane& out)
{
    const std::uint8_t* data = shape.Data();
    const auto cover = [data, inverted](std::int64_t i) {
        const float a = data[i] * (1.0f / 255.0f);
        return inverted ? 1.0f - a : a;
    };
    EdgeDistanceOf(shape.Left(), shape.Top(), shape.Width(), shape.Height(), cover, threads, out);
}

float Clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

}  // namespace

void CEffectPlane::Make(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                        float fill, int scale)
{
    Release();
    m_scale = std::max(1, scale);
    m_buffer = std::make_unique<CFileSizedBuffer>(
        SizeProduct({width, height, static_cast<std::int64_t>(sizeof(float))}));
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    m_outside = fill;
    std::fill(Data(), Data() + std::int64_t{width} * height, fill);
}

void CShapePlane::Make(const LayerRect& rect, const LayerRect& filled)
{
    Release();
    m_buffer = std::make_unique<CFileSizedBuffer>(SizeProduct({rect.Width(), rect.Height()}));
    m_left = rect.left;
    m_top = rect.top;
    m_width = static_cast<std::int32_t>(rect.Width());
    m_height = static_cast<std::int32_t>(rect.Height());
    for (std::int32_t y = m_top; y < m_top + m_height; ++y) {
        std::uint8_t* row = Row(y);
        if (y < filled.top || y >= filled.bottom) {
            std::memset(row, 0, static_cast<std::size_t>(m_width));
            continue;
        }
        std::memset(row, 0, static_cast<std::size_t>(filled.left - m_left));
        std::memset(row + (filled.right - m_left), 0,
                    static_cast<std::size_t>(m_left + m_width - filled.right));
    }
}

void CShapePlane::Release()
{
    m_buffer.reset();
    m_width = m_height = 0;
}

void CEffectPlane::Release()
{
    m_buffer.reset();
    m_width = m_height = 0;
}

void CEffectPlane::ReadScaledRow(std::int32_t y, std::int32_t xa, std::int32_t xb, std::int32_t dx,
                                 std::int32_t dy, float* out) const
{
    // Value (i, j) is the mean of the canvas square from (left + i * scale,
    // top + j * scale): its centre lies at (left + (i + 0.5) * scale) less
    // half a pixel, in pixel centres.
    const double v = (static_cast<double>(y) - dy - m_top + 0.5) / m_scale - 0.5;
    const double vFloor = std::floor(v);
    const float ty = static_cast<float>(v - vFloor);
    const auto rowAt = [this](double j) -> const float* {
        return j >= 0.0 && j < m_height ? Data() + static_cast<std::int64_t>(j) * m_width : nullptr;
    };
    const float* upper = rowAt(vFloor);
    const float* lower = rowAt(vFloor + 1.0);
    if (upper == nullptr && lower == nullptr) {
        std::fill(out, out + (xb - xa), m_outside);
        return;
    }
    // The two rows mixed, over the columns the canvas row needs and one
    // more on each side (`outside` past the plane's).
    const double step = 1.0 / m_scale;
    const double u0 = (static_cast<double>(xa) - dx - m_left + 0.5) / m_scale - 0.5;
    const std::int64_t first = static_cast<std::int64_t>(std::floor(u0));
    // (one further still: the steps below add up in floats)
    const std::int64_t last = static_cast<std::int64_t>(std::floor(u0 + (xb - xa) * step)) + 2;
    thread_local std::vector<float> mixed;
    mixed.resize(static_cast<std::size_t>(last - first + 1));
    for (std::int64_t i = first; i <= last; ++i) {
        const bool in = i >= 0 && i < m_width;
        const float top = upper != nullptr && in ? upper[i] : m_outside;
        const float bottom = lower != nullptr && in ? lower[i] : m_outside;
        mixed[static_cast<std::size_t>(i - first)] = top + (bottom - top) * ty;
    }
    const float* m = mixed.data();
    float t = static_cast<float>(u0 - static_cast<double>(first));
    const float stepF = static_cast<float>(step);
    std::size_t i = 0;
    for (std::int32_t x = xa; x < xb; ++x) {
        out[x - xa] = m[i] + (m[i + 1] - m[i]) * t;
        t += stepF;
        if (t >= 1.0f) {
            t -= 1.0f;
            ++i;
        }
    }
}

void CEffectPlane::ReadRow(std::int32_t y, std::int32_t xa, std::int32_t xb, std::int32_t dx, std::int32_t dy,
                           float* out) const
{
    if (m_scale > 1) {
        ReadScaledRow(y, xa, xb, dx, dy, out);
        return;
    }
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
    reach = std::max(reach, BevelReach(effects.bevel));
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

namespace {

// Blurs `out` (made at the scale it holds) as a blur of `size` at full
// scale.
void BlurBySize(float size, int threads, CEffectPlane& out)
{
    const float radius = size / 3.0f;
    const int scale = out.Scale();
    // The coarsening (a box of `scale`) and the interpolation (a tent of
    // `scale`) add a variance of scale^2 / 4 pixels^2 to the blur's; the
    // coarse blur's three boxes give up that much of theirs (three boxes of
    // radius r have a variance of r (r + 1)).
    float coarseRadius = radius;
    if (scale > 1) {
        const double variance = static_cast<double>(radius) * (radius + 1.0);
        const double kept = std::max(0.0, variance - scale * scale / 4.0) / (scale * scale);
        coarseRadius = static_cast<float>((std::sqrt(1.0 + 4.0 * kept) - 1.0) / 2.0);
    }
    BlurPlane(out, coarseRadius, threads);
}

// A spread: grows what the plane holds by `by` canvas pixels before its
// blur, each value the larger of its own and how far the grown edge reaches
// into it (its distance from the edge found in the plane's own values, on
// a coarse plane in its own units). Photoshop's composites fit that: with a
// 59-pixel glow spread 18%, ag-psd's float colour file from 0.927 to 0.993
// of its pixels within 2 levels (0.997 growing at full scale, at up to six
// times the cost on large layers), and a 10-pixel shadow spread 10% with a
// root mean square error of 0.05 over its falloff, against 0.19 for the
// blurred shape hardened by a gain of 1 / (1 - spread).
void GrowPlane(float by, int threads, CEffectPlane& plane)
{
    if (!(by > 0.0f)) {
        return;
    }
    CEffectPlane distance;
    const float* values = plane.Data();
    EdgeDistanceOf(
        plane.Left(), plane.Top(), plane.Width(), plane.Height(),
        [values](std::int64_t i) { return values[i]; }, threads, distance);
    const float reach = by / static_cast<float>(plane.Scale()) + 0.5f;
    const std::int64_t count = std::int64_t{plane.Width()} * plane.Height();
    for (std::int64_t i = 0; i < count; ++i) {
        plane.Data()[i] = std::max(plane.Data()[i], Clamp01(reach - distance.Data()[i]));
    }
}

}  // namespace

void SpreadAndBlur(const CShapePlane& shape, bool inverted, float size, float spread, int threads,
                   CEffectPlane& out)
{
    const int scale = CoarseScale(size / 3.0f);
    const std::int32_t width = (shape.Width() + scale - 1) / scale;
    const std::int32_t height = (shape.Height() + scale - 1) / scale;
    out.Make(shape.Left(), shape.Top(), width, height, inverted ? 1.0f : 0.0f, scale);
    // Each value the mean of its square of the shape (or of what it
    // leaves); the squares past the shape's edge count it as 0 there.
    const float share = 1.0f / (255.0f * static_cast<float>(scale * scale));
    const int tasks = (height + kLinesPerTask - 1) / kLinesPerTask;
    ParallelFor(threads, tasks, [&](int, int task) {
        const int last = std::min(height, (task + 1) * kLinesPerTask);
        for (int j = task * kLinesPerTask; j < last; ++j) {
            float* row = out.Data() + static_cast<std::int64_t>(j) * width;
            std::fill(row, row + width, 0.0f);
            for (int y = j * scale; y < std::min(shape.Height(), (j + 1) * scale); ++y) {
                const std::uint8_t* from = shape.Data() + static_cast<std::int64_t>(y) * shape.Width();
                for (int x = 0; x < shape.Width(); ++x) {
                    row[x / scale] += from[x];
                }
            }
            for (int i = 0; i < width; ++i) {
                row[i] = inverted ? 1.0f - row[i] * share : row[i] * share;
            }
        }
        return true;
    });
    GrowPlane(spread * size, threads, out);
    BlurBySize(size, threads, out);
}

void SpreadAndBlur(const CEffectPlane& coarseShape, bool inverted, float size, float spread, int threads,
                   CEffectPlane& out)
{
    out.Make(coarseShape.Left(), coarseShape.Top(), coarseShape.Width(), coarseShape.Height(),
             inverted ? 1.0f : 0.0f, coarseShape.Scale());
    const std::int64_t values = std::int64_t{out.Width()} * out.Height();
    for (std::int64_t i = 0; i < values; ++i) {
        out.Data()[i] = inverted ? 1.0f - coarseShape.Data()[i] : coarseShape.Data()[i];
    }
    GrowPlane(spread * size, threads, out);
    BlurBySize(size, threads, out);
}

namespace {

// A glow's range: the share of its blurred falloff that its (linear)
// contour spans, the rest at full strength. Photoshop's composites of glows
// at the default 50% fit the blurred value divided by the range better than
// the value alone: psd-tools' effects file (glows of 41 and 18 pixels) from
// 0.813 to 0.849 of its pixels within 2 levels, ag-psd's blend mode file
// from 0.887 to 0.890; ag-psd's effects file, whose glows of 4 and 5 pixels
// carry noise, from 0.848 to 0.840.
void ApplyRange(float range, CEffectPlane& plane)
{
    if (!(range > 0.0f) || range >= 1.0f) {
        return;
    }
    const float gain = 1.0f / range;
    const std::int64_t values = std::int64_t{plane.Width()} * plane.Height();
    for (std::int64_t i = 0; i < values; ++i) {
        plane.Data()[i] = std::min(1.0f, plane.Data()[i] * gain);
    }
}

}  // namespace

int ShapedEffects::ShapeScale() const
{
    if (settings.strokeCount > 0 || settings.satin.enabled || settings.bevel.enabled) {
        return 1;
    }
    int scale = 0;
    const auto take = [&scale](float size) {
        const int own = CoarseScale(size / 3.0f);
        scale = scale == 0 ? own : std::min(scale, own);
    };
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        take(settings.dropShadows[i].size);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        take(settings.innerShadows[i].size);
    }
    for (const GlowEffect* glow : {&settings.outerGlow, &settings.innerGlow}) {
        if (glow->enabled) {
            take(glow->size);
        }
    }
    return std::max(1, scale);
}

void DistanceToEdge(const CShapePlane& shape, bool inside, int threads, CEffectPlane& out)
{
    EdgeDistance(shape, inside, threads, out);
}

void StrokePlanes(const CShapePlane& shape, StrokeEffect::Position position, float size, int threads,
                  CEffectPlane& outer, CEffectPlane& inner)
{
    const std::int64_t pixels = std::int64_t{shape.Width()} * shape.Height();
    const float outerWidth = position == StrokeEffect::Position::kOutside  ? size
                             : position == StrokeEffect::Position::kCentre ? size / 2.0f
                                                                           : 0.0f;
    const float innerWidth = position == StrokeEffect::Position::kInside   ? size
                             : position == StrokeEffect::Position::kCentre ? size / 2.0f
                                                                           : 0.0f;
    // A pixel whose centre lies d from the edge is covered by a stroke of
    // width w as far as w + 0.5 - d reaches into it.
    if (outerWidth > 0.0f) {
        EdgeDistance(shape, false, threads, outer);
        for (std::int64_t i = 0; i < pixels; ++i) {
            const float a = shape.Data()[i] * (1.0f / 255.0f);
            const float reached = Clamp01(outerWidth + 0.5f - outer.Data()[i]);
            outer.Data()[i] = std::max(0.0f, reached - a);
        }
        outer.SetOutside(0.0f);  // beyond the margin (where a shadow's offset reaches) no stroke
    }
    if (innerWidth > 0.0f) {
        EdgeDistance(shape, true, threads, inner);
        for (std::int64_t i = 0; i < pixels; ++i) {
            const float a = shape.Data()[i] * (1.0f / 255.0f);
            const float reached = Clamp01(innerWidth + 0.5f - inner.Data()[i]);
            inner.Data()[i] = std::min(a, reached);
        }
        inner.SetOutside(0.0f);
    }
}

std::uint64_t ShapedEffects::BuildWork(std::uint64_t shapePixels) const
{
    // Counted generously: the shape read, quantized and coarsened as 4
    // units a pixel; three box passes each way as 16 a value; the two
    // distance transforms of each side of a stroke as 48 a pixel.
    std::uint64_t work = shapePixels * 4;
    // A spread's distances as 48 a value, as a stroke's.
    const auto blur = [&](float size, float spread) {
        const std::uint64_t scale = static_cast<std::uint64_t>(CoarseScale(size / 3.0f));
        work += shapePixels * 2 + shapePixels / (scale * scale) * (spread > 0.0f ? 64 : 16);
    };
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        blur(settings.dropShadows[i].size, settings.dropShadows[i].spread);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        blur(settings.innerShadows[i].size, settings.innerShadows[i].spread);
    }
    for (const GlowEffect* glow : {&settings.outerGlow, &settings.innerGlow}) {
        if (glow->enabled) {
            blur(glow->size, glow->spread);
        }
    }
    for (int i = 0; i < settings.strokeCount; ++i) {
        work += shapePixels * (settings.strokes[i].position == StrokeEffect::Position::kCentre ? 96 : 48);
    }
    work += BevelWork(settings.bevel, shapePixels) + SatinWork(settings.satin, shapePixels);
    return work;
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
    // From the coarse shape where it was read so, else from the shape.
    const auto blur = [&](bool inverted, float size, float spread, CEffectPlane& out) {
        if (coarseShape.Made()) {
            SpreadAndBlur(coarseShape, inverted, size, spread, threads, out);
        } else {
            SpreadAndBlur(shape, inverted, size, spread, threads, out);
        }
    };
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        const ShadowEffect& shadow = settings.dropShadows[i];
        blur(false, shadow.size, shadow.spread, dropShadows[i]);
    }
    if (settings.outerGlow.enabled) {
        blur(false, settings.outerGlow.size, settings.outerGlow.spread, outerGlow);
        ApplyRange(settings.outerGlow.range, outerGlow);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        const ShadowEffect& shadow = settings.innerShadows[i];
        blur(true, shadow.size, shadow.spread, innerShadows[i]);
    }
    if (settings.innerGlow.enabled) {
        const GlowEffect& glow = settings.innerGlow;
        // From the edge: what the blurred shape loses inside it; from the
        // centre, the rest.
        blur(true, glow.size, glow.spread, innerGlow);
        ApplyRange(glow.range, innerGlow);
        if (glow.fromCentre) {
            const std::int64_t pixels = std::int64_t{innerGlow.Width()} * innerGlow.Height();
            for (std::int64_t i = 0; i < pixels; ++i) {
                innerGlow.Data()[i] = 1.0f - innerGlow.Data()[i];
            }
            innerGlow.SetOutside(0.0f);
        }
    }
    for (int i = 0; i < settings.strokeCount; ++i) {
        StrokePlanes(shape, settings.strokes[i].position, settings.strokes[i].size, threads, strokes[i],
                     innerStrokes[i]);
    }
    if (settings.satin.enabled) {
        SatinPlane(shape, settings.satin, threads, satin);
    }
    if (settings.bevel.enabled) {
        const BevelEffect& bevel = settings.bevel;
        BevelPlanes(shape, bevel, bevel.globalAngle ? static_cast<float>(globalAngle) : bevel.angle, threads,
                    bevelHighlight, bevelShadow);
    }
    shape.Release();
    coarseShape.Release();
    built = true;
}

int CoarseScale(float radius)
{
    // Passes of a radius of 8 or more on the coarse plane: its smallest
    // features stay many values wide.
    return std::max(1, static_cast<int>(radius / 8.0f));
}
