// Each layer's record made ready to draw before the bands: its blend mode
// and opacities, the blocks it is drawn from (adjustment, effects, fills,
// artboard), the areas it draws on, and its channels prepared for reading.
// Private to the files that compose layers.
#pragma once

#include <cstdint>

#include "psd/layers/layer_bytes.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"
#include "psd/layers/prepared_layer.h"
#include "psd/load_status.h"
#include "psd/psd_records.h"

namespace composing {

// How the document's colour mode is composed; false for a mode or depth
// that is not.
bool RulesOf(const PsdHeaderFields& header, const ColourTableBlock& colourData, ModeRules& rules);

// Prepares every layer of `section` (`prepared`, one for each record) as
// `tree` nests them, lit from `globalAngle`. `work` receives what preparing
// took (the layers' pixels scanned for their bounds), which stays within
// `workBound`.
LayerProblem Prepare(const CLayerBytes& file, const PsdHeaderFields& header, const ModeRules& rules,
                     std::int32_t globalAngle, LayerSectionInfo& section, const LayerNode& tree,
                     PreparedLayer* prepared, std::uint64_t workBound, std::uint64_t& work);

}  // namespace composing
