/*
 * Draws a layer's effects beneath, within and around its pixels. ReadShape turns the layer's
 * coverage into a plane of bytes, or a coarser one of sums, for the effects to be made from.
 * DrawWithEffects then takes each row through the effects beneath, the layer's pixels and the
 * effects within, and fades the whole toward the saved backdrop; DrawBaseEffects draws one of the
 * two groups of effects alone. The helpers share the worker's row slots, so a row that must
 * outlive a call, such as the shape or the saved backdrop, needs a slot that no helper fills.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <new>

#include "platform/os/thread_count.h"
#include "psd/decode/band_workers.h"
#include "psd/layers/blend_modes.h"
#include "psd/layers/effect_planes.h"

namespace composing {

// Fills the shape over the layer's area, on several threads where it can. False means that some
// rows could not be read; running out of memory is thrown instead. Each task writes rows of its
// own, so the plane needs no lock.
bool CComposer::ReadShape(std::vector<std::unique_ptr<WorkerBuffers>>& workers, int threads,
                          const PreparedLayer& source, ShapedEffects& effects) const
{
    const LayerRect& area = source.area;
    const LayerRect rect = effects.ShapeRect(area);
    // A coarse shape where every effect may be made from one: each
    // task then sums the rows of one coarse row.
    const int scale = effects.ShapeScale();
    std::int64_t tasks = 0;
    std::int64_t firstCoarse = 0;
    if (scale > 1) {
        // The size is rounded up, so that 10 columns at scale 4 make 3. The plane starts at 0
        // because the tasks add to it.
        effects.coarseShape.Make(
            rect.left, rect.top, static_cast<std::int32_t>((rect.Width() + scale - 1) / scale),
            static_cast<std::int32_t>((rect.Height() + scale - 1) / scale), 0.0f, scale);
        // Only the coarse rows that the area touches are read: with the rectangle's top at 0, an
        // area of rows 10 to 20 and scale 4, they are rows 2 to 5, four tasks.
        firstCoarse = (area.top - rect.top) / scale;
        tasks = (area.bottom - 1 - rect.top) / scale - firstCoarse + 1;
    } else {
        effects.shape.Make(rect, area);
        tasks = (area.Height() + m_bandRows - 1) / m_bandRows;
    }
    // On as many threads, unless a ZIP stream gives its rows in order
    // only.
    bool streamed = false;
    source.ForEachChannel(
        [&streamed](const CLayerChannel& channel) { streamed = streamed || channel.Streamed(); });
    // The inner maximum keeps the clamp's upper bound at 1 or more even when there are no tasks.
    const int used =
        streamed
            ? 1
            : static_cast<int>(std::clamp<std::int64_t>(threads, 1, std::max<std::int64_t>(1, tasks)));
    // The missing workers are made before the threads start, so the vector does not change while
    // tasks index it.
    while (static_cast<int>(workers.size()) < used) {
        workers.push_back(MakeWorker());
    }
    // A pixel's part of its coarse one: at scale 4 each of the 16 adds a sixteenth of its
    // coverage, and a fully covered square sums to 1.
    const float share = 1.0f / static_cast<float>(scale * scale);
    std::atomic<bool> outOfMemory{false};
    const bool read = ParallelFor(used, static_cast<int>(tasks), [&](int index, int task) {
        try {
            WorkerBuffers& worker = *workers[static_cast<std::size_t>(index)];
            // Replaces the turn that an earlier ComposeBand may have left in the worker, since a
            // task here is no band of the picture.
            worker.turn = BandTurn{};
            int from = area.top + task * m_bandRows;
            int to = std::min(area.bottom, from + m_bandRows);
            float* sums = nullptr;
            if (scale > 1) {
                const std::int64_t coarse = firstCoarse + task;
                // The first and last coarse rows are cut to the area. With the area's top at 10
                // and scale 4, coarse row 2 reads rows 10 and 11 alone, and its sums stay low for
                // the uncovered rest.
                from = static_cast<int>(std::max<std::int64_t>(area.top, rect.top + coarse * scale));
                to = static_cast<int>(
                    std::min<std::int64_t>(area.bottom, rect.top + (coarse + 1) * scale));
                sums = effects.coarseShape.Data() + coarse * effects.coarseShape.Width();
            }
            float* colour[kMaxPlanes];
            for (int k = 0; k < m_rules.planes; ++k) {
                colour[k] = RowSlot(worker, k);
            }
            float* coverage = RowSlot(worker, m_rules.planes);
            const int offset = area.left - rect.left;
            // A coarse row can be higher than a band, and the worker's buffers hold one band at
            // most, so it is read in pieces.
            for (int ya = from; ya < to; ya += m_bandRows) {
                const int yb = std::min(to, ya + m_bandRows);
                if (!ReadLayerRows(worker, source, ya, yb)) {
                    return false;
                }
                for (int y = ya; y < yb; ++y) {
                    LayerRow(worker, source, ya, y, colour, coverage);
                    if (sums != nullptr) {
                        for (int i = 0; i < area.right - area.left; ++i) {
                            // The offset goes in before the division, so that columns group by the
                            // rectangle's grid: with offset 3 and scale 4 the area's first pixel
                            // falls in coarse column 0 and its second in column 1.
                            sums[(offset + i) / scale] += coverage[i] * share;
                        }
                        continue;
                    }
                    std::uint8_t* shape = effects.shape.Row(y) + offset;
                    for (int i = 0; i < area.right - area.left; ++i) {
                        shape[i] = static_cast<std::uint8_t>(
                            std::clamp(coverage[i], 0.0f, 1.0f) * 255.0f + 0.5f);
                    }
                }
            }
            return true;
        } catch (const std::bad_alloc&) {
            // Noted here and thrown again by the calling thread once the tasks are done, so that
            // the caller can tell it from rows that could not be read.
            outOfMemory.store(true);
            return false;
        }
    });
    if (outOfMemory.load()) {
        throw std::bad_alloc();
    }
    return read;
}

// Lays one flat colour over a row, its coverage being the effect's plane, moved by dx and dy,
// times the opacity. A `within` row keeps it inside the shape and a `without` row outside; with
// neither it is drawn whole, and `within` wins if both are given. Those rows and the backdrop all
// start at xa.
void CComposer::DrawEffectRow(WorkerBuffers& worker, const float* colour, BlendMode mode, float opacity,
                              const CEffectPlane& plane, std::int32_t dx, std::int32_t dy,
                              const float* within, const float* without, float* const* backdrop,
                              float* backdropAlpha, int xa, int xb, int y) const
{
    const int planes = m_rules.planes;
    const int width = xb - xa;
    float* fill[kMaxPlanes];
    for (int k = 0; k < planes; ++k) {
        fill[k] = RowSlot(worker, EffectSlot(k));
        std::fill(fill[k], fill[k] + width, colour[k]);
    }
    float* cover = RowSlot(worker, EffectSlot(planes));
    plane.ReadRow(y, xa, xb, dx, dy, cover);
    if (within != nullptr) {
        for (int i = 0; i < width; ++i) {
            cover[i] *= opacity * within[i];
        }
    } else if (without != nullptr) {
        for (int i = 0; i < width; ++i) {
            // With a plane value of 0.8, opacity 0.5 and a shape of 0.25 this leaves 0.8 x 0.5 x
            // 0.75 = 0.3.
            cover[i] = std::min(1.0f, cover[i] * opacity * (1.0f - without[i]));
        }
    } else {
        for (int i = 0; i < width; ++i) {
            cover[i] *= opacity;
        }
    }
    // Only the runs it covers are blended: a shadow is knocked out
    // under an opaque layer, and most planes are empty far around it.
    for (int i = 0; i < width;) {
        while (i < width && cover[i] <= 0.0f) {
            ++i;
        }
        const int from = i;
        while (i < width && cover[i] > 0.0f) {
            ++i;
        }
        if (from < i) {
            float* runBackdrop[kMaxPlanes];
            const float* runFill[kMaxPlanes];
            for (int k = 0; k < planes; ++k) {
                runBackdrop[k] = backdrop[k] + from;
                runFill[k] = fill[k] + from;
            }
            // The run's start is added to x as well, so that dissolve's pattern stays fixed to the
            // picture however the row is split into runs.
            BlendRow(mode, planes, runBackdrop, backdropAlpha + from, runFill, cover + from, i - from,
                     xa + from, y);
        }
    }
}

// Draws all strokes of one kind as neighbours, not as a stack. Each is blended alone onto a copy
// of the same backdrop, and the differences, weighted by the share of the pixel the stroke gets,
// are summed and added once at the end. Two strokes that meet within a pixel thus divide it
// between them instead of the later one covering part of the earlier.
void CComposer::DrawStrokes(WorkerBuffers& worker, const ShapedEffects& effects, float fill, bool inner,
                            const float* shape, float* const* backdrop, float* backdropAlpha, int xa, int xb,
                            int y) const
{
    const LayerEffects& settings = effects.settings;
    const auto planeOf = [&](int i) -> const CEffectPlane& {
        return inner ? effects.innerStrokes[i] : effects.strokes[i];
    };
    bool any = false;
    for (int i = 0; i < settings.strokeCount; ++i) {
        any = any || planeOf(i).Made();
    }
    if (!any) {
        return;
    }
    const int planes = m_rules.planes;
    const int width = xb - xa;
    float* colour[kMaxPlanes];
    float* blended[kMaxPlanes + 1];
    float* sum[kMaxPlanes + 1];
    for (int k = 0; k < planes; ++k) {
        colour[k] = RowSlot(worker, EffectSlot(k));
    }
    float* cover = RowSlot(worker, EffectSlot(planes));
    for (int k = 0; k <= planes; ++k) {
        // From slot 11 on, clear of the rows that are still in use: with four planes the colour
        // and cover take effect slots 0 to 4, the shape 5 and the saved backdrop 6 to 10.
        blended[k] = RowSlot(worker, EffectSlot(11 + k));
        sum[k] = RowSlot(worker, EffectSlot(16 + k));
        std::fill(sum[k], sum[k] + width, 0.0f);
    }
    float* taken = RowSlot(worker, EffectSlot(21));
    float* share = RowSlot(worker, EffectSlot(22));
    float* paintAlpha = RowSlot(worker, EffectSlot(23));
    std::fill(taken, taken + width, 0.0f);
    // The last stroke takes its share first and the earlier ones get what reaches beyond it.
    for (int i = settings.strokeCount - 1; i >= 0; --i) {
        if (!planeOf(i).Made()) {
            continue;
        }
        const StrokeEffect& stroke = settings.strokes[i];
        planeOf(i).ReadRow(y, xa, xb, 0, 0, share);
        for (int x = 0; x < width; ++x) {
            // If the last stroke's plane reads 0.5 here and the one before it 0.8, they get 0.5
            // and 0.3, and 0.2 is left to the backdrop.
            const float own = std::max(0.0f, share[x] - taken[x]);
            taken[x] += own;
            // The layer's pixels are drawn over outer strokes afterwards and hide shape x fill of
            // them, so the share is raised to make up for it. With own 0.25, shape 0.5 and fill 1
            // it becomes 0.5, of which half stays visible. Where the pixels hide everything the
            // stroke is left out, which also avoids a division by 0. Inner strokes come after the
            // pixels and need no such correction.
            const float left = inner ? 1.0f : 1.0f - shape[x] * fill;
            share[x] = left > 1e-6f ? std::min(1.0f, own / left) : 0.0f;
        }
        for (int k = 0; k <= planes; ++k) {
            const float* from = k < planes ? backdrop[k] : backdropAlpha;
            // Copied anew for each stroke, as BlendRow writes its result over the copy.
            std::copy(from, from + width, blended[k]);
        }
        if (stroke.paint != nullptr) {
            stroke.paint->PaintRow(xa, y, width, planes, colour, paintAlpha);
            for (int x = 0; x < width; ++x) {
                cover[x] = stroke.opacity * paintAlpha[x];
            }
        } else {
            for (int k = 0; k < planes; ++k) {
                std::fill(colour[k], colour[k] + width, stroke.colour[k]);
            }
            // Only the opacity goes into the blend; the share is applied to the difference below.
            std::fill(cover, cover + width, stroke.opacity);
        }
        BlendRow(stroke.mode, planes, blended, blended[planes], colour, cover, width, xa, y);
        for (int k = 0; k <= planes; ++k) {
            const float* from = k < planes ? backdrop[k] : backdropAlpha;
            for (int x = 0; x < width; ++x) {
                sum[k][x] += share[x] * (blended[k][x] - from[x]);
            }
        }
    }
    for (int k = 0; k <= planes; ++k) {
        float* out = k < planes ? backdrop[k] : backdropAlpha;
        for (int x = 0; x < width; ++x) {
            // The backdrop changes only here, because every stroke above had to read it untouched.
            out[x] += sum[k][x];
        }
    }
}

// Draws what lies under the layer's pixels, from the bottom up: drop shadows, outer glow, outer
// strokes. It must run before DrawPixelsRow, on whose later covering the outer strokes reckon. The
// layer needs its `shaped` effects set.
void CComposer::DrawEffectsBeneath(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                                   float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
{
    const ShapedEffects& effects = *layer.shaped;
    const LayerEffects& settings = effects.settings;
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        const ShadowEffect& shadow = settings.dropShadows[i];
        // The shape is the coverage before the fill is applied, so a knocked-out shadow stays
        // hidden under a layer whose fill is 0.
        DrawEffectRow(worker, shadow.colour, shadow.mode, shadow.opacity, effects.dropShadows[i],
                      effects.dropShadowDx[i], effects.dropShadowDy[i], nullptr,
                      shadow.knockedOut ? shape : nullptr, backdrop, backdropAlpha, xa, xb, y);
    }
    if (settings.outerGlow.enabled) {
        const GlowEffect& glow = settings.outerGlow;
        DrawEffectRow(worker, glow.colour, glow.mode, glow.opacity, effects.outerGlow, 0, 0, nullptr,
                      nullptr, backdrop, backdropAlpha, xa, xb, y);
    }
    DrawStrokes(worker, effects, layer.fill, false, shape, backdrop, backdropAlpha, xa, xb, y);
}

// Draws what lies over the layer's pixels: satin, inner glow and inner shadows, each held inside
// the shape, then inner strokes and the bevel last, so that its light and shade fall on the
// strokes too.
void CComposer::DrawEffectsWithin(WorkerBuffers& worker, const PreparedLayer& layer, const float* shape,
                                  float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
{
    const ShapedEffects& effects = *layer.shaped;
    const LayerEffects& settings = effects.settings;
    if (settings.satin.enabled) {
        const SatinEffect& satin = settings.satin;
        DrawEffectRow(worker, satin.colour, satin.mode, satin.opacity, effects.satin, 0, 0, shape, nullptr,
                      backdrop, backdropAlpha, xa, xb, y);
    }
    if (settings.innerGlow.enabled) {
        const GlowEffect& glow = settings.innerGlow;
        DrawEffectRow(worker, glow.colour, glow.mode, glow.opacity, effects.innerGlow, 0, 0, shape,
                      nullptr, backdrop, backdropAlpha, xa, xb, y);
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        const ShadowEffect& shadow = settings.innerShadows[i];
        DrawEffectRow(worker, shadow.colour, shadow.mode, shadow.opacity, effects.innerShadows[i],
                      effects.innerShadowDx[i], effects.innerShadowDy[i], shape, nullptr, backdrop,
                      backdropAlpha, xa, xb, y);
    }
    DrawStrokes(worker, effects, layer.fill, true, shape, backdrop, backdropAlpha, xa, xb, y);
    if (settings.bevel.enabled) {
        DrawBevelRow(worker, effects, shape, backdrop, backdropAlpha, xa, xb, y);
    }
}

// Blends the layer's own pixels; the pointers start at the left of its area, not at that of the
// wider area its effects reach. The source and coverage rows may be changed on the way, so they
// serve for one call.
void CComposer::DrawPixelsRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                              float* const* backdrop, float* backdropAlpha, float* const* source,
                              float* coverage, int y) const
{
    const int xa = layer.area.left;
    const int width = layer.area.right - xa;
    // An overlay that is not interior is blended together with the pixels, and the plain blend
    // below is skipped. An interior one is worked into the source first and then blended as part
    // of it.
    if (layer.hasOverlay && !layer.overlayInterior) {
        BlendWithOverlay(worker, layer, mode, 1.0f, backdrop, backdropAlpha, source, coverage, width, xa,
                         y);
        return;
    }
    if (layer.hasOverlay) {
        OverlayInterior(worker, layer, source, width, xa, y);
    }
    for (int i = 0; i < width; ++i) {
        // The fill weakens only the pixels: ShapeRow has already copied the coverage, so the
        // effects keep the full shape.
        coverage[i] *= layer.fill;
    }
    BlendRow(mode, m_rules.planes, backdrop, backdropAlpha, source, coverage, width, xa, y);
}

// Draws the bevel's shadow and then its highlight over it. An inner bevel is held inside the shape
// and an outer one outside; other styles are drawn on both sides of the edge.
void CComposer::DrawBevelRow(WorkerBuffers& worker, const ShapedEffects& effects, const float* shape,
                             float* const* backdrop, float* backdropAlpha, int xa, int xb, int y) const
{
    const BevelEffect& bevel = effects.settings.bevel;
    const float* within = bevel.style == BevelEffect::Style::kInner ? shape : nullptr;
    const float* without = bevel.style == BevelEffect::Style::kOuter ? shape : nullptr;
    DrawEffectRow(worker, bevel.shadowColour, bevel.shadowMode, bevel.shadowOpacity, effects.bevelShadow, 0, 0,
                  within, without, backdrop, backdropAlpha, xa, xb, y);
    DrawEffectRow(worker, bevel.highlightColour, bevel.highlightMode, bevel.highlightOpacity,
                  effects.bevelHighlight, 0, 0, within, without, backdrop, backdropAlpha, xa, xb, y);
}

CComposer::EffectRows CComposer::EffectRowSlots(WorkerBuffers& worker) const
{
    const int planes = m_rules.planes;
    EffectRows rows{};
    for (int k = 0; k < planes; ++k) {
        rows.source[k] = RowSlot(worker, k);
    }
    rows.coverage = RowSlot(worker, planes);
    // Behind the fill and cover rows of DrawEffectRow, which would overwrite it: with three planes
    // those take effect slots 0 to 3, the shape 4 and the saved rows 5 to 8.
    rows.shape = RowSlot(worker, EffectSlot(planes + 1));
    for (int k = 0; k <= planes; ++k) {
        rows.saved[k] = RowSlot(worker, EffectSlot(planes + 2 + k));
    }
    return rows;
}

void CComposer::BeginEffectRow(WorkerBuffers& worker, EffectRows& rows, int level, std::int64_t bandAt,
                               int width, float fade) const
{
    const int planes = m_rules.planes;
    for (int k = 0; k <= planes; ++k) {
        rows.backdrop[k] = Plane(worker, level, k) + bandAt;
    }
    // The copy is needed only for fading; at full opacity EndEffectRow does not read it.
    if (fade < 1.0f) {
        for (int k = 0; k <= planes; ++k) {
            std::copy(rows.backdrop[k], rows.backdrop[k] + width, rows.saved[k]);
        }
    }
}

// Fades effects and pixels together instead of each by itself, so that a half-opaque layer does
// not show its own shadow through its pixels. A value that went from 0.2 to 0.6 ends at 0.4 with a
// fade of 0.5. The fade must be the one BeginEffectRow was given, or the saved rows are stale.
void CComposer::EndEffectRow(EffectRows& rows, int width, float fade) const
{
    const int planes = m_rules.planes;
    if (fade < 1.0f) {
        for (int k = 0; k <= planes; ++k) {
            float* row = rows.backdrop[k];
            const float* saved = rows.saved[k];
            for (int i = 0; i < width; ++i) {
                row[i] = saved[i] + (row[i] - saved[i]) * fade;
            }
        }
    }
    RoundToWholeLevels(rows.backdrop, rows.backdrop[planes], width);
}

// Cuts both rectangles to the band's rows: the e-members hold the area that the effects reach, the
// others the layer's own pixels. A band may meet the first and miss the second, as below a layer
// where only its shadow falls.
CComposer::EffectBand CComposer::EffectBandOf(const PreparedLayer& layer, int y0, int rows)
{
    EffectBand band{};
    band.eya = std::max(y0, layer.drawArea.top);
    band.eyb = std::min(y0 + rows, layer.drawArea.bottom);
    band.exa = layer.drawArea.left;
    band.exb = layer.drawArea.right;
    band.ya = std::max(y0, layer.area.top);
    band.yb = std::min(y0 + rows, layer.area.bottom);
    band.xa = layer.area.left;
    band.xb = layer.area.right;
    return band;
}

// Spreads the layer's coverage over the width of the effects, 0 outside its own area. False means
// that the row has no pixels of the layer; source and coverage then hold nothing of this row and
// must not be drawn. The rows from band.ya to band.yb must have been read before.
bool CComposer::ShapeRow(WorkerBuffers& worker, const PreparedLayer& layer, const EffectBand& band, int y,
                         EffectRows& rows) const
{
    std::fill(rows.shape, rows.shape + band.Width(), 0.0f);
    if (!band.Content() || y < band.ya || y >= band.yb) {
        return false;
    }
    LayerRow(worker, layer, band.ya, y, rows.source, rows.coverage);
    // With the area's left at 20 and the effects' left at 12, the coverage starts at index 8 of
    // the shape.
    std::copy(rows.coverage, rows.coverage + (band.xb - band.xa), rows.shape + (band.xa - band.exa));
    return true;
}

// Draws a layer and its effects into one level. A band that neither reaches is a success; false
// means that the layer's rows could not be read, and nothing has been drawn then.
bool CComposer::DrawWithEffects(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0,
                                int rows, BlendMode mode) const
{
    const EffectBand band = EffectBandOf(layer, y0, rows);
    if (band.Empty()) {
        return true;
    }
    const int planes = m_rules.planes;
    const int width = band.Width();
    worker.work += static_cast<std::uint64_t>(band.eyb - band.eya) * static_cast<std::uint64_t>(width) *
                   (EffectsWork(layer) + RoundingWork(m_rules.sampleBytes));
    if (band.Content()) {
        const std::uint64_t own =
            static_cast<std::uint64_t>(band.yb - band.ya) * static_cast<std::uint64_t>(band.xb - band.xa);
        // The blend and overlay are counted for the layer's own pixels alone, the effects for the
        // whole width they reach.
        worker.work += own * (BlendWorkPerPixel(mode) + OverlayWork(layer));
        if (!ReadLayerRows(worker, layer, band.ya, band.yb)) {
            return false;
        }
    }
    EffectRows slots = EffectRowSlots(worker);
    float* const* backdrop = slots.backdrop;
    const float fade = layer.baseOpacity;
    for (int y = band.eya; y < band.eyb; ++y) {
        BeginEffectRow(worker, slots, level, std::int64_t{y - y0} * m_width + band.exa, width, fade);
        const bool inside = ShapeRow(worker, layer, band, y, slots);
        DrawEffectsBeneath(worker, layer, slots.shape, backdrop, backdrop[planes], band.exa, band.exb, y);
        if (inside) {
            float* pixels[kMaxPlanes + 1];
            for (int k = 0; k <= planes; ++k) {
                // The backdrop rows start at the effects' left edge, the source at the layer's, so
                // the pointers move on by the difference.
                pixels[k] = backdrop[k] + (band.xa - band.exa);
            }
            DrawPixelsRow(worker, layer, mode, pixels, pixels[planes], slots.source, slots.coverage, y);
        }
        DrawEffectsWithin(worker, layer, slots.shape, backdrop, backdrop[planes], band.exa, band.exb, y);
        EndEffectRow(slots, width, fade);
    }
    return true;
}

// Draws only the effects of a base, those within it or those beneath it as `within` says, and
// leaves its pixels out. Each call saves and fades its rows by itself.
bool CComposer::DrawBaseEffects(WorkerBuffers& worker, const PreparedLayer& base, int level, int y0, int rows,
                                bool within) const
{
    const EffectBand band = EffectBandOf(base, y0, rows);
    if (band.Empty()) {
        return true;
    }
    const int planes = m_rules.planes;
    const int width = band.Width();
    worker.work += static_cast<std::uint64_t>(band.eyb - band.eya) * static_cast<std::uint64_t>(width) *
                   (EffectsWork(base) + RoundingWork(m_rules.sampleBytes));
    // The base's rows as DrawLayer read them for the group (a ZIP stream
    // gives a repeated read the same rows again).
    if (band.Content() && !ReadLayerRows(worker, base, band.ya, band.yb)) {
        return false;
    }
    EffectRows slots = EffectRowSlots(worker);
    float* const* backdrop = slots.backdrop;
    const float fade = base.baseOpacity;
    for (int y = band.eya; y < band.eyb; ++y) {
        BeginEffectRow(worker, slots, level, std::int64_t{y - y0} * m_width + band.exa, width, fade);
        // Its answer is not needed: on a row without pixels the shape is all 0, and effects such
        // as a shadow may still fall there.
        ShapeRow(worker, base, band, y, slots);
        if (within) {
            DrawEffectsWithin(worker, base, slots.shape, backdrop, backdrop[planes], band.exa, band.exb, y);
        } else {
            DrawEffectsBeneath(worker, base, slots.shape, backdrop, backdrop[planes], band.exa, band.exb, y);
        }
        EndEffectRow(slots, width, fade);
    }
    return true;
}

}  // namespace composing
