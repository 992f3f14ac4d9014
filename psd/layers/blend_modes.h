// Blending one row of a layer onto the row below it, in every blend mode a
// layer record names, as Photoshop draws them. Samples are 0..1 in the
// document's own channels (CMYK and multichannel as the file stores them:
// 1 is no ink, so that the modes act on the inverted inks as Photoshop's
// do). The backdrop is premultiplied by its alpha; the source is not.
#pragma once

#include <cstdint>

enum class BlendMode {
    kNormal,
    kDissolve,
    kDarken,
    kMultiply,
    kColourBurn,
    kLinearBurn,
    kDarkerColour,
    kLighten,
    kScreen,
    kColourDodge,
    kLinearDodge,
    kLighterColour,
    kOverlay,
    kSoftLight,
    kHardLight,
    kVividLight,
    kLinearLight,
    kPinLight,
    kHardMix,
    kDifference,
    kExclusion,
    kSubtract,
    kDivide,
    kHue,
    kSaturation,
    kColour,
    kLuminosity,
    kPassThrough,  // groups only
};

// The mode of a four-character key; unknown keys blend as normal.
BlendMode BlendModeOfKey(std::uint32_t key);

// One row of `count` pixels, channel k of the backdrop's at backdrop[k][i]
// (premultiplied) with its alpha at backdropAlpha[i], the source's at
// source[k][i] with coverage sourceAlpha[i]. `channels` is 1 to 4; the
// modes that work on a pixel's colour as a whole (darker and lighter colour,
// hue, saturation, colour, luminosity) take three channels as red, green and
// blue, one as grey and four as CMYK, and blend as normal otherwise. (x, y) is the first
// pixel's place in the picture, for dissolve's fixed pattern.
void BlendRow(BlendMode mode, int channels, float* const* backdrop, float* backdropAlpha,
              const float* const* source, const float* sourceAlpha, int count, int x, int y);
