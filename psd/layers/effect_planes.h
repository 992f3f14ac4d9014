// The planes the shaped layer effects are drawn from, made once for a
// layer before its bands are composed: its shape (transparency times
// masks) over its area and a margin around it, then, for each shadow, glow
// and stroke, the shape spread, blurred or stroked as that effect asks.
// Every step costs a fixed number of operations a pixel whatever the
// effect's size: blurs are three running box sums a direction, distances
// two passes of the lower envelope of parabolas.
#pragma once

#include <cstdint>
#include <memory>

#include "psd/file_sized_memory.h"
#include "psd/layers/layer_effects.h"
#include "psd/layers/layer_records.h"

// A rectangle of floats in canvas coordinates, rows top first; outside it
// the plane holds `outside`.
class CEffectPlane {
   public:
    CEffectPlane() = default;
    CEffectPlane(const CEffectPlane&) = delete;
    CEffectPlane& operator=(const CEffectPlane&) = delete;

    // Makes the plane of `width` x `height` at (left, top), every value
    // `fill`; std::bad_alloc past the memory budget. With a `scale` above 1
    // each value stands for a square of scale x scale canvas pixels, the
    // plane covering width * scale x height * scale of them, and rows are
    // read from it by bilinear interpolation.
    void Make(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, float fill,
              int scale = 1);

    std::int32_t Left() const { return m_left; }
    std::int32_t Top() const { return m_top; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    float Outside() const { return m_outside; }
    void SetOutside(float value) { m_outside = value; }
    bool Made() const { return m_width > 0 && m_height > 0; }
    int Scale() const { return m_scale; }
    // Gives the memory back.
    void Release();

    float* Row(std::int32_t y) { return Data() + static_cast<std::int64_t>(y - m_top) * m_width; }
    const float* Row(std::int32_t y) const { return Data() + static_cast<std::int64_t>(y - m_top) * m_width; }
    float* Data() { return reinterpret_cast<float*>(m_buffer->Data()); }
    const float* Data() const { return reinterpret_cast<const float*>(m_buffer->Data()); }

    // The values of row y over canvas columns [xa, xb), shifted by
    // (dx, dy): out[i] is the plane at (xa + i - dx, y - dy).
    void ReadRow(std::int32_t y, std::int32_t xa, std::int32_t xb, std::int32_t dx, std::int32_t dy,
                 float* out) const;

   private:
    std::unique_ptr<CFileSizedBuffer> m_buffer;
    void ReadScaledRow(std::int32_t y, std::int32_t xa, std::int32_t xb, std::int32_t dx, std::int32_t dy,
                       float* out) const;

    std::int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    int m_scale = 1;
    float m_outside = 0.0f;
};

// A layer's shape, a byte a pixel (0..255 for its coverage), over a
// rectangle in canvas coordinates: Make leaves it unset, the reader fills
// it.
class CShapePlane {
   public:
    CShapePlane() = default;
    CShapePlane(const CShapePlane&) = delete;
    CShapePlane& operator=(const CShapePlane&) = delete;

