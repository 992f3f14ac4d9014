/*
 * Turns the flat list of layer records into a tree in one pass, with a stack of open groups. A
 * group end record opens a group and a later folder record closes it, as the records run
 * bottom-most first. Nodes keep indices into `section.layers`, so a tree is read together with the
 * section it was built from.
 */
#include "psd/layers/layer_tree.h"

LayerProblem BuildLayerTree(const LayerSectionInfo& section, LayerNode& document)
{
    document = LayerNode{};
    document.group = true;
    // The open groups, innermost last; the document is the first.
    std::vector<LayerNode> open;
    open.push_back(std::move(document));
    for (int index = 0; index < static_cast<int>(section.layers.size()); ++index) {
        const LayerRecordInfo& layer = section.layers[static_cast<std::size_t>(index)];
        if (layer.sectionType == kGroupEnd) {
            // `open` counts the document too: 32 nested groups pass, a 33rd is refused, and
            // `document`, already moved from, is left without children.
            if (static_cast<int>(open.size()) > kMaxGroupDepth) {
                return LayerProblem::kNesting;
            }
            open.emplace_back();
            open.back().group = true;
        } else if (layer.sectionType == kOpenFolder || layer.sectionType == kClosedFolder) {
            LayerNode group;
            // The document has to stay on the stack, as `open.back()` below takes the finished
            // group.
            if (open.size() > 1) {
                group = std::move(open.back());
                open.pop_back();
            }
            group.group = true;
            group.record = index;
            open.back().children.push_back(std::move(group));
        } else {
            LayerNode node;
            node.record = index;
            open.back().children.push_back(std::move(node));
        }
    }
    // Groups left open end with the document: their layers join the group around them.
    while (open.size() > 1) {
        // Innermost first, so the layers land after those the outer group already holds and keep
        // their order.
        LayerNode unclosed = std::move(open.back());
        open.pop_back();
        for (LayerNode& child : unclosed.children) {
            open.back().children.push_back(std::move(child));
        }
    }
    document = std::move(open.front());
    return LayerProblem::kNone;
}

int IsolatedGroupDepth(const LayerNode& node, const LayerSectionInfo& section)
{
    int deepest = 0;
    for (const LayerNode& child : node.children) {
        if (child.group) {
            deepest = std::max(deepest, 1 + IsolatedGroupDepth(child, section));
        }
    }
    return deepest;
}
