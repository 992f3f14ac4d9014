// The layer and mask section's layer records, read at their place in the
// file: each layer's rectangle, channels (where each one's data lies), blend
// mode, opacities, flags, mask and group divider. Nothing is decoded here.
#pragma once

#include <cstdint>
#include <vector>

#include "psd/layers/layer_bytes.h"
#include "psd/load_status.h"

struct LayerRect {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::int64_t Width() const { return std::int64_t{right} - left; }
    std::int64_t Height() const { return std::int64_t{bottom} - top; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

struct LayerChannelData {
    std::int16_t id = 0;       // 0.. colour, -1 transparency, -2 user mask, -3 real user mask
    std::uint64_t offset = 0;  // of its compression field in the file
    std::uint64_t length = 0;  // with the compression field
};

struct LayerMaskInfo {
    bool present = false;
    LayerRect rect;
    std::uint8_t defaultColour = 0;  // 0 or 255, outside the rectangle
    bool disabled = false;
    bool invert = false;
    bool fromRender = false;      // rendered from other data (a vector mask)
    std::int16_t channelId = -2;  // the channel holding its pixels
};

// The section divider types of a group.
enum LayerSectionType : std::uint32_t {
    kPlainLayer = 0,
    kOpenFolder = 1,
    kClosedFolder = 2,
    kGroupEnd = 3,  // the hidden record that ends a group (first in the file's order)
};

struct LayerRecordInfo {
    LayerRect rect;
    std::vector<LayerChannelData> channels;
    std::uint32_t blendMode = 0;  // the four-character key, big-endian
    std::uint8_t opacity = 255;
    std::uint8_t fillOpacity = 255;
    bool clipped = false;
    bool hidden = false;
    LayerMaskInfo mask;        // the pixel mask (-3 where a vector mask's rendering is -2)
    LayerMaskInfo vectorMask;  // the rendering of a vector mask in channel -2, when there is one
    // The masks' densities: how much of what they hide they hide (255: all).
    std::uint8_t userMaskDensity = 255;
    std::uint8_t vectorMaskDensity = 255;
    bool fillLayer = false;  // a solid colour, gradient or pattern fill (a shape's pixels)
    // A solid colour fill's block ('SoCo': version, descriptor), where it lies.
    std::uint64_t solidFillOffset = 0;
    std::uint64_t solidFillLength = 0;
    // A gradient or pattern fill's block ('GdFl', 'PtFl': version, descriptor).
    std::uint32_t paintFillKey = 0;
    std::uint64_t paintFillOffset = 0;
    std::uint64_t paintFillLength = 0;
    // A vector mask's path ('vmsk' or 'vsms': version, flags, path records).
    std::uint64_t vectorPathOffset = 0;
    std::uint64_t vectorPathLength = 0;
    // An artboard's block ('artb', 'artd' or 'abdd': version, descriptor) on
    // its group's folder record.
    std::uint64_t artboardOffset = 0;
    std::uint64_t artboardLength = 0;
    // An adjustment layer's block (key 0: none), and a brightness/contrast
    // layer's descriptor ('CgEd'), where their data lies in the file.
    std::uint32_t adjustmentKey = 0;
    std::uint64_t adjustmentOffset = 0;
    std::uint64_t adjustmentLength = 0;
    std::uint64_t descriptorOffset = 0;
    std::uint64_t descriptorLength = 0;
    // The effects block ('lmfx' where there is one, else 'lfx2'), where its
    // data lies in the file (length 0: none).
    std::uint64_t effectsOffset = 0;
    std::uint64_t effectsLength = 0;
    bool multiEffects = false;
    // The legacy effects block ('lrFX'), drawn where there is no other.
    std::uint64_t legacyEffectsOffset = 0;
    std::uint64_t legacyEffectsLength = 0;
    // 'infx': the interior effects (overlays) blend with the layer's pixels
    // and fade with its fill opacity, rather than over them on their own.
    bool interiorEffectsAsGroup = false;
    // 'knko': the layer knocks out the layers below it in its group, down
    // to what its group started from (0: it does not).
    std::uint8_t knockout = 0;
    std::uint32_t sectionType = kPlainLayer;
    std::uint32_t sectionBlendMode = 0;  // a group's mode from its divider (0: none given)

    // The channel of this id, or null.
    const LayerChannelData* Channel(std::int16_t id) const;
};

// Holds its records' bookkeeping charged to the memory budget until it goes.
struct LayerSectionInfo {
    LayerSectionInfo() = default;
    ~LayerSectionInfo();
    LayerSectionInfo(const LayerSectionInfo&) = delete;
    LayerSectionInfo& operator=(const LayerSectionInfo&) = delete;
    // Charges `bytes` more (std::bad_alloc past the budget).
    void Charge(std::int64_t bytes);

    std::vector<LayerRecordInfo> layers;  // bottom-most first
    // The patterns' blocks ('Patt', 'Pat2', 'Pat3') after the global layer
    // mask info, where their data lies (a few at most).
    struct Block {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::vector<Block> patternBlocks;

   private:
    std::int64_t m_charged = 0;
};

// Four characters as a big-endian number, as the file stores keys.
constexpr std::uint32_t FourCharKey(const char (&key)[5])
{
    return std::uint32_t(std::uint8_t(key[0])) << 24 | std::uint32_t(std::uint8_t(key[1])) << 16 |
           std::uint32_t(std::uint8_t(key[2])) << 8 | std::uint32_t(std::uint8_t(key[3]));
}

// Reads the section whose 4-byte length field is at `offset`: the layer
// info in its place or, when that is empty, from an Lr16 or Lr32 block
// after the global mask info. Every record is checked to lie inside its
// section, and every channel's data inside the layer info. The records'
// bookkeeping is charged to the memory budget (std::bad_alloc when it does
// not fit, which the caller turns into kMemory).
LayerProblem ReadLayerSection(const CLayerBytes& file, std::uint64_t offset, LayerSectionInfo& section);
