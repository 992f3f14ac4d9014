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

// Photoshop's ranges for the effects' sizes and distances, in pixels: a
// file asking for more is drawn at these.
constexpr float kMaxEffectSize = 250.0f;
constexpr float kMaxEffectDistance = 30000.0f;

// A shadow, drop or inner: the layer's shape (its transparency and masks),
// spread by `spread` of `size` and blurred by the rest, offset by
// `distance` along `angle` (degrees, counter-clockwise from the right, the
// light's direction: the shadow falls the other way), in one colour.
struct ShadowEffect {
    bool enabled = false;
    BlendMode mode = BlendMode::kMultiply;
    float opacity = 0.75f;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float angle = 120.0f;
    bool globalAngle = true;  // the document's light angle instead of `angle`
    float distance = 0.0f;
    float spread = 0.0f;  // 0..1
    float size = 0.0f;
    bool knockedOut = true;  // the layer's shape hides a drop shadow
};

// A glow, outer or inner: the shape spread and blurred as a shadow is,
// without offset; an inner glow from the shape's edge or from its centre.
struct GlowEffect {
    bool enabled = false;
    BlendMode mode = BlendMode::kScreen;
    float opacity = 0.75f;
    float colour[3] = {1.0f, 1.0f, 190.0f / 255.0f};
    float spread = 0.0f;  // 0..1
    float size = 0.0f;
    bool precise = false;  // the "precise" technique, not "softer"
    float range = 0.5f;    // the share of the glow's falloff its contour spans, 0..1
    bool fromCentre = false;
};

// A stroke of one colour around the shape's edge: outside it, inside it or
// centred on it, `size` pixels wide.
struct StrokeEffect {
    enum class Position { kOutside, kInside, kCentre };
    bool enabled = false;
    Position position = Position::kOutside;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    float size = 3.0f;
};

// At most this many of one kind are drawn (a layer may stack several
// strokes and shadows).
constexpr int kMaxEffectsOfAKind = 4;

struct LayerEffects {
    ColourOverlay overlay;
    // Bottom-most first, as Photoshop stacks them.
    ShadowEffect dropShadows[kMaxEffectsOfAKind];
    int dropShadowCount = 0;
    GlowEffect outerGlow;
    ShadowEffect innerShadows[kMaxEffectsOfAKind];
    int innerShadowCount = 0;
    GlowEffect innerGlow;
    StrokeEffect strokes[kMaxEffectsOfAKind];
    int strokeCount = 0;

    // Whether any effect besides the colour overlay is drawn.
    bool AnyShaped() const
    {
        return dropShadowCount > 0 || outerGlow.enabled || innerShadowCount > 0 || innerGlow.enabled ||
               strokeCount > 0;
    }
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

// Reads the legacy effects block ('lrFX', which older versions write and
// newer ones keep beside 'lfx2') into `effects`: its shadows, glows and
// solid fill; false, with no effect enabled, where it does not hold together.
bool ReadLegacyLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects);
