// A layer's effects as its effects block ('lfx2', or 'lmfx' where a layer
// has several of one kind) describes them: the ones drawn here, read from
// the block's descriptor. Effects not read leave the layer as its stored
// pixels draw it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "psd/colour_modes.h"
#include "psd/layers/blend_modes.h"
#include "psd/layers/fill_paints.h"
#include "psd/layers/layer_paint.h"

// The planes an effect's colour has: red, green and blue in an RGB
// document; the stored cyan, magenta, yellow and black of a CMYK one, the
// stored grey of a greyscale one (0..1 as the file stores them: inks as 1
// for none).
constexpr int kEffectColourPlanes = 4;

// A colour overlay: the layer's pixels blended with one colour in `mode`
// at `opacity`, inside the layer's own transparency.
struct ColourOverlay {
    bool enabled = false;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;
    float colour[kEffectColourPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Photoshop's ranges for the effects' sizes and distances, in pixels: a
// file asking for more is drawn at these.
constexpr float kMaxEffectSize = 250.0f;
constexpr float kMaxEffectDistance = 30000.0f;

// A shadow, drop or inner: the layer's shape (its transparency and masks),
// grown by `spread` of `size` (an inner shadow's: what the shape leaves)
// and blurred by `size`, offset by
// `distance` along `angle` (degrees, counter-clockwise from the right, the
// light's direction: the shadow falls the other way), in one colour.
struct ShadowEffect {
    bool enabled = false;
    BlendMode mode = BlendMode::kMultiply;
    float opacity = 0.75f;
    float colour[kEffectColourPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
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
    float colour[kEffectColourPlanes] = {1.0f, 1.0f, 190.0f / 255.0f, 0.0f};
    float spread = 0.0f;  // 0..1
    float size = 0.0f;
    bool precise = false;  // the "precise" technique, not "softer"
    float range = 0.5f;    // the share of the glow's falloff its contour spans, 0..1
    bool fromCentre = false;
};

// A stroke of one colour, or of a gradient, around the shape's edge:
// outside it, inside it or centred on it, `size` pixels wide.
struct StrokeEffect {
    enum class Position { kOutside, kInside, kCentre };
    bool enabled = false;
    Position position = Position::kOutside;
    BlendMode mode = BlendMode::kNormal;
    float opacity = 1.0f;
    float colour[kEffectColourPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    float size = 3.0f;
    // A gradient's colours and coverage in place of `colour` (null: none).
    std::shared_ptr<const CLayerPaint> paint;
};

// A bevel or emboss: the shape read as a height field over `size` pixels
// (an inner bevel's drawn inside the shape, an outer one's outside it, an
// emboss's on both sides, a pillow emboss's sunk into the edge), lit from `angle` at `altitude`; where it faces the light more
// than a flat surface does the highlight colour is blended, where less the
// shadow colour (the "smooth" technique, a linear gloss contour).
struct BevelEffect {
    enum class Style { kInner, kOuter, kEmboss, kPillow };
    bool enabled = false;
    Style style = Style::kInner;
    bool up = true;       // the direction: raised (up) or sunk (down)
    float depth = 1.0f;   // 0.01..10, the slope's steepness
    float size = 5.0f;
    float soften = 0.0f;  // pixels of blur over the lighting
    float angle = 120.0f;
    bool globalAngle = true;
    float altitude = 30.0f;  // degrees above the surface
    BlendMode highlightMode = BlendMode::kScreen;
    float highlightOpacity = 0.75f;
    float highlightColour[kEffectColourPlanes] = {1.0f, 1.0f, 1.0f, 0.0f};
    BlendMode shadowMode = BlendMode::kMultiply;
    float shadowOpacity = 0.75f;
    float shadowColour[kEffectColourPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Photoshop's ranges for a bevel's depth (1% to 1000%) and soften.
constexpr float kMinBevelDepth = 0.01f;
constexpr float kMaxBevelDepth = 10.0f;
constexpr float kMaxBevelSoften = 16.0f;

// A satin: the shape blurred by `size`, taken twice `distance` apart
// along `angle`, their difference (or, `inverted`, what it
// leaves) through the contour, as the coverage of one colour inside the
// shape.
struct SatinEffect {
    bool enabled = false;
    BlendMode mode = BlendMode::kMultiply;
    float opacity = 0.5f;
    float colour[kEffectColourPlanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    float angle = 19.0f;
    float distance = 11.0f;
    float size = 14.0f;
    bool inverted = true;
    // The contour: `contourPoints` (input, output) pairs in 0..1, inputs
    // rising; none for the linear one.
    static constexpr int kMaxContourPoints = 16;
    float contour[kMaxContourPoints][2] = {};
    int contourPoints = 0;
};

// Photoshop's range for a satin's distance, in pixels.
constexpr float kMaxSatinDistance = 250.0f;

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
    SatinEffect satin;
    BevelEffect bevel;

    // Whether any effect besides the colour overlay is drawn.
    bool AnyShaped() const
    {
        return dropShadowCount > 0 || outerGlow.enabled || innerShadowCount > 0 || innerGlow.enabled ||
               strokeCount > 0 || satin.enabled || bevel.enabled;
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
// descriptor version 16, descriptor) into `effects`, its colours in the
// planes of a document of `colourMode` (RGB, greyscale or CMYK; an effect
// whose colour is of another space is left out); false, with no effect
// enabled, where it does not hold together. A gradient stroke, in an RGB
// document, is laid over the box `gradientBox` gives (none: not read).
bool ReadLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects,
                      int colourMode = kRgb, const OverlayBoxFinder* gradientBox = nullptr);

// Reads the legacy effects block ('lrFX', which older versions write and
// newer ones keep beside 'lfx2') into `effects`: its shadows, glows and
// solid fill; false, with no effect enabled, where it does not hold together.
bool ReadLegacyLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects);
