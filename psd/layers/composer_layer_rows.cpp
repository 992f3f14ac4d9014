/*
 * Draws one layer into a band of rows of a level's planes. DrawLayer clips the layer to the band,
 * ReadLayerRows decodes its channels and masks into the worker's decoded slots, and LayerRow turns
 * each row into source colours and a coverage. The row is then blended in one of three ways: with
 * a colour overlay, as a knockout, or plainly. The worker's row slots are shared scratch space
 * picked by number, so methods in use at the same time must keep to different slots.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>

#include "psd/layers/blend_modes.h"

namespace composing {

// Decodes just the mask rows that fall within ya to yb, so the slot's first row is the later of ya
// and the mask's top. MultiplyMaskRow and MaskAt work out that same start to find a row again. A
// mask with nothing to read counts as success, since its outside value then applies.
bool CComposer::DecodeMaskChannel(WorkerBuffers& worker, const CLayerChannel& mask, int slot, int ya,
                                  int yb) const
{
    const int from = std::max(ya, mask.Top());
    const int to = std::min(yb, mask.Bottom());
    if (from >= to || !mask.Visible()) {
        return true;
    }
    const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                               static_cast<std::size_t>(m_rules.sampleBytes);
    return mask.ReadRows(m_file, from, to - from, DecodedSlot(worker, slot), stride, worker.scratch,
                         worker.turn);
}

bool CComposer::DecodeMask(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const
{
    return (!layer.hasPixelMask || DecodeMaskChannel(worker, layer.mask, m_rules.planes + 1, ya, yb)) &&
           (!layer.hasVectorMask ||
            DecodeMaskChannel(worker, layer.vectorMask, m_rules.planes + 2, ya, yb));
}

void CComposer::MultiplyMaskRow(WorkerBuffers& worker, const CLayerChannel& mask, float outside,
                                float density, int slot, int ya, int y, int xa, int xb, float* out) const
{
    // A density below full hides that share of what the mask hides.
    const float keep = 1.0f - density;
    // With a density of 0.75, keep is 0.25: an outside value of 0 becomes 0.25, and a sample of
    // 0.5 becomes 0.25 + 0.5 * 0.75 = 0.625.
    outside = keep + outside * density;
    const bool rowInside = mask.Visible() && y >= mask.Top() && y < mask.Bottom();
    // Clamping splits the row into left of, within and right of the mask. If the mask misses this
    // row, both ends are xb and the first loop covers the full width; if it lies wholly to the
    // left, both are xa and the last loop does.
    const int from = rowInside ? std::clamp(mask.Left(), xa, xb) : xb;
    const int to = rowInside ? std::clamp(mask.Right(), xa, xb) : xb;
    for (int x = xa; x < from; ++x) {
        out[x - xa] *= outside;
    }
    if (from < to) {
        const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                                   static_cast<std::size_t>(m_rules.sampleBytes);
        const int first = std::max(ya, mask.Top());
        // Rows are counted from the first one decoded. With ya at 100 and the mask's top at 120,
        // row 125 is the sixth in the slot, at 5 * stride.
        const std::uint8_t* row =
            DecodedSlot(worker, slot) + static_cast<std::size_t>(y - first) * stride;
        for (int x = from; x < to; ++x) {
            out[x - xa] *= keep + Sample(row, x - mask.Left()) * density;
        }
    }
    for (int x = std::max(from, to); x < xb; ++x) {
        out[x - xa] *= outside;
    }
}

void CComposer::MaskRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                        float* out) const
{
    if (layer.bothMasksRendered) {
        BothMasksRow(worker, layer, ya, y, xa, xb, out);
        return;
    }
    // Starting from 1 lets each mask multiply in turn, and leaves the layer fully shown where it
    // has neither.
    std::fill(out, out + (xb - xa), 1.0f);
    if (layer.hasPixelMask) {
        MultiplyMaskRow(worker, layer.mask, layer.maskDefault, layer.maskDensity, m_rules.planes + 1, ya,
                        y, xa, xb, out);
    }
    if (layer.hasVectorMask) {
        MultiplyMaskRow(worker, layer.vectorMask, layer.vectorMaskDefault, layer.vectorMaskDensity,
                        m_rules.planes + 2, ya, y, xa, xb, out);
    }
}

// Gives one pixel of a mask, or `outside` beyond its rectangle. The bounds test must come first,
// as the slot holds no samples for such pixels.
float CComposer::MaskAt(WorkerBuffers& worker, const CLayerChannel& mask, float outside, int slot, int ya,
                        int y, int x) const
{
    if (!mask.Visible() || y < mask.Top() || y >= mask.Bottom() || x < mask.Left() || x >= mask.Right()) {
        return outside;
    }
    const std::size_t stride = static_cast<std::size_t>(mask.Right() - mask.Left()) *
                               static_cast<std::size_t>(m_rules.sampleBytes);
    const int first = std::max(ya, mask.Top());
    return Sample(DecodedSlot(worker, slot) + static_cast<std::size_t>(y - first) * stride, x - mask.Left());
}

// Used when the vector mask's channel holds both masks already multiplied together. The vector
// mask's own share is divided back out, so that each density can be applied to its own mask.
void CComposer::BothMasksRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y, int xa, int xb,
                             float* out) const
{
    for (int x = xa; x < xb; ++x) {
        const float user = MaskAt(worker, layer.mask, layer.maskDefault, m_rules.planes + 1, ya, y, x);
        const float both =
            MaskAt(worker, layer.vectorMask, layer.vectorMaskDefault, m_rules.planes + 2, ya, y, x);
        // With user 0.5 and both 0.25, the vector share is 0.5. Where the user mask is 0 nothing
        // can be divided out, and the vector mask is taken as showing everything.
        const float vector = user > 0.0f ? std::min(1.0f, both / user) : 1.0f;
        // With user and vector both 0.5, a mask density of 0.5 and a vector density of 1, this
        // gives 0.75 * 0.5 = 0.375.
        out[x - xa] = (1.0f - layer.maskDensity * (1.0f - user)) * (1.0f - layer.vectorMaskDensity * (1.0f - vector));
    }
}

// Fills `colour` with the overlay's colours for the row. It returns the paint's alpha, or null for
// a flat colour, which callers must treat as an alpha of 1 everywhere.
const float* CComposer::OverlayColourRow(WorkerBuffers& worker, const PreparedLayer& layer, int x, int y,
                                         int width, float** colour) const
{
    const int planes = m_rules.planes;
    for (int k = 0; k < planes; ++k) {
        colour[k] = RowSlot(worker, planes + 2 + k);
    }
    if (layer.overlayPaint == nullptr) {
        for (int k = 0; k < planes; ++k) {
            std::fill(colour[k], colour[k] + width, layer.overlayColour[k]);
        }
        return nullptr;
    }
    float* alpha = RowSlot(worker, 3 * planes + 5);
    layer.overlayPaint->PaintRow(x, y, width, planes, colour, alpha);
    return alpha;
}

void CComposer::OverlayInterior(WorkerBuffers& worker, const PreparedLayer& layer, float* const* source,
                                int width, int x, int y) const
{
    const int planes = m_rules.planes;
    float* colour[kMaxPlanes];
    const float* painted = OverlayColourRow(worker, layer, x, y, width, colour);
    float* opaque = RowSlot(worker, 2 * planes + 2);
    float* share = RowSlot(worker, 2 * planes + 3);
    // The source is treated as an opaque backdrop, so the overlay changes its colours while the
    // layer's coverage stays apart and is applied later by DrawLayer.
    std::fill(opaque, opaque + width, 1.0f);
    std::fill(share, share + width, layer.overlayOpacity);
    if (painted != nullptr) {
        for (int i = 0; i < width; ++i) {
            share[i] *= painted[i];
        }
    }
    BlendRow(layer.overlayMode, planes, source, opaque, colour, share, width, x, y);
}

void CComposer::BlendWithOverlay(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                                 float fade, float* const* backdrop, float* backdropAlpha,
                                 float* const* source, const float* shape, int width, int x, int y) const
{
    const int planes = m_rules.planes;
    float* colour[kMaxPlanes];
    float* saved[kMaxPlanes + 1];
    const float* painted = OverlayColourRow(worker, layer, x, y, width, colour);
    // The backdrop is saved before either blend, since the fade at the end mixes back towards it.
    // These slots start just past the overlay's colours, which are still needed.
    for (int k = 0; k <= planes; ++k) {
        saved[k] = RowSlot(worker, 2 * planes + 2 + k);
        std::copy(k < planes ? backdrop[k] : backdropAlpha,
                  (k < planes ? backdrop[k] : backdropAlpha) + width, saved[k]);
    }
    float* cover = RowSlot(worker, 3 * planes + 3);
    for (int i = 0; i < width; ++i) {
        // Fill weakens the layer's own pixels only. The overlay's cover below is made from the
        // shape again, so a layer with a fill of 0 still shows its overlay.
        cover[i] = shape[i] * layer.fill;
    }
    BlendRow(mode, planes, backdrop, backdropAlpha, source, cover, width, x, y);
    for (int i = 0; i < width; ++i) {
        cover[i] = shape[i] * layer.overlayOpacity * (painted != nullptr ? painted[i] : 1.0f);
    }
    BlendRow(layer.overlayMode, planes, backdrop, backdropAlpha, colour, cover, width, x, y);
    // Fading both blends together differs from lowering each cover, which would let the layer show
    // through its overlay. A value that went from 0.2 to 0.6 ends at 0.4 with a fade of 0.5.
    if (fade < 1.0f) {
        for (int k = 0; k <= planes; ++k) {
            float* out = k < planes ? backdrop[k] : backdropAlpha;
            for (int i = 0; i < width; ++i) {
                out[i] = saved[k][i] + (out[i] - saved[k][i]) * fade;
            }
        }
    }
}

// Must succeed before LayerRow is called for rows ya to yb, and with the same ya, from which
// LayerRow counts its rows. Colour and alpha rows are spaced by the width of the layer's area,
// while each mask keeps its own width.
bool CComposer::ReadLayerRows(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int yb) const
{
    const int planes = m_rules.planes;
    const int count = yb - ya;
    const std::size_t stride = static_cast<std::size_t>(layer.area.right - layer.area.left) *
                               static_cast<std::size_t>(m_rules.sampleBytes);
    for (int k = 0; k < planes; ++k) {
        if (layer.hasColour[k] && !layer.colour[k].ReadRows(m_file, ya, count, DecodedSlot(worker, k),
                                                            stride, worker.scratch, worker.turn)) {
            return false;
        }
    }
    if (layer.hasAlpha && !layer.alpha.ReadRows(m_file, ya, count, DecodedSlot(worker, planes), stride,
                                                worker.scratch, worker.turn)) {
        return false;
    }
    return !layer.hasMask || DecodeMask(worker, layer, ya, yb);
}

void CComposer::LayerRow(WorkerBuffers& worker, const PreparedLayer& layer, int ya, int y,
                         float* const* source, float* coverage) const
{
    const int planes = m_rules.planes;
    const int xa = layer.area.left;
    const int xb = layer.area.right;
    const int width = xb - xa;
    const std::size_t rowAt = static_cast<std::size_t>(y - ya) * static_cast<std::size_t>(width) *
                              static_cast<std::size_t>(m_rules.sampleBytes);
    float* paintAlpha = RowSlot(worker, 3 * planes + 4);
    if (layer.fillPaint != nullptr) {
        layer.fillPaint->PaintRow(xa, y, width, planes, source, paintAlpha);
    }
    // A fill paint has already written the source colours, so the loop is skipped for it.
    // Otherwise a plane without a channel takes the layer's solid colour.
    for (int k = 0; k < planes && layer.fillPaint == nullptr; ++k) {
        if (layer.hasColour[k]) {
            const std::uint8_t* row = DecodedSlot(worker, k) + rowAt;
            for (int i = 0; i < width; ++i) {
                source[k][i] = Sample(row, i);
            }
        } else {
            std::fill(source[k], source[k] + width, layer.solidColour[k]);
        }
    }
    // The layer's own alpha channel wins over the paint's alpha, which is used only when there is
    // no such channel.
    if (layer.hasAlpha) {
        const std::uint8_t* row = DecodedSlot(worker, planes) + rowAt;
        for (int i = 0; i < width; ++i) {
            coverage[i] = Sample(row, i);
        }
    } else if (layer.fillPaint != nullptr) {
        std::copy(paintAlpha, paintAlpha + width, coverage);
    } else {
        std::fill(coverage, coverage + width, 1.0f);
    }
    if (layer.hasMask) {
        float* maskRow = RowSlot(worker, planes + 1);
        MaskRow(worker, layer, ya, y, xa, xb, maskRow);
        for (int i = 0; i < width; ++i) {
            coverage[i] *= maskRow[i];
        }
    }
}

bool CComposer::DrawLayer(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows,
                          BlendMode mode, float opacity, float* baseOut, bool overlay) const
{
    // A clipping base, which has baseOut set, stays on the plain path because its caller needs the
    // coverage written there.
    if (layer.shaped != nullptr && layer.shaped->built && baseOut == nullptr) {
        return DrawWithEffects(worker, layer, level, y0, rows, mode);
    }
    const int ya = std::max(y0, layer.area.top);
    const int yb = std::min(y0 + rows, layer.area.bottom);
    const int xa = layer.area.left;
    const int xb = layer.area.right;
    if (ya >= yb || xa >= xb) {
        return true;
    }
    // The sum has the same terms as EstimateDraw in composition_estimate.cpp, so a cost changed in
    // one has to be changed in the other, or the estimate made beforehand no longer matches.
    worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(xb - xa) *
                   (BlendWorkPerPixel(mode) + OverlayWork(layer) + PaintWork(layer) +
                    RoundingWork(m_rules.sampleBytes) + KnockoutWork(layer, mode));
    if (!ReadLayerRows(worker, layer, ya, yb)) {
        return false;
    }
    const int planes = m_rules.planes;
    const int width = xb - xa;
    float* source[kMaxPlanes];
    for (int k = 0; k < planes; ++k) {
        source[k] = RowSlot(worker, k);
    }
    float* coverage = RowSlot(worker, planes);
    for (int y = ya; y < yb; ++y) {
        LayerRow(worker, layer, ya, y, source, coverage);
        if (overlay && layer.hasOverlay && layer.overlayInterior) {
            OverlayInterior(worker, layer, source, width, xa, y);
        }
        // Planes and baseOut are as wide as the canvas and start at row y0. With y0 at 64, a width
        // of 1000 and xa at 10, row 66 starts at 2 * 1000 + 10 = 2010.
        const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
        // Copied before opacity is multiplied in, so baseOut holds the base's shape with its
        // masks, not how strongly it is drawn.
        if (baseOut != nullptr) {
            std::copy(coverage, coverage + width, baseOut + bandAt);
        }
        float* backdrop[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            backdrop[k] = Plane(worker, level, k) + bandAt;
        }
        float* backdropAlpha = Plane(worker, level, planes) + bandAt;
        // A clipping base is drawn on transparency at full opacity,
        // which its group's blend fades in later.
        if (overlay && layer.hasOverlay && !layer.overlayInterior &&
            (opacity == layer.opacity || baseOut != nullptr)) {
            // Coverage goes in without the opacity, as BlendWithOverlay applies fill, overlay
            // opacity and fade itself.
            BlendWithOverlay(worker, layer, mode, baseOut != nullptr ? 1.0f : layer.baseOpacity, backdrop,
                             backdropAlpha, source, coverage, width, xa, y);
            continue;
        }
        // Needs a base kept for this very level; without one the layer is blended plainly.
        // DrawKnockoutRow also takes the coverage before opacity, because it applies fill and base
        // opacity at separate steps.
        if (layer.knockout && worker.knockoutLevel == level && opacity == layer.opacity && baseOut == nullptr) {
            DrawKnockoutRow(worker, layer, mode, backdrop, backdropAlpha, source, coverage, bandAt, width, xa,
                            y);
            continue;
        }
        for (int i = 0; i < width; ++i) {
            coverage[i] *= opacity;
        }
        // Indexed pixels cannot be mixed, so each is drawn whole or not at all. The test follows
        // the opacity: a coverage of 0.8 at an opacity of 0.6 is 0.48 and drops out.
        if (m_rules.indexed) {
            for (int i = 0; i < width; ++i) {
                coverage[i] = coverage[i] >= 0.5f ? 1.0f : 0.0f;
            }
        }
        AddOwnCoverage(worker, level, coverage, bandAt, width);
        BlendRow(mode, planes, backdrop, backdropAlpha, source, coverage, width, xa, y);
        RoundToWholeLevels(backdrop, backdropAlpha, width);
    }
    return true;
}

// Gathers how much the layers of one level cover together, apart from what the backdrop already
// held. Two coverages of 0.5 add up to 0.75, so the sum does not pass 1.
void CComposer::AddOwnCoverage(WorkerBuffers& worker, int level, const float* coverage, std::int64_t bandAt,
                               int width) const
{
    if (worker.ownCoverage == nullptr || worker.ownLevel != level) {
        return;
    }
    float* own = worker.ownCoverage + bandAt;
    for (int i = 0; i < width; ++i) {
        own[i] += coverage[i] * (1.0f - own[i]);
    }
}

// Colours are stored multiplied by alpha, so where alpha is below 1 they are divided by it,
// rounded and multiplied again. Alpha itself is not rounded.
void CComposer::RoundToWholeLevels(float* const* colour, const float* alpha, int width) const
{
    if (m_rules.sampleBytes != 1) {
        return;
    }
    // Adding and taking away 1.5 x 2^23 rounds a float below 2^22 to
    // the nearest whole number (SSE arithmetic, as every build uses).
    constexpr float kRound = 12582912.0f;
    bool opaque = true;
    for (int i = 0; i < width; ++i) {
        opaque = opaque && alpha[i] >= 1.0f;
    }
    for (int k = 0; k < m_rules.planes; ++k) {
        float* plane = colour[k];
        if (opaque) {
            for (int i = 0; i < width; ++i) {
                // The sum has to run left to right. Compiler options that reorder float arithmetic
                // would cancel the two constants and lose the rounding.
                plane[i] = (plane[i] * 255.0f + kRound - kRound) * (1.0f / 255.0f);
            }
            continue;
        }
        for (int i = 0; i < width; ++i) {
            const float a = alpha[i];
            // With a plane value of 0.26 and an alpha of 0.5, the straight colour is 0.52, or
            // 132.6 levels; it becomes 133 and is stored as about 0.2608. An alpha of 0 gives 0
            // and avoids the division.
            const float straight = a > 0.0f ? std::min(1.0f, plane[i] / a) : 0.0f;
            plane[i] = (straight * 255.0f + kRound - kRound) * (1.0f / 255.0f) * a;
        }
    }
}

}  // namespace composing
