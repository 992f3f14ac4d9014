// A layer (or a group's folder record) as the composer draws it: its
// channels prepared for reading, its masks, effects, fills and the areas
// it draws on, with the rectangle helpers and the per-pixel work counts
// the composer and the work estimate share. Private to the files that
// compose layers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "psd/layers/adjustment_layers.h"
#include "psd/layers/blend_modes.h"
#include "psd/layers/composition_work.h"
#include "psd/layers/effect_planes.h"
#include "psd/layers/layer_channels.h"
#include "psd/layers/layer_effects.h"
#include "psd/layers/layer_paint.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"

namespace composing {

constexpr int kMaxPlanes = 4;

inline bool Empty(const LayerRect& rect)
{
    return rect.top >= rect.bottom || rect.left >= rect.right;
}

// The rectangles' common part; an empty one where they have none.
inline LayerRect Intersection(const LayerRect& a, const LayerRect& b)
{
    const LayerRect both{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                         std::min(a.right, b.right)};
    return Empty(both) ? LayerRect{} : both;
}

// The least rectangle holding both; an empty one counts for nothing.
inline LayerRect Union(const LayerRect& a, const LayerRect& b)
{
    if (Empty(a)) {
        return Empty(b) ? LayerRect{} : b;
    }
    if (Empty(b)) {
        return a;
    }
    return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
            std::max(a.right, b.right)};
}

