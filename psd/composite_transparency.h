// The composite image's transparency, for a front end that asks for it:
// which extra channel holds it (if any), read at its place in the file into
// a plane of 8-bit alpha, and whether the colour channels were matted with
// white (Photoshop's composite is flattened over white; other writers store
// their colours as they are).
//
// Which channel: the first extra channel, when the file says it is the
// merged transparency (a negative layer count, a merged-transparency block
// after the global layer mask info, or an alpha identifier of 0), and when
// the file says nothing of it at all (no alpha identifiers and no channel
// display info), as other writers' transparent files carry no such signs. An
// alpha identifier above 0 names a saved selection and a display kind of
// spot colour a spot channel: neither is transparency.
#pragma once

#include <cstdint>

#include "platform/os/positional_read.h"
#include "psd/alpha_plane.h"
#include "psd/header_probe.h"

enum class TransparencySign {
    kNone,                // no transparency channel
    kNegativeLayerCount,  // the layer info's count is negative
    kMergedBlock,         // an Mtrn, Mt16 or Mt32 block
    kAlphaIdentifier,     // resource 1053 gives the channel the id 0
    kUnmarked,            // an extra channel the file says nothing of
    kComposedLayers,      // the picture was composed from the layers
};

// Where the sections of one file lie, offsets from the file's start.
struct SectionOffsets {
    std::uint64_t resources = 0;  // the resource section's length field
    std::uint64_t layers = 0;     // the layer and mask section's length field
    std::uint64_t imageData = 0;  // the image data's compression field
};

struct CompositeTransparency {
    TransparencySign sign = TransparencySign::kNone;
    int channel = -1;             // the file's channel index, -1 without one
    bool matted = false;          // the colours were flattened over white
    bool anyTransparent = false;  // some alpha below full
    std::int32_t width = 0;
    std::int32_t height = 0;
    CAlphaPlane alpha;  // rows top first, one byte a pixel

    bool Present() const { return !alpha.empty(); }
};

// The colour channels a mode's composite holds before its extra channels;
// 0 for modes whose channels are all colour (multichannel) or that have no
// transparency (bitmap).
int ColourChannelsOf(const PsdHeaderFields& header);

// Which channel holds the transparency and why, from the resources and the
// layer section; no data is read past them.
TransparencySign FindTransparencyChannel(const CPositionalFile& file, const PsdHeaderFields& header,
                                         const SectionOffsets& sections, int& channel);

// The transparency plane of the composite: false (and `result` without a
// plane) when the file has none or its data cannot be read whole. The
// matte is not judged here (see JudgeMatte).
// The plane's rows are decoded on up to `threads` threads.
bool ReadCompositeTransparency(const CPositionalFile& file, const PsdHeaderFields& header,
                               const SectionOffsets& sections, CompositeTransparency& result,
                               int threads = 1);

// Whether 24-bit pixels (blue, green, red rows bottom first, `stride` apart)
// were matted with white under `alpha`: every channel of every pixel at or
// above (255 - alpha), within a few levels of rounding.
bool JudgeMatte(const std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                int threads = 1);

// Takes the white matte out of the pixels: colour = (stored - (255 - a)) x
// 255 / a, rounded and clamped; 0 where a is 0.
void RemoveWhiteMatte(std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                      int threads = 1);
