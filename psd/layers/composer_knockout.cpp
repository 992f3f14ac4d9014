/*
 * Lets a knockout layer show what lay beneath its group in place of the layers drawn since.
 * KeepKnockoutBase copies the planes of one level into worker.knockoutBase and records that level
 * in worker.knockoutLevel. DrawLayer later calls DrawKnockoutRow for a knockout layer on that
 * level, which reads the copy back at the same band offsets.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>

#include "psd/layers/blend_modes.h"

namespace composing {

void CComposer::DrawKnockoutRow(WorkerBuffers& worker, const PreparedLayer& layer, BlendMode mode,
                                float* const* backdrop, float* backdropAlpha, float* const* source,
                                float* shape, std::int64_t bandAt, int width, int x, int y) const
{
    const int planes = m_rules.planes;
    const std::int64_t plane = PlaneFloats();
    const float* base = reinterpret_cast<const float*>(worker.knockoutBase->Data());
    float* knocked[kMaxPlanes + 1];
    for (int k = 0; k <= planes; ++k) {
        knocked[k] = RowSlot(worker, planes + 2 + k);
        std::copy(base + k * plane + bandAt, base + k * plane + bandAt + width, knocked[k]);
    }
    float* fill = RowSlot(worker, 2 * planes + 3);
    std::fill(fill, fill + width, layer.knockoutFill);
    // The layer is blended onto the kept base at its fill alone; its shape and opacity come in
    // only with the mix below.
    BlendRow(mode, planes, knocked, knocked[planes], source, fill, width, x, y);
    for (int i = 0; i < width; ++i) {
        shape[i] *= layer.baseOpacity;
    }
    for (int k = 0; k <= planes; ++k) {
        float* out = k < planes ? backdrop[k] : backdropAlpha;
        for (int i = 0; i < width; ++i) {
            // Alpha is mixed like the colours. With 0.8 in the backdrop, 0.2 knocked out and a
            // shape of 0.5, the result is 0.5.
            out[i] += (knocked[k][i] - out[i]) * shape[i];
        }
    }
    RoundToWholeLevels(backdrop, backdropAlpha, width);
}

bool CComposer::KeepKnockoutBase(WorkerBuffers& worker, const LayerNode& node, int level, int y0,
                                 int rows) const
{
    // One base is held at a time, so an outer group's copy is not overwritten by a nested one.
    if (!m_hasKnockout || &node == &m_tree || worker.knockoutLevel >= 0) {
        return false;
    }
    // Each knockout layer's own area (their union could be far larger
    // than they are), counted in the layer's work (KnockoutWork).
    bool kept = false;
    float* base = reinterpret_cast<float*>(worker.knockoutBase->Data());
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        const PreparedLayer& child = m_prepared[node.children[i].record];
        if (node.children[i].group || !child.knockout || child.isAdjustment || !Touches(child.area, y0, rows)) {
            continue;
        }
        for (int k = 0; k <= m_rules.planes; ++k) {
            CopyPlaneArea(Plane(worker, level, k), base + k * PlaneFloats(), child.area, y0, rows);
        }
        kept = true;
    }
    if (kept) {
        worker.knockoutLevel = level;
    }
    return kept;
}

}  // namespace composing