    // std::bad_alloc past the memory budget; every byte outside `filled`
    // (the part its reader writes) set to 0.
    void Make(const LayerRect& rect, const LayerRect& filled);
    void Release();
    std::int32_t Left() const { return m_left; }
    std::int32_t Top() const { return m_top; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::uint8_t* Row(std::int32_t y)
    {
        return m_buffer->Data() + static_cast<std::int64_t>(y - m_top) * m_width;
    }
    const std::uint8_t* Data() const { return m_buffer->Data(); }

   private:
    std::unique_ptr<CFileSizedBuffer> m_buffer;
    std::int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};

// Where the shadow of an effect at `angle` degrees and `distance` pixels
// falls, in whole pixels: Photoshop's angle is that of the light, the
// shadow falls away from it (y grows downward).
void ShadowOffset(float angle, float distance, std::int32_t& dx, std::int32_t& dy);

// The margin around the shape that the effects may reach, in pixels
// (their offsets not counted).
std::int32_t EffectMargin(const LayerEffects& effects);

// Blurs the plane with three passes of a box of `radius` pixels (a
// fraction weighs the box's two end samples) in each direction, on up to
// `threads` threads; values beyond its edge are its Outside().
void BlurPlane(CEffectPlane& plane, float radius, int threads);

// A shadow's or glow's plane from the shape: the shape (or, `inverted`, what
// it leaves: 1 - shape) grown by `spread` of `size` (by a distance transform
// from its edge, on the blur's own plane), then blurred by `size`, on up to
// `threads` threads.
void SpreadAndBlur(const CShapePlane& shape, bool inverted, float size, float spread, int threads,
                   CEffectPlane& out);

// The same from a coarse shape (whose scale the plane takes).
void SpreadAndBlur(const CEffectPlane& coarseShape, bool inverted, float size, float spread, int threads,
                   CEffectPlane& out);

// Each pixel's distance from its centre to the shape's edge (where its
// coverage crosses a half, placed within the pixels it crosses) outside it,
// or with `inside` inside it; the edge's own pixels' fractions of a pixel.
void DistanceToEdge(const CShapePlane& shape, bool inside, int threads, CEffectPlane& out);

// A stroke's coverage from the shape, as two planes: `outer`, how much of
// each pixel the shape leaves lies within `size` pixels outside its edge
// (kOutside; size / 2 for kCentre), and `inner`, how much of what the shape
// covers lies within `size` inside it (kInside; size / 2 for kCentre). The
// planes a position has no part of are not made.
void StrokePlanes(const CShapePlane& shape, StrokeEffect::Position position, float size, int threads,
                  CEffectPlane& outer, CEffectPlane& inner);

// A layer's shaped effects ready to draw: their settings, the layer's
// shape, and a plane for each (a shadow's offset in whole pixels beside it).
struct ShapedEffects {
    LayerEffects settings;
    // The shape, released once the planes are made; or, where ShapeScale()
    // is above 1, the coarse shape its blurs are all made from (each value
    // the mean of a square of ShapeScale() pixels).
    CShapePlane shape;
    CEffectPlane coarseShape;
    CEffectPlane dropShadows[kMaxEffectsOfAKind];
    std::int32_t dropShadowDx[kMaxEffectsOfAKind] = {};
    std::int32_t dropShadowDy[kMaxEffectsOfAKind] = {};
    CEffectPlane outerGlow;
    CEffectPlane innerShadows[kMaxEffectsOfAKind];
    std::int32_t innerShadowDx[kMaxEffectsOfAKind] = {};
    std::int32_t innerShadowDy[kMaxEffectsOfAKind] = {};
    CEffectPlane innerGlow;
    CEffectPlane strokes[kMaxEffectsOfAKind];  // outside the shape
    CEffectPlane innerStrokes[kMaxEffectsOfAKind];
    CEffectPlane satin;
    CEffectPlane bevelHighlight;
    CEffectPlane bevelShadow;
    std::int32_t globalAngle = 30;
    bool built = false;

    // The shadows' offsets, from their angles (or `globalAngle`) and
    // distances.
    void SetOffsets();
    // The shape's rectangle for a layer drawn over `area`: the area and
    // the margin the effects reach around it.
    LayerRect ShapeRect(const LayerRect& area) const;
    // What the effects of a layer drawn over `area` may change: the shape's
    // rectangle, and where the drop shadows fall.
    LayerRect Reach(const LayerRect& area) const;
    // The planes made from the shape, once it is read; on up to `threads`
    // threads.
    void Build(int threads);
    // The scale the shape may be read at: the coarsest that every effect's
    // plane may be made from (1 where a stroke needs every pixel).
    int ShapeScale() const;
    // The work units (composition_work.h) reading the shape over
    // `shapePixels` pixels and making the planes from it takes: the shape's
    // pixels a few times, each blur's three passes each way over its plane
    // (a coarse one's fewer values), each stroke's distances over the shape.
    std::uint64_t BuildWork(std::uint64_t shapePixels) const;
};

// How many canvas pixels a side each value of a blur of `radius` (each of
// its three passes) stands for: blurs wide enough are made on a coarser
// plane, a value for each square of that many pixels, which costs the
// square of it less, and read back by bilinear interpolation. The
// coarsening and the interpolation widen the blur by less than a hundredth
// of its width, which the coarse blur's radius is shortened to make up.
int CoarseScale(float radius);
