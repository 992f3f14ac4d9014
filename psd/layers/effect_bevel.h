// The planes a bevel or emboss and a satin are drawn from, made from the
// layer's shape once before its bands, in a fixed number of operations a
// pixel whatever their size.
#pragma once

#include "psd/layers/effect_planes.h"
#include "psd/layers/layer_effects.h"

// A bevel's two coverages over the shape's rectangle: how much of its
// highlight colour and of its shadow colour each pixel takes (before their
// opacities), lit from `angle` degrees (the light's direction). An inner
// bevel's lie inside the shape, an outer one's outside it, an emboss's and
// a pillow emboss's on both sides of its edge (a pillow's outer slopes lit
// the other way).
void BevelPlanes(const CShapePlane& shape, const BevelEffect& bevel, float angle, int threads,
                 CEffectPlane& highlight, CEffectPlane& shadow);

// A satin's coverage over the shape's rectangle (before its opacity and
// the shape).
void SatinPlane(const CShapePlane& shape, const SatinEffect& satin, int threads, CEffectPlane& out);

// The margin a bevel reaches outside the shape, in pixels.
float BevelReach(const BevelEffect& bevel);

// The work units (composition_work.h) making the planes of a shape of
// `shapePixels` pixels takes.
std::uint64_t BevelWork(const BevelEffect& bevel, std::uint64_t shapePixels);
std::uint64_t SatinWork(const SatinEffect& satin, std::uint64_t shapePixels);
