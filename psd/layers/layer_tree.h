// The layer records as the tree that composing walks: groups (from their
// section divider records) holding their layers, bottom-most first.
#pragma once

#include <vector>

#include "psd/layers/layer_records.h"
#include "psd/load_status.h"

// Deeper nesting than this is refused; Photoshop itself nests ten deep.
constexpr int kMaxGroupDepth = 32;

struct LayerNode {
    int record = -1;  // the layer's record, or the group's folder record; -1 for the document
    bool group = false;
    std::vector<LayerNode> children;  // a group's layers, bottom-most first
};

// The document as a group of the top-level layers. A group end without its
// folder record closes at the top of the document; a folder record without
// a group end holds no layers.
LayerProblem BuildLayerTree(const LayerSectionInfo& section, LayerNode& document);

// How deep the groups of the tree nest that are composed on their own (not
// passed through): the extra buffers composing needs.
int IsolatedGroupDepth(const LayerNode& node, const LayerSectionInfo& section);
