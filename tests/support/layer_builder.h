// Layer sections for test files: layer records with their channels (raw,
// PackBits, ZIP or ZIP with prediction), masks, clipping, fill opacity and
// group dividers; the version info block that says whether the composite is
// real; and taking a real file's composite away.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/psd_builder.h"

namespace psdtest {

enum class ChannelCompression { kRaw = 0, kRunLength = 1, kZip = 2, kZipPredicted = 3 };

struct LayerChannel {
    std::int16_t id = 0;
    Bytes samples;  // the rectangle's rows, depth/8 bytes a sample, most significant first
};

struct LayerMask {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint8_t defaultColour = 0;
    std::uint8_t flags = 0;  // bit 1: disabled; bit 3: rendered from a vector mask
    Bytes samples;           // channel -2 (-3 for a real user mask)
    int density = -1;        // 0..255: a density parameter (flags bit 4) in a 20-byte mask data
};

struct Layer {
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<LayerChannel> channels;
    std::string blendMode = "norm";
    std::uint8_t opacity = 255;
    bool clipped = false;
    bool hidden = false;
    bool hasMask = false;
    LayerMask mask;
    // A real user mask (channel -3) beside the mask above, which is then a
    // vector mask's rendering.
    bool hasRealMask = false;
    LayerMask realMask;
    bool solidFill = false;  // a solid colour fill's block (SoCo): a shape's pixels
    // More additional layer info blocks, key and data (an adjustment's).
    std::vector<std::pair<std::string, Bytes>> blocks;
    int fillOpacity = -1;          // an iOpa block when 0..255
    int sectionType = -1;          // an lsct block when 0..3
    std::string sectionBlendMode;  // the lsct block's mode key, when given
    std::string name = "layer";
    ChannelCompression compression = ChannelCompression::kRunLength;
    // Channel records of length 0, without even a compression field, as
    // ibisPaint writes an empty layer's.
    bool channelsWithoutData = false;
};

// The layer and mask section's body (as PsdBuilder::LayerSection takes it);
// `depth` 16 puts the layer info in an Lr16 block, as Photoshop does.
Bytes LayerSectionBody(const std::vector<Layer>& layers, int depth = 8);

// One channel's data with its compression field, for a rectangle of
// `width` x `height` samples of depth/8 bytes.
Bytes ChannelData(const Bytes& samples, int width, int height, int depth, ChannelCompression compression);

// The version info resource (1057) with its "has real merged data" byte.
Bytes VersionInfoBlock(bool hasRealMergedData);

// A real file's composite taken away as Photoshop leaves it without
// "Maximize Compatibility": a version info block saying so added to the
// resources (or its byte set to 0), and white raw image data in the
// document's channels. Throws std::runtime_error for a file it cannot parse.
Bytes WithoutComposite(const Bytes& file);

// A whole layer's channels: the colour planes (one per channel id from 0)
// and, when not empty, the transparency.
Layer PixelLayer(std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width,
                 const std::vector<Bytes>& colourPlanes, const Bytes& transparency = Bytes());

}  // namespace psdtest
