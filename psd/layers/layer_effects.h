// A layer's effects as its effects block ('lfx2', or 'lmfx' where a layer
// has several of one kind) describes them: the ones drawn here, read from
// the block's descriptor. Effects not read leave the layer as its stored
// pixels draw it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psd/layers/blend_modes.h"

// A colour overlay: the layer's pixels blended with one colour in `mode`
// at `opacity`, inside the layer's own transparency.
struct ColourOverlay {
    bool enabled = false;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};  // red, green, blue, 0..1
};

struct LayerEffects {
    ColourOverlay overlay;
};

// The blend mode an effect's 'BlnM' value names (as the descriptor writes
// it, a word like "multiply" or a four-character code like "Mltp"); false
// for one not known.
bool BlendModeOfEffectName(const char* name, std::size_t length, BlendMode& mode);

// Reads a solid colour fill's block ('SoCo': descriptor version 16, then a
// descriptor whose 'Clr ' is the colour) as the colour of a document of
// `colourMode` in its own channels (0..1 as the file stores them: inks as
// 1 for none); false where it does not hold together or the colour is of
// another space.
bool ReadSolidFill(const std::uint8_t* data, std::size_t length, int colourMode, float (&colour)[4]);

// Reads an effects block of `length` bytes (object effects version,
// descriptor version 16, descriptor) into `effects`; false, with no effect
// enabled, where it does not hold together. Colours are read as RGB.
bool ReadLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects);
