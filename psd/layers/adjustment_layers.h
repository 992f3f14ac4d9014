// Adjustment layers: the settings of an adjustment block read from its
// bytes (every length checked), and the adjustment applied to rows of
// colour. An adjustment acts on each pixel of what lies below it alone:
// curves, levels, exposure, brightness/contrast, posterize and invert map
// each channel through a table; threshold and the gradient map map a
// pixel's luminance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "psd/layers/colour_adjustments.h"

enum class AdjustmentKind {
    kNone,
    kInvert,
    kPosterize,
    kThreshold,
    kChannelTables,  // curves, levels, exposure, brightness/contrast
    kHueSaturation,
    kGradientMap,    // the tables: the gradient's red, green and blue over the luminance
    kSelectiveColour,
    kChannelMix,  // the channel mixer, black & white
    kPhotoFilter,
};

// Hue/saturation: the master shifts, and up to six ranges of hue (a ramp
// in, the range, a ramp out, in degrees) with shifts of their own.
struct HueRange {
    float from = 0, fullFrom = 0, fullTo = 0, to = 0;
    float hue = 0, saturation = 0, lightness = 0;
};

constexpr int kMaxAdjustmentPlanes = 4;

struct Adjustment {
    AdjustmentKind kind = AdjustmentKind::kNone;
    int posterizeLevels = 0;
    float sampleMax = 255.0f;                      // the document's largest sample: 255, or 65535 at 16 bits
    float hue = 0, saturation = 0, lightness = 0;  // hue in degrees, the others -1..1
    HueRange ranges[6];
    int rangeCount = 0;
    float threshold = 0.0f;  // the luminance, 0..1, from which a pixel is white
    // kChannelTables: for each plane, the outputs over 0..1 (256 for an
    // 8-bit document, kAdjustmentTableSize for a 16-bit one).
    std::vector<float> tables;
    SelectiveColour selective;
    ChannelMix mix;
    PhotoFilter photoFilter;
};

constexpr int kAdjustmentTableSize = 4096;

// The keys of the adjustment blocks read here.
bool IsAdjustmentKey(std::uint32_t key);

// Reads an adjustment block's data. `planes` are the document's colour
// planes (1 grey, 3 RGB, 4 CMYK), `sampleMax` its largest sample (255 or
// 65535); `legacy` the brightness/contrast block's
// "use legacy" setting from its descriptor (only the legacy algorithm is
// drawn; the current one is left out). False for data that does not
// hold together or an adjustment drawn as nothing (the layer is then left
// out, as its stored pixels, which are none, would be).
bool ReadAdjustment(std::uint32_t key, const std::uint8_t* data, std::size_t length, int planes,
                    float sampleMax, bool legacy, Adjustment& adjustment);

// Whether a brightness/contrast descriptor ('CgEd') says to use the legacy
// algorithm; false where it does not say.
bool DescriptorUsesLegacy(const std::uint8_t* data, std::size_t length);

// Adjusts `count` pixels of `planes` rows in place: colour[k][i] is plane
// k's value 0..1 as the document stores it (CMYK as 1 - ink: Photoshop's
// composites show its adjustments of CMYK documents acting on the stored
// values), straight (not premultiplied).
void ApplyAdjustment(const Adjustment& adjustment, int planes, float* const* colour, int count);
