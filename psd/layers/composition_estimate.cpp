#include "psd/layers/composition_estimate.h"

#include <cstdint>

#include "platform/os/thread_count.h"
#include "psd/layers/composition_work.h"

namespace composing {

namespace {

// The work composing `node`'s layers takes over the whole canvas, counted
// as the composer counts it: `visits` the layers looked at in each band,
// `pixels` the pixels cleared, copied and blended, `inflated` the most the
// ZIP channels read may inflate.
// Counted in doubles: a file may nest compositions deeply enough to pass
// any integer, and is then refused.
struct WorkEstimate {
    double visits = 0.0;
    double pixels = 0.0;
    double inflated = 0.0;
    std::uint64_t rounding = 0;  // RoundingWork of the document's depth
};

std::uint64_t MaskInflateEstimate(const PreparedLayer& layer)
{
    return (layer.hasPixelMask ? layer.mask.InflateEstimate() : 0) +
           (layer.hasVectorMask ? layer.vectorMask.InflateEstimate() : 0);
}

// A layer drawn, or an adjustment layer applied.
void EstimateDraw(const PreparedLayer& layer, BlendMode mode, WorkEstimate& estimate)
{
    if (Empty(layer.area)) {
        return;
    }
    if (layer.isAdjustment) {
        estimate.pixels +=
            static_cast<double>(Pixels(layer.area) * (4 + BlendWorkPerPixel(layer.mode) + estimate.rounding));
        estimate.inflated += static_cast<double>(MaskInflateEstimate(layer));
        return;
    }
    estimate.pixels +=
        static_cast<double>(Pixels(layer.area) * (BlendWorkPerPixel(mode) + OverlayWork(layer) + PaintWork(layer) +
                                                  estimate.rounding + KnockoutWork(layer, mode)));
    if (layer.shaped != nullptr) {
        // Its planes made once, its effects blended over its draw area; the
        // shape's channels read once more.
        const LayerRect shape = layer.shaped->ShapeRect(layer.area);
        estimate.pixels += static_cast<double>(layer.shaped->BuildWork(Pixels(shape))) +
                           static_cast<double>(Pixels(layer.drawArea)) *
                               static_cast<double>(EffectsWork(layer) + estimate.rounding);
        if (layer.shapeSource != nullptr) {
            const PreparedLayer& source = *layer.shapeSource;
            estimate.inflated += static_cast<double>((source.hasAlpha ? source.alpha.InflateEstimate() : 0) +
                                                     MaskInflateEstimate(source));
        }
    }
    std::uint64_t inflated = layer.hasAlpha ? layer.alpha.InflateEstimate() : 0;
    for (int k = 0; k < kMaxPlanes; ++k) {
        inflated += layer.hasColour[k] ? layer.colour[k].InflateEstimate() : 0;
    }
    estimate.inflated += static_cast<double>(inflated + MaskInflateEstimate(layer));
}

// A group's or clipping group's own part: its area cleared (or copied) and
// blended, with the group's mask when it has one.
void EstimateBlend(const LayerRect& area, BlendMode mode, const PreparedLayer* maskLayer,
                   WorkEstimate& estimate)
{
    if (Empty(area)) {
        return;
    }
    estimate.pixels += static_cast<double>(Pixels(area) * (1 + BlendWorkPerPixel(mode)));
    estimate.inflated += maskLayer != nullptr ? static_cast<double>(MaskInflateEstimate(*maskLayer)) : 0.0;
}

void EstimateChildren(const LayerNode& node, const LayerSectionInfo& section, const PreparedLayer* prepared,
                      WorkEstimate& estimate)
{
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count;) {
        const LayerNode& child = node.children[i];
        const std::size_t base = i;
        const std::size_t end = ClippingRunEnd(node, section, base);
        i = end;
        estimate.visits += static_cast<double>(end - base);
        if (section.layers[static_cast<std::size_t>(child.record)].hidden) {
            continue;
        }
        const PreparedLayer& layer = prepared[child.record];
        const bool isolated = layer.mode != BlendMode::kPassThrough || layer.opacity < 1.0f || layer.hasMask;
        if (end > base + 1 && !child.group && layer.isAdjustment) {
            // Applied, then the clipped layers onto a copy, mixed back.
            EstimateDraw(layer, layer.mode, estimate);
            estimate.pixels += 2.0 * static_cast<double>(Pixels(layer.area));
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
        } else if (end > base + 1 && child.group && layer.mode == BlendMode::kPassThrough) {
            // The group composed onto what lies below and again on
            // transparency, its area cleared, copied and mixed.
            EstimateChildren(child, section, prepared, estimate);
            if (isolated) {
                EstimateBlend(layer.area, layer.mode, &layer, estimate);
            }
            EstimateChildren(child, section, prepared, estimate);
            estimate.pixels += 3.0 * static_cast<double>(Pixels(layer.area));
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
        } else if (end > base + 1) {
            if (child.group) {
                EstimateChildren(child, section, prepared, estimate);
            } else {
                EstimateDraw(layer, BlendMode::kNormal, estimate);
                // A base below full fill: its coverage limited to what was drawn.
                const bool overlaid = layer.hasOverlay && !layer.overlayInterior;
                estimate.pixels += !overlaid && layer.opacity < layer.baseOpacity
                                       ? static_cast<double>(Pixels(layer.area))
                                       : 0.0;
                // An overlay over the clipped layers too: one more pass.
                bool clippedShown = false;
                for (std::size_t k = base + 1; k < end; ++k) {
                    const std::size_t record = static_cast<std::size_t>(node.children[k].record);
                    clippedShown = clippedShown || !section.layers[record].hidden;
                }
                if (clippedShown && layer.hasOverlay && layer.overlayOverClipped && layer.fill >= 1.0f) {
                    const std::uint64_t perPixel = OverlayWork(layer) + PaintWork(layer) + estimate.rounding;
                    estimate.pixels += static_cast<double>(Pixels(layer.area) * perPixel);
                }
                if (layer.shaped != nullptr) {
                    // Its effects drawn in two passes, beneath the group and
                    // over it, each reading its rows again.
                    estimate.pixels += static_cast<double>(Pixels(layer.drawArea)) *
                                       static_cast<double>(EffectsWork(layer) + estimate.rounding);
                }
            }
            for (std::size_t k = base + 1; k < end; ++k) {
                const PreparedLayer& clipped = prepared[node.children[k].record];
                EstimateDraw(clipped, clipped.mode, estimate);
            }
            EstimateBlend(layer.area, layer.mode, child.group ? &layer : nullptr, estimate);
        } else if (child.group) {
            EstimateChildren(child, section, prepared, estimate);
            estimate.pixels += layer.artboardFilled ? static_cast<double>(Pixels(layer.artboardRect)) : 0.0;
            if (isolated) {
                EstimateBlend(layer.area, layer.mode, &layer, estimate);
            }
        } else {
            EstimateDraw(layer, layer.mode, estimate);
        }
    }
}

}  // namespace

double EstimatedWork(const LayerNode& tree, const LayerSectionInfo& section, const PreparedLayer* prepared,
                     const PsdHeaderFields& header, int bandsOnOneThread)
{
    WorkEstimate estimate;
    estimate.rounding = RoundingWork(header.depth / 8);
    EstimateChildren(tree, section, prepared, estimate);
    const std::uint64_t bands = static_cast<std::uint64_t>(bandsOnOneThread) + 4 * kMaxThreads;
    const std::uint64_t canvas =
        static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    return estimate.visits * static_cast<double>(kVisitWork) * static_cast<double>(bands) + estimate.pixels +
           static_cast<double>(canvas) + estimate.inflated * static_cast<double>(InflateWork(1));
}

}  // namespace composing