// How a colour mode's planes are composed.
struct ModeRules {
    int planes = 0;
    int sampleBytes = 1;
    bool normalOnly = false;  // modes other than normal blend as normal
    bool indexed = false;     // samples are colour table indices: a pixel is covered or not
    float white[kMaxPlanes] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A layer (or a group's folder record) ready to draw.
struct PreparedLayer {
    CLayerChannel colour[kMaxPlanes];
    bool hasColour[kMaxPlanes] = {false, false, false, false};
    CLayerChannel alpha;
    bool hasAlpha = false;
    CLayerChannel mask;  // the pixel mask
    bool hasPixelMask = false;
    float maskDefault = 1.0f;
    float maskDensity = 1.0f;
    CLayerChannel vectorMask;  // a vector mask's rendering
    bool hasVectorMask = false;
    float vectorMaskDefault = 1.0f;
    float vectorMaskDensity = 1.0f;
    bool hasMask = false;  // either of them
    // Channel -2 beside a real user mask renders both masks together; with
    // a density below full on either, the two are told apart (see
    // BothMasksRow).
    bool bothMasksRendered = false;
    // What the layer draws on: its rectangle inside the canvas and, for a
    // clipped layer, inside what its base covers; for a group, the union of
    // what its layers draw on. Nothing outside it is read, cleared or blended.
    LayerRect area;
    bool readTwice = false;  // in a pass-through group with layers clipped to it
    // An adjustment layer: what lies below it adjusted, through its masks.
    bool isAdjustment = false;
    // A layer that knocks out the layers below it in its group (see
    // DrawKnockoutRow), and its fill opacity.
    bool knockout = false;
    float knockoutFill = 1.0f;
    Adjustment adjustment;
    // A colour overlay over its pixels (see BlendWithOverlay), and the
    // fill opacity its pixels are drawn at beneath it.
    bool hasOverlay = false;
    BlendMode overlayMode = BlendMode::kNormal;
    float overlayColour[kMaxPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    float overlayOpacity = 0.0f;
    bool overlayInterior = false;  // blended with its pixels, see OverlayInterior
    // Interior effects not blended as a group: on a clipping base, the
    // overlay lies over its clipped layers too (see OverlayClippingGroup).
    bool overlayOverClipped = false;
    // A solid colour fill without stored pixels, drawn from its setting
    // over the canvas through its masks.
    bool hasSolid = false;
    float solidColour[kMaxPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    // A gradient or pattern fill without stored pixels, painted over the
    // canvas through its masks; and the paint of a gradient or pattern
    // overlay, drawn as a colour overlay is with the paint's colours.
    std::shared_ptr<const CLayerPaint> fillPaint;
    std::shared_ptr<const CLayerPaint> overlayPaint;
    // An artboard's group: its layers show only inside its rectangle, over
    // its background where it has one.
    bool isArtboard = false;
    bool artboardFilled = false;
    LayerRect artboardRect;
    float artboardColour[kMaxPlanes] = {1.0f, 1.0f, 1.0f, 1.0f};
    float fill = 1.0f;
    // Shadows, glows and strokes, drawn over `drawArea` (the area and what
    // they reach) from planes made before the bands; the layer's shape is
    // read for them through `shapeSource`'s own channels.
    std::unique_ptr<ShapedEffects> shaped;
    std::unique_ptr<PreparedLayer> shapeSource;
    LayerRect drawArea;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;      // with fill opacity, for the layer's own pixels
    float baseOpacity = 1.0f;  // without it, for the layers clipped to this one

    // Calls f on each of the layer's channels: colour, alpha, the masks.
    template <typename F>
    void ForEachChannel(F f) const
    {
        for (const CLayerChannel& channel : colour) {
            f(channel);
        }
        f(alpha);
        f(mask);
        f(vectorMask);
    }
};

// The work a layer's colour overlay adds to each pixel it draws: its blend,
// and the fade by the layer's opacity.
inline std::uint64_t OverlayWork(const PreparedLayer& layer)
{
    return layer.hasOverlay ? BlendWorkPerPixel(layer.overlayMode) + 1 : 0;
}

// The work a layer's shaped effects add to each pixel of its draw area:
// each effect's blend and the reading of its plane, and the fade.
inline std::uint64_t EffectsWork(const PreparedLayer& layer)
{
    if (layer.shaped == nullptr) {
        return 0;
    }
    const LayerEffects& settings = layer.shaped->settings;
    std::uint64_t work = 2;
    for (int i = 0; i < settings.dropShadowCount; ++i) {
        work += BlendWorkPerPixel(settings.dropShadows[i].mode) + 2;
    }
    for (int i = 0; i < settings.innerShadowCount; ++i) {
        work += BlendWorkPerPixel(settings.innerShadows[i].mode) + 2;
    }
    for (int i = 0; i < settings.strokeCount; ++i) {
        // A gradient's colours looked up, inside and outside the shape.
        const CLayerPaint* paint = settings.strokes[i].paint.get();
        work += BlendWorkPerPixel(settings.strokes[i].mode) + 2 +
                (paint != nullptr ? 2 * paint->WorkPerPixel() : 0);
    }
    for (const GlowEffect* glow : {&settings.outerGlow, &settings.innerGlow}) {
        work += glow->enabled ? BlendWorkPerPixel(glow->mode) + 2 : 0;
    }
    work += settings.satin.enabled ? BlendWorkPerPixel(settings.satin.mode) + 2 : 0;
    if (settings.bevel.enabled) {
        work += BlendWorkPerPixel(settings.bevel.highlightMode) + BlendWorkPerPixel(settings.bevel.shadowMode) + 4;
    }
    return work;
}

// The work the paints of a fill layer and an overlay add to each pixel.
inline std::uint64_t PaintWork(const PreparedLayer& layer)
{
    return (layer.fillPaint != nullptr ? layer.fillPaint->WorkPerPixel() + 1 : 0) +
           (layer.overlayPaint != nullptr ? layer.overlayPaint->WorkPerPixel() + 1 : 0);
}

// The work a knockout layer adds to each pixel it draws: what its group
// started from kept, and its blend onto that mixed in.
inline std::uint64_t KnockoutWork(const PreparedLayer& layer, BlendMode mode)
{
    return layer.knockout ? 2 + BlendWorkPerPixel(mode) : 0;
}

// The end of the run of `node`'s children that starts at `base`: the base
// and the layers clipped to it, which follow it.
inline std::size_t ClippingRunEnd(const LayerNode& node, const LayerSectionInfo& section, std::size_t base)
{
    std::size_t end = base + 1;
    while (end < node.children.size() && !node.children[end].group &&
           section.layers[static_cast<std::size_t>(node.children[end].record)].clipped) {
        ++end;
    }
    return end;
}

inline std::uint64_t Pixels(const LayerRect& area)
{
    return static_cast<std::uint64_t>(area.Width()) * static_cast<std::uint64_t>(area.Height());
}

}  // namespace composing
