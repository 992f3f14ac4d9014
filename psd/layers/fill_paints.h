// The paints read from a layer's blocks: a gradient or pattern fill layer's
// ('GdFl', 'PtFl'), and a gradient or pattern overlay among its effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "psd/layers/blend_modes.h"
#include "psd/layers/gradient_fill.h"
#include "psd/layers/layer_paint.h"

class CPatternLibrary;
struct LayerSectionInfo;

// An overlay effect that paints the layer's shape with a gradient or pattern.
struct PaintOverlay {
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;
    std::shared_ptr<const CLayerPaint> paint;  // null: none enabled
};

// A fill layer's block of `length` bytes (descriptor version 16, then its
// descriptor) as the paint it draws over `box` in a document of
// `colourMode` and `depth` bits (gradients in RGB, grey, CMYK and Lab documents, patterns in
// RGB ones); null where it does not hold together or is not drawn here.
// A pattern is looked up in `patterns` (its pixels charged to `section`).
// A gradient aligned with its layer ('Algn', on where the block does not
// say) is laid over `shapeBox` instead where there is one: the bounds of a
// shape layer's path.
std::shared_ptr<const CLayerPaint> ReadFillPaint(std::uint32_t key, const std::uint8_t* data, std::size_t length,
                                                 const PaintBox& box, int colourMode, int depth,
                                                 CPatternLibrary& patterns, LayerSectionInfo& section,
                                                 const PaintBox* shapeBox = nullptr);

// Gives the box a gradient overlay is laid over: the layer's (`aligned`) or
// the canvas; false where the overlay is not to be drawn after all.
using OverlayBoxFinder = std::function<bool(bool aligned, PaintBox& box)>;

// The topmost enabled gradient or pattern overlay of an effects block
// (object effects version, descriptor version 16, descriptor), laid over
// the box `boxFor` gives once one is found; false where there is none that
// is drawn here.
bool ReadPaintOverlay(const std::uint8_t* data, std::size_t length, const OverlayBoxFinder& boxFor,
                      CPatternLibrary& patterns, LayerSectionInfo& section, PaintOverlay& overlay);
