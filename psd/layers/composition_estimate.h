// The work a composition of the layers would take (in the units of
// composition_work.h), counted before it starts from the prepared layers,
// as the composer counts it. Private to the files that compose layers.
#pragma once

#include "psd/layers/layer_records.h"
#include "psd/layers/layer_tree.h"
#include "psd/layers/prepared_layer.h"
#include "psd/psd_records.h"

namespace composing {

// The bands are counted as on the most threads, so that the answer is the
// same on any.
double EstimatedWork(const LayerNode& tree, const LayerSectionInfo& section, const PreparedLayer* prepared,
                     const PsdHeaderFields& header, int bandsOnOneThread);

}  // namespace composing
