// The bounds of what a layer's pixels show: the rows and columns of its
// transparency channel with pixels of at least half coverage. Photoshop
// lays the effects that fit a layer's shape (a gradient overlay aligned
// with the layer) over these, not over the layer's rectangle: an
// anti-aliased blob's perceptual gradient comes within 1 level with these
// bounds, 4 levels off with the bounds of any coverage.
#pragma once

#include <cstdint>

#include "psd/layers/layer_bytes.h"
#include "psd/layers/layer_records.h"

// The bounds inside `window` (the layer's own rectangle, or a part of it)
// of the layer's pixels of at least half coverage: its rectangle there
// where it has no transparency channel, an empty rectangle where nothing
// shows. False where the channel does not
// decode or `maxPixels` (the work the caller can spend) is fewer than the
// pixels to read. `pixels` receives what was read, in pixels, and
// `inflated` the bytes a ZIP channel inflated.
bool ContentBounds(const CLayerBytes& file, const LayerRecordInfo& record, int sampleBytes,
                   const LayerRect& window, std::uint64_t maxPixels, LayerSectionInfo& section, LayerRect& bounds,
                   std::uint64_t& pixels, std::uint64_t& inflated);
