// Reading the effects that are drawn from a layer's effects descriptor.

#include "psd/layers/layer_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "psd/colour_modes.h"
#include "psd/layers/action_descriptor.h"
#include "psd/layers/gradient_fill.h"

namespace {

// The descriptor's colour object as 0..1 red, green and blue: 'RGBC' holds
// 0..255 values, or 0..1 ones under the float keys newer versions write.
bool ReadRgb(const DescriptorItem* colour, float (&rgb)[kEffectColourPlanes])
{
    // `rgb` is filled plane by plane, so a failure partway leaves the earlier planes written.
    // Callers have to discard the array when this returns false.
    if (colour == nullptr || colour->type != DescriptorItem::Type::kObject) {
        return false;
    }
    if (colour->value != "RGBC") {
        return false;
    }
    const char* const kBytes[3] = {"Rd  ", "Grn ", "Bl  "};
    const char* const kFloats[3] = {"redFloat", "greenFloat", "blueFloat"};
    for (int k = 0; k < 3; ++k) {
        // The byte key is tried first. The -1 default only matters when the key is absent, and the
        // Find below then replaces it with the float key's value. If both keys are missing, -1
        // remains and fails the range test, so an incomplete colour is rejected instead of being
        // read as black.
        double value = colour->NumberOf(kBytes[k], -1.0) / 255.0;
        if (colour->Find(kBytes[k]) == nullptr) {
            value = colour->NumberOf(kFloats[k], -1.0);
        }
        // The small margin accepts rounding noise, which the clamp then removes: a byte value of
        // 257 gives 1.008 and becomes 1.0, while 258 gives 1.012 and is refused.
        if (!(value >= -0.01 && value <= 1.01)) {  // NaN fails too
            return false;
        }
        rgb[k] = static_cast<float>(std::clamp(value, 0.0, 1.0));
    }
    return true;
}

// A greyscale or CMYK colour object ('Grsc', 'CMYC': percentages of ink)
// as the document stores it, 1 for no ink; false for another space or a
// value out of range.
bool ReadInks(const DescriptorItem* given, int colourMode, float (&colour)[kEffectColourPlanes])
{
    if (given == nullptr || given->type != DescriptorItem::Type::kObject) {
        return false;
    }
    // Turns an ink percentage into a stored plane value: 25 percent ink becomes 0.75 and 100
    // percent becomes 0. A missing key reads as -1 and so fails the same range test as a bad
    // value.
    const auto ink = [&](const char* key, float& out) {
        const double percent = given->NumberOf(key, -1.0);
        if (!(percent >= 0.0 && percent <= 100.0)) {
            return false;
        }
        out = static_cast<float>(1.0 - percent / 100.0);
        return true;
    };
    // The colour's space must match the document's mode, because no conversion is done here: a
    // 'CMYC' colour in a greyscale document falls through to the final false.
    if (colourMode == kGreyscale && given->value == "Grsc") {
        return ink("Gry ", colour[0]);
    }
    if (colourMode == kCmyk && given->value == "CMYC") {
        // The order of the calls fixes the plane order: cyan, magenta, yellow, black in planes 0
        // to 3. The first bad ink stops the chain.
        return ink("Cyn ", colour[0]) && ink("Mgnt", colour[1]) && ink("Ylw ", colour[2]) &&
               ink("Blck", colour[3]);
    }
    return false;
}

// An effect's colour in the planes of a document of `colourMode`.
bool ReadColour(const DescriptorItem* given, int colourMode, float (&colour)[kEffectColourPlanes])
{
    // Modes other than RGB, greyscale and CMYK also go to ReadInks, which matches none of its
    // cases for them and returns false, so effects that need a colour are dropped in such
    // documents.
    return colourMode == kRgb ? ReadRgb(given, colour) : ReadInks(given, colourMode, colour);
}

// The effect's opacity, a percentage.
bool ReadOpacity(const DescriptorItem& effect, float& opacity)
{
    const double percent = effect.NumberOf("Opct", 100.0);
    // Out of range or NaN fails the whole effect here, unlike ShareOf and PixelsOf, which pull a
    // bad value to the nearest limit or to 0. An absent key counts as fully opaque.
    if (!(percent >= 0.0 && percent <= 100.0)) {
        return false;
    }
    opacity = static_cast<float>(percent / 100.0);
    return true;
}

// An effect without a mode is blended normally, but one with a mode name that the table in
// BlendModeOfEffectName does not hold returns false, so the caller drops the effect and does not
// draw it with a wrong mode.
bool ReadMode(const DescriptorItem& effect, BlendMode& mode)
{
    const std::string_view name = effect.EnumOf("Md  ");
    if (name.empty()) {
        mode = BlendMode::kNormal;
        return true;
    }
    return BlendModeOfEffectName(name.data(), name.size(), mode);
}

// The first enabled colour overlay: 'SoFi', or among 'solidFillMulti'.
void ReadColourOverlay(const DescriptorItem& root, int colourMode, ColourOverlay& overlay)
{
    // These pointers refer to items inside `root`, so they hold only while the descriptor does.
    // The single overlay goes in first and then the listed ones in file order, up to eight in
    // total; unlike EnabledEffects, both sources are considered together.
    const DescriptorItem* candidates[8] = {};
    int count = 0;
    if (const DescriptorItem* single = root.Find("SoFi")) {
        candidates[count++] = single;
    }
    if (const DescriptorItem* multi = root.Find("solidFillMulti")) {
        for (const DescriptorItem& item : multi->children) {
            if (count < 8) {
                candidates[count++] = &item;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const DescriptorItem& effect = *candidates[i];
        // A missing 'enab' counts as off. Disabled entries are passed over, so the search goes on
        // to the next candidate.
        if (effect.type != DescriptorItem::Type::kObject || !effect.FlagOf("enab", false)) {
            continue;
        }
        // Reading into a local keeps `overlay` at its previous state when the colour, opacity or
        // mode turns out to be unreadable. In that case the search still ends, and no lower
        // overlay takes its place.
        ColourOverlay read;
        if (ReadColour(effect.Find("Clr "), colourMode, read.colour) && ReadOpacity(effect, read.opacity) &&
            ReadMode(effect, read.mode)) {
            read.enabled = true;
            overlay = read;
        }
        return;  // the top one; others under it are not drawn
    }
}

// The effects of one kind that are switched on, top-most first: the one
// under `single`, or those listed under `multi` (as a layer with several of
// a kind keeps them).
int EnabledEffects(const DescriptorItem& root, const char* single, const char* multi,
                   const DescriptorItem* (&found)[kMaxEffectsOfAKind])
{
    int count = 0;
    const auto take = [&](const DescriptorItem& effect) {
        // Once the array is full, further enabled effects are ignored. Since the list runs from
        // the top down, the lowest ones are those left out.
        if (count < kMaxEffectsOfAKind && effect.type == DescriptorItem::Type::kObject &&
            effect.FlagOf("enab", false)) {
            found[count++] = &effect;
        }
    };
    // A list under `multi` takes precedence: when it exists, `single` is not looked at, even if
    // nothing in the list is enabled. This keeps an effect stored under both keys from being taken
    // twice. Kinds without a list key pass null for `multi`.
    const DescriptorItem* list = multi != nullptr ? root.Find(multi) : nullptr;
    if (list != nullptr && list->type == DescriptorItem::Type::kList) {
        for (const DescriptorItem& item : list->children) {
            take(item);
        }
    } else if (const DescriptorItem* one = root.Find(single)) {
        take(*one);
    }
    return count;
}

// A length in pixels inside 0..limit; NaN and negative read as 0.
float PixelsOf(const DescriptorItem& effect, const char* key, float fallback, float limit)
{
    const double value = effect.NumberOf(key, fallback);
    // The comparison is written so that NaN falls to the 0 branch. Values above the limit are cut
    // to it and not refused, so an oversized length still gives a drawable effect.
    return value >= 0.0 ? static_cast<float>(std::min<double>(value, limit)) : 0.0f;
}

// A share given as a percentage, 0..1.
float ShareOf(const DescriptorItem& effect, const char* key, float fallbackPercent)
{
    const double value = effect.NumberOf(key, fallbackPercent);
    // For example 40 gives 0.4, 150 gives 1.0 and -5 gives 0.
    return value >= 0.0 ? static_cast<float>(std::min(value, 100.0) / 100.0) : 0.0f;
}

// What shadows, glows and strokes share: colour, opacity and mode.
bool ReadColouring(const DescriptorItem& effect, int colourMode, float (&colour)[kEffectColourPlanes],
                   float& opacity, BlendMode& mode)
{
    return ReadColour(effect.Find("Clr "), colourMode, colour) && ReadOpacity(effect, opacity) &&
           ReadMode(effect, mode);
}

// Colour, opacity and mode decide whether the shadow can be read at all; the geometry after them
// falls back to defaults or limits and cannot fail. It serves both drop and inner shadows, and
// `enabled` is set only once everything else is filled in.
bool ReadShadow(const DescriptorItem& effect, int colourMode, ShadowEffect& shadow)
{
    if (!ReadColouring(effect, colourMode, shadow.colour, shadow.opacity, shadow.mode)) {
        return false;
    }
    const double angle = effect.NumberOf("lagl", 120.0);
    // fmod keeps the sign, so 480 becomes 120 and -450 becomes -90: the result lies strictly
    // between -360 and 360 and may be negative. An infinite or NaN angle gets the default.
    shadow.angle = std::isfinite(angle) ? static_cast<float>(std::fmod(angle, 360.0)) : 120.0f;
    shadow.globalAngle = effect.FlagOf("uglg", true);
    shadow.distance = PixelsOf(effect, "Dstn", 0.0f, kMaxEffectDistance);
    shadow.spread = ShareOf(effect, "Ckmt", 0.0f);
    shadow.size = PixelsOf(effect, "blur", 0.0f, kMaxEffectSize);
    shadow.knockedOut = effect.FlagOf("layerConceals", true);
    shadow.enabled = true;
    return true;
}

// Used for outer and inner glows alike. As with shadows, only the colouring can make it fail. The
// two enum fields are tested against one value each, so any other value, known or not, selects the
// other behaviour.
bool ReadGlow(const DescriptorItem& effect, int colourMode, GlowEffect& glow)
{
    if (!ReadColouring(effect, colourMode, glow.colour, glow.opacity, glow.mode)) {
        return false;
    }
    glow.spread = ShareOf(effect, "Ckmt", 0.0f);
    glow.size = PixelsOf(effect, "blur", 0.0f, kMaxEffectSize);
    glow.precise = effect.EnumOf("GlwT") == "PrBL";
    glow.fromCentre = effect.EnumOf("glwS") == "SrcC";
    glow.range = ShareOf(effect, "Inpr", 50.0f);
    glow.enabled = true;
    return true;
}

// A stroke of a solid colour or a gradient; a pattern stroke is not read.
bool ReadStroke(const DescriptorItem& effect, int colourMode, const OverlayBoxFinder* gradientBox,
                StrokeEffect& stroke)
{
    const std::string_view paint = effect.EnumOf("PntT");
    const std::string_view style = effect.EnumOf("Styl");
    // An unrecognised or absent style counts as outside. Position and size are both settled before
    // the paint is looked at, because the gradient's box depends on them.
    stroke.position = style == "InsF"   ? StrokeEffect::Position::kInside
                      : style == "CtrF" ? StrokeEffect::Position::kCentre
                                        : StrokeEffect::Position::kOutside;
    stroke.size = PixelsOf(effect, "Sz  ", 3.0f, kMaxEffectSize);
    if (paint == "GrFl") {
        // A gradient over the layer's bounds and what the stroke reaches
        // outside them (Photoshop's composites show an outside stroke's
        // gradient spanning the stroke), or over the canvas.
        PaintBox box;
        auto gradient = std::make_shared<CGradientPaint>();
        const bool aligned = effect.FlagOf("Algn", true);
        // A gradient stroke needs a finder for the box and an RGB document; otherwise the stroke
        // is dropped. Opacity and mode are read here since this branch has no solid colour and so
        // bypasses ReadColouring. The finder comes last and fills `box` only when the cheaper
        // checks have passed.
        if (gradientBox == nullptr || colourMode != kRgb || !ReadOpacity(effect, stroke.opacity) ||
            !ReadMode(effect, stroke.mode) || !(*gradientBox)(aligned, box)) {
            return false;
        }
        // With a size of 6, an aligned outside stroke widens the box by 6 on every side, a centred
        // one by 3 and an inside one by 0. An unaligned gradient keeps the finder's box as it is.
        const double grow = !aligned                                              ? 0.0
                            : stroke.position == StrokeEffect::Position::kOutside ? stroke.size
                            : stroke.position == StrokeEffect::Position::kCentre  ? stroke.size / 2.0
                                                                                  : 0.0;
        box = PaintBox{box.left - grow, box.top - grow, box.right + grow, box.bottom + grow};
        if (!gradient->Read(effect, box, kRgb, 8)) {
            return false;
        }
        stroke.paint = std::move(gradient);
    } else if (!paint.empty() && paint != "SClr") {
        return false;  // a pattern
    } else if (!ReadColouring(effect, colourMode, stroke.colour, stroke.opacity, stroke.mode)) {
        return false;
    }
    // A stroke of zero width still returns true, so it takes a place in the stack and is counted,
    // with `enabled` false. Code that walks the strokes has to look at the flag as well as the
    // count.
    stroke.enabled = stroke.size > 0.0f;
    return true;
}

// A blend mode under `key`, normal where there is none.
bool ReadModeOf(const DescriptorItem& effect, const char* key, BlendMode& mode)
{
    const std::string_view name = effect.EnumOf(key);
    if (name.empty()) {
        mode = BlendMode::kNormal;
        return true;
    }
    return BlendModeOfEffectName(name.data(), name.size(), mode);
}

// An angle in degrees, `fallback` where it is not a finite number.
float AngleOf(const DescriptorItem& effect, const char* key, float fallback)
{
    const double angle = effect.NumberOf(key, fallback);
    return std::isfinite(angle) ? static_cast<float>(std::fmod(angle, 360.0)) : fallback;
}

// A bevel or emboss, of the smooth technique (chiselled ones, and ones
// with a texture or a contour of their own shape, are drawn as smooth
// ones); a stroke emboss is not read.
bool ReadBevel(const DescriptorItem& effect, int colourMode, BevelEffect& bevel)
{
    // A bevel has two opacities under keys of its own, with a default of 75 percent, so
    // ReadOpacity with its single key and default of 100 does not fit.
    const auto opacity = [&](const char* key, float& out) {
        const double percent = effect.NumberOf(key, 75.0);
        if (!(percent >= 0.0 && percent <= 100.0)) {
            return false;
        }
        out = static_cast<float>(percent / 100.0);
        return true;
    };
    // Highlight and shadow must both be readable; if either one's colour, opacity or mode fails,
    // the whole bevel is dropped, not drawn with half its shading.
    if (!ReadColour(effect.Find("hglC"), colourMode, bevel.highlightColour) ||
        !ReadColour(effect.Find("sdwC"), colourMode, bevel.shadowColour) ||
        !opacity("hglO", bevel.highlightOpacity) || !opacity("sdwO", bevel.shadowOpacity) ||
        !ReadModeOf(effect, "hglM", bevel.highlightMode) || !ReadModeOf(effect, "sdwM", bevel.shadowMode)) {
        return false;
    }
    const std::string_view style = effect.EnumOf("bvlS");
    if (style == "strokeEmboss") {
        return false;  // drawn over a stroke's shape, not the layer's
    }
    // Any style not named here, including an absent one, is treated as an inner bevel.
    bevel.style = style == "OtrB"   ? BevelEffect::Style::kOuter
                  : style == "Embs" ? BevelEffect::Style::kEmboss
                  : style == "PlEb" ? BevelEffect::Style::kPillow
                                    : BevelEffect::Style::kInner;
    bevel.up = effect.EnumOf("bvlD") != "Out ";
    // A depth of 100 percent becomes 1.0. The clamp keeps finite values within the bevel limits,
    // and the finite test comes first because clamping NaN would leave it NaN.
    const double depth = effect.NumberOf("srgR", 100.0) / 100.0;
    bevel.depth = std::isfinite(depth) ? static_cast<float>(std::clamp<double>(depth, kMinBevelDepth, kMaxBevelDepth))
                                       : 1.0f;
    bevel.size = PixelsOf(effect, "blur", 5.0f, kMaxEffectSize);
    bevel.soften = PixelsOf(effect, "Sftn", 0.0f, kMaxBevelSoften);
    bevel.angle = AngleOf(effect, "lagl", 120.0f);
    bevel.globalAngle = effect.FlagOf("uglg", true);
    // The altitude is reduced to less than a full turn before it is clamped, so 400 becomes 40,
    // while 120 becomes 90 and -30 becomes 0.
    bevel.altitude = std::clamp(AngleOf(effect, "Lald", 30.0f), 0.0f, 90.0f);
    bevel.enabled = bevel.size > 0.0f;
    return true;
}

// A satin, with its contour's points where it has them.
bool ReadSatin(const DescriptorItem& effect, int colourMode, SatinEffect& satin)
{
    if (!ReadColouring(effect, colourMode, satin.colour, satin.opacity, satin.mode)) {
        return false;
    }
    satin.angle = AngleOf(effect, "lagl", 19.0f);
    satin.distance = PixelsOf(effect, "Dstn", 11.0f, kMaxSatinDistance);
    satin.size = PixelsOf(effect, "blur", 14.0f, kMaxEffectSize);
    satin.inverted = effect.FlagOf("Invr", true);
    // A count of 0 means no contour of its own, and stays so when the descriptor has no curve or
    // its points are not a list.
    satin.contourPoints = 0;
    const DescriptorItem* curve = effect.Find("MpgS");
    const DescriptorItem* points = curve != nullptr ? curve->Find("Crv ") : nullptr;
    if (points != nullptr && points->type == DescriptorItem::Type::kList) {
        // Starting below 0 lets the first point sit at an input of exactly 0.
        float last = -1.0f;
        for (const DescriptorItem& point : points->children) {
            const double in = point.NumberOf("Hrzn", -1.0);
            const double out = point.NumberOf("Vrtc", -1.0);
            // One bad point discards the whole curve, including the points already stored: a
            // missing or out-of-range coordinate, an input that does not move on from the one
            // before, or more points than the array holds. A partial curve would have a different
            // shape from the one in the file. The capacity test also guards the writes below.
            if (!(in >= 0.0 && in <= 255.0 && out >= 0.0 && out <= 255.0) || in / 255.0 <= last ||
                satin.contourPoints == SatinEffect::kMaxContourPoints) {
                satin.contourPoints = 0;  // drawn linear
                break;
            }
            last = static_cast<float>(in / 255.0);
            // Each point is an input and output pair scaled from 0..255 to 0..1, so (51, 204) is
            // stored as (0.2, 0.8).
            satin.contour[satin.contourPoints][0] = last;
            satin.contour[satin.contourPoints][1] = static_cast<float>(out / 255.0);
            ++satin.contourPoints;
        }
    }
    satin.enabled = true;
    return true;
}

// The shadows of one kind, bottom-most first.
template <typename Read, typename Effect>
int ReadStack(const DescriptorItem& root, const char* single, const char* multi, int colourMode, Read read,
              Effect (&effects)[kMaxEffectsOfAKind])
{
    const DescriptorItem* found[kMaxEffectsOfAKind] = {};
    const int count = EnabledEffects(root, single, multi, found);
    int kept = 0;
    // EnabledEffects lists from the top down, so walking it backwards puts the lowest effect
    // first. With A, B and C enabled the result is C, B, A; if B cannot be read it is C, A with a
    // count of 2, leaving no gap.
    for (int i = count - 1; i >= 0; --i) {
        // A fresh object for each item means that fields written by a failed read do not carry
        // over into the next one.
        Effect effect;
        if (read(*found[i], colourMode, effect)) {
            effects[kept++] = effect;
        }
    }
    return kept;
}

}  // namespace

// Finds the mode for either spelling of a name, the long word or the short code; some modes have
// the same text for both. The match is exact, including case and the padding spaces in codes such
// as "H   ". `name` need not end in a null since `length` bounds it, and `mode` is left alone when
// nothing matches.
bool BlendModeOfEffectName(const char* name, std::size_t length, BlendMode& mode)
{
    struct Entry {
        const char* word;
        const char* code;
        BlendMode mode;
    };
    static const Entry kNames[] = {
        {"normal", "Nrml", BlendMode::kNormal},
        {"dissolve", "Dslv", BlendMode::kDissolve},
        {"darken", "Drkn", BlendMode::kDarken},
        {"multiply", "Mltp", BlendMode::kMultiply},
        {"colorBurn", "CBrn", BlendMode::kColourBurn},
        {"linearBurn", "linearBurn", BlendMode::kLinearBurn},
        {"darkerColor", "darkerColor", BlendMode::kDarkerColour},
        {"lighten", "Lghn", BlendMode::kLighten},
        {"screen", "Scrn", BlendMode::kScreen},
        {"colorDodge", "CDdg", BlendMode::kColourDodge},
        {"linearDodge", "linearDodge", BlendMode::kLinearDodge},
        {"lighterColor", "lighterColor", BlendMode::kLighterColour},
        {"overlay", "Ovrl", BlendMode::kOverlay},
        {"softLight", "SftL", BlendMode::kSoftLight},
        {"hardLight", "HrdL", BlendMode::kHardLight},
        {"vividLight", "vividLight", BlendMode::kVividLight},
        {"linearLight", "linearLight", BlendMode::kLinearLight},
        {"pinLight", "pinLight", BlendMode::kPinLight},
        {"hardMix", "hardMix", BlendMode::kHardMix},
        {"difference", "Dfrn", BlendMode::kDifference},
        {"exclusion", "Xclu", BlendMode::kExclusion},
        {"blendSubtraction", "blendSubtraction", BlendMode::kSubtract},
        {"blendDivide", "blendDivide", BlendMode::kDivide},
        {"hue", "H   ", BlendMode::kHue},
        {"saturation", "Strt", BlendMode::kSaturation},
        {"color", "Clr ", BlendMode::kColour},
        {"luminosity", "Lmns", BlendMode::kLuminosity},
    };
    const std::string_view given(name, length);
    for (const Entry& entry : kNames) {
        if (given == entry.word || given == entry.code) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

// Reads a fill layer's single colour from a block made of a four-byte version, which must be 16
// with the high byte first, and a descriptor. It shares ReadColour with the effects, so the
// colour's space has to suit the document's mode. The length test comes first so that the version
// bytes are not read past the end of a short block.
bool ReadSolidFill(const std::uint8_t* data, std::size_t length, int colourMode, float (&colour)[4])
{
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 4, length - 4, root)) {
        return false;
    }
    const DescriptorItem* given = root.Find("Clr ");
    // The colour goes through a local array, so the caller's `colour` is untouched on failure.
    float read[kEffectColourPlanes] = {};
    if (!ReadColour(given, colourMode, read)) {
        return false;
    }
    // Only the planes the mode uses are copied: four for CMYK, one for greyscale, three for RGB.
    // The rest of `colour` keeps what the caller had there.
    std::copy(read, read + (colourMode == kCmyk ? 4 : colourMode == kGreyscale ? 1 : 3), colour);
    return true;
}

// Returns false only when the block as a whole cannot be read: too short, another descriptor
// version, or a descriptor that does not parse. A single effect that cannot be read is left out
// and the result is still true. `gradientBox` may be null, in which case gradient strokes are left
// out.
bool ReadLayerEffects(const std::uint8_t* data, std::size_t length, LayerEffects& effects, int colourMode,
                      const OverlayBoxFinder* gradientBox)
{
    // The reset comes before any check, so a failed read leaves default effects and not those of
    // an earlier layer.
    effects = LayerEffects();
    // Object effects version 0, descriptor version 16.
    if (length < 8 || data[4] != 0 || data[5] != 0 || data[6] != 0 || data[7] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 8, length - 8, root)) {
        return false;
    }
    // An absent switch counts as on.
    if (!root.FlagOf("masterFXSwitch", true)) {
        return true;  // every effect switched off
    }
    ReadColourOverlay(root, colourMode, effects.overlay);
    effects.dropShadowCount =
        ReadStack(root, "DrSh", "dropShadowMulti", colourMode, ReadShadow, effects.dropShadows);
    effects.innerShadowCount =
        ReadStack(root, "IrSh", "innerShadowMulti", colourMode, ReadShadow, effects.innerShadows);
    // ReadStack calls its reader with three arguments, so the lambda supplies the box finder that
    // ReadStroke needs as well.
    effects.strokeCount = ReadStack(
        root, "FrFX", "frameFXMulti", colourMode,
        [gradientBox](const DescriptorItem& effect, int mode, StrokeEffect& stroke) {
            return ReadStroke(effect, mode, gradientBox, stroke);
        },
        effects.strokes);
    // These kinds have no list key, so ReadStack yields at most one and index 0 is that one. The
    // array is reused for the inner glow, which is why the count is tested before copying: without
    // that test, an outer glow left in the array could be taken for an inner one.
    GlowEffect glows[kMaxEffectsOfAKind];
    if (ReadStack(root, "OrGl", nullptr, colourMode, ReadGlow, glows) > 0) {
        effects.outerGlow = glows[0];
    }
    if (ReadStack(root, "IrGl", nullptr, colourMode, ReadGlow, glows) > 0) {
        effects.innerGlow = glows[0];
    }
    SatinEffect satins[kMaxEffectsOfAKind];
    if (ReadStack(root, "ChFX", nullptr, colourMode, ReadSatin, satins) > 0) {
        effects.satin = satins[0];
    }
    BevelEffect bevels[kMaxEffectsOfAKind];
    // A bevel of size 0 is copied here too, with its `enabled` flag false.
    if (ReadStack(root, "ebbl", nullptr, colourMode, ReadBevel, bevels) > 0) {
        effects.bevel = bevels[0];
    }
    return true;
}
