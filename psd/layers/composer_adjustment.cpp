/*
 * Recolours what is already composed in one level of a band, within an adjustment layer's area.
 * Each row is divided by its alpha, adjusted in a copy, and the copy is blended over the
 * unadjusted colours as if both were opaque. The result is then multiplied by the same alpha
 * again, so the adjustment changes colours without covering new pixels. Mask, layer opacity and
 * the worker's own coverage all act through the one coverage row.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

#include "psd/layers/adjustment_layers.h"
#include "psd/layers/blend_modes.h"

namespace composing {

bool CComposer::Adjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0, int rows) const
{
    // Over its area: the canvas, or what the base of a clipped one covers.
    const int ya = std::max(y0, layer.area.top);
    const int yb = std::min(y0 + rows, layer.area.bottom);
    const int xa = layer.area.left;
    const int xb = layer.area.right;
    if (ya >= yb || xa >= xb) {
        return true;
    }
    if (layer.hasMask && !DecodeMask(worker, layer, ya, yb)) {
        return false;
    }
    const int width = xb - xa;
    worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(width) *
                   (4 + BlendWorkPerPixel(layer.mode) + RoundingWork(m_rules.sampleBytes));
    const int planes = m_rules.planes;
    float* adjusted[kMaxPlanes];
    float* straight[kMaxPlanes];
    for (int k = 0; k < planes; ++k) {
        adjusted[k] = RowSlot(worker, k);
        // Past coverage, mask and opaque rows: with three planes the adjusted rows take slots 0 to
        // 2, those three 3 to 5, and the straight rows 6 to 8.
        straight[k] = RowSlot(worker, planes + 3 + k);
    }
    float* coverage = RowSlot(worker, planes);
    float* maskRow = RowSlot(worker, planes + 1);
    float* opaque = RowSlot(worker, planes + 2);
    for (int y = ya; y < yb; ++y) {
        const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
        const float* alpha = Plane(worker, level, planes) + bandAt;
        if (layer.hasMask) {
            MaskRow(worker, layer, ya, y, xa, xb, maskRow);
        }
        for (int i = 0; i < width; ++i) {
            const float a = alpha[i];
            // An empty pixel gets the factor 0 instead of a division by zero; its coverage is 0
            // below as well.
            const float unpremultiply = a > 0.0f ? 1.0f / a : 0.0f;
            for (int k = 0; k < planes; ++k) {
                straight[k][i] = std::min(1.0f, Plane(worker, level, k)[bandAt + i] * unpremultiply);
                // At one byte a sample the adjustment sees whole levels: 0.5 becomes 128 / 255,
                // about 0.502. The backdrop of the blend keeps the unrounded value.
                adjusted[k][i] = m_rules.sampleBytes == 1 ? std::round(straight[k][i] * 255.0f) / 255.0f
                                                          : straight[k][i];
            }
            coverage[i] = a > 0.0f ? layer.opacity * (layer.hasMask ? maskRow[i] : 1.0f) : 0.0f;
            if (worker.ownCoverage != nullptr && worker.ownLevel == level) {
                coverage[i] *= worker.ownCoverage[bandAt + i];
            }
            // Set again for each row, since BlendRow takes the backdrop's alpha as writable.
            opaque[i] = 1.0f;
        }
        ApplyAdjustment(layer.adjustment, planes, adjusted, width);
        BlendRow(layer.mode, planes, straight, opaque, adjusted, coverage, width, xa, y);
        float* rowPlanes[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            float* plane = Plane(worker, level, k) + bandAt;
            rowPlanes[k] = plane;
            for (int i = 0; i < width; ++i) {
                plane[i] = straight[k][i] * alpha[i];
            }
        }
        RoundToWholeLevels(rowPlanes, Plane(worker, level, planes) + bandAt, width);
    }
    return true;
}

}  // namespace composing
