/*
 * Composes a tree of prepared layers into float planes, one horizontal band of rows at a time,
 * with colour premultiplied and alpha in the plane after the last colour. ComposeChildren walks a
 * node's children from index 0 upward and sends each to a plain draw, to ComposeGroup or to
 * ComposeClippingGroup, which may recurse. Work that must be isolated is built one level in, at
 * level + 1, then merged back into its own level by BlendLevel or ComposeClippedOntoCopy. Planes,
 * row slots and clip coverage live in the shared WorkerBuffers, so a level's contents last only
 * until the next step reuses them. A false result stops the walk and is passed up, leaving the
 * band partly drawn.
 */
#include "psd/layers/layer_composer.h"

#include <algorithm>
#include <cstdint>

#include "psd/layers/blend_modes.h"

namespace composing {

// A pixel layer is drawn here with its own mode and opacity and no separate coverage plane;
// ComposeClippedOnto calls DrawLayer directly because it replaces all three for the base.
bool CComposer::DrawOrAdjust(WorkerBuffers& worker, const PreparedLayer& layer, int level, int y0,
                             int rows) const
{
    return layer.isAdjustment
               ? Adjust(worker, layer, level, y0, rows)
               : DrawLayer(worker, layer, level, y0, rows, layer.mode, layer.opacity, nullptr);
}

// Merges the area of level inner into level. The share of each pixel that lands is coverage times
// opacity times mask, where coverage comes from coveragePlane or, when that is null, from the
// alpha of inner. A null maskLayer counts as a mask of 1. An area that misses the band is a
// success with nothing drawn.
bool CComposer::BlendLevel(WorkerBuffers& worker, int inner, int level, int y0, int rows,
                           const LayerRect& area, BlendMode mode, float opacity, const float* coveragePlane,
                           const PreparedLayer* maskLayer) const
{
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    const int xa = area.left;
    const int xb = area.right;
    if (ya >= yb || xa >= xb) {
        return true;
    }
    if (maskLayer != nullptr && !DecodeMask(worker, *maskLayer, ya, yb)) {
        return false;
    }
    const int width = xb - xa;
    // Both factors are widened before multiplying, so a large area cannot overflow int.
    worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(width) *
                   BlendWorkPerPixel(mode);
    const int planes = m_rules.planes;
    float* source[kMaxPlanes];
    // Row slots 0 to planes - 1 hold the source colours, slot planes the coverage and slot planes
    // + 1 the mask. FillBaseCoverage uses the same mask slot and OverlayClippingGroup the same
    // colour slots, so nothing in them may be expected to survive a call to another method.
    for (int k = 0; k < planes; ++k) {
        source[k] = RowSlot(worker, k);
    }
    float* coverage = RowSlot(worker, planes);
    float* maskRow = RowSlot(worker, planes + 1);
    for (int y = ya; y < yb; ++y) {
        // Planes begin at row y0 of the band, not at row 0 of the image, so the offset is relative
        // to the band vertically and absolute horizontally. With y0 = 64, y = 66 and xa = 10 it is
        // 2 * m_width + 10.
        const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
        if (maskLayer != nullptr) {
            MaskRow(worker, *maskLayer, ya, y, xa, xb, maskRow);
        }
        const float* innerAlpha = Plane(worker, inner, planes) + bandAt;
        const float* covered = coveragePlane != nullptr ? coveragePlane + bandAt : innerAlpha;
        if (mode == BlendMode::kPassThrough) {
            // The group's layers drawn straight onto what lies below,
            // then faded back toward it by the group's opacity and mask.
            for (int i = 0; i < width; ++i) {
                const float keep = opacity * (maskLayer != nullptr ? maskRow[i] : 1.0f);
                // Alpha is included in this loop, because the planes are premultiplied and colour
                // and alpha must move by the same share. With outer 0.2, composed 0.8 and keep 0.5
                // the result is 0.5. This works only if inner began as a copy of level, as
                // ComposeGroup arranges; pixels the group left alone then have no difference to
                // add.
                for (int k = 0; k <= planes; ++k) {
                    float* outer = Plane(worker, level, k) + bandAt;
                    const float* composed = Plane(worker, inner, k) + bandAt;
                    outer[i] += (composed[i] - outer[i]) * keep;
                }
            }
            continue;
        }
        for (int i = 0; i < width; ++i) {
            const float a = innerAlpha[i];
            // Premultiplied colour is divided by alpha to get the straight colour BlendRow is
            // given: 0.3 at alpha 0.6 becomes 0.5. Zero alpha yields colour 0 instead of a
            // division by zero, and the min below stops rounding from pushing a value above 1.
            const float straight = a > 0.0f ? 1.0f / a : 0.0f;
            for (int k = 0; k < planes; ++k) {
                source[k][i] = std::min(1.0f, Plane(worker, inner, k)[bandAt + i] * straight);
            }
            // In a clipping group covered is the base's shape while innerAlpha also counts the
            // clipped layers, so the colour comes from everything drawn and the extent from the
            // base alone.
            coverage[i] = covered[i] * opacity * (maskLayer != nullptr ? maskRow[i] : 1.0f);
        }
        // Pass-through rows have already left the loop by the continue above, so only this path
        // records own coverage, and it does so before the level is changed by BlendRow.
        AddOwnCoverage(worker, level, coverage, bandAt, width);
        float* backdrop[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            backdrop[k] = Plane(worker, level, k) + bandAt;
        }
        BlendRow(mode, planes, backdrop, Plane(worker, level, planes) + bandAt, source, coverage, width,
                 xa, y);
    }
    return true;
}

// Overwrites the artboard's rectangle instead of blending, so it has to run before the group's
// children are drawn. Alpha is set to 1, which makes the straight colour and the premultiplied one
// the same value.
void CComposer::DrawArtboardBackground(WorkerBuffers& worker, const PreparedLayer& group, int level, int y0,
                                       int rows) const
{
    if (!group.artboardFilled) {
        return;
    }
    const LayerRect& area = group.artboardRect;
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    worker.work += AreaPixels(area, y0, rows);
    for (int k = 0; k <= m_rules.planes; ++k) {
        const float value = k < m_rules.planes ? group.artboardColour[k] : 1.0f;
        for (int y = ya; y < yb; ++y) {
            float* row = Plane(worker, level, k) + std::int64_t{y - y0} * m_width;
            std::fill(row + area.left, row + area.right, value);
        }
    }
}

// Takes one of three routes. A pass-through group at full opacity without a mask needs no level of
// its own, and its children go straight onto level. Other pass-through groups work on a copy of
// what lies below, and the remaining modes work on transparency; both are then merged by
// BlendLevel.
bool CComposer::ComposeGroup(WorkerBuffers& worker, const LayerNode& node, const PreparedLayer& group,
                             int level, int y0, int rows) const
{
    const bool pass = group.mode == BlendMode::kPassThrough;
    if (pass && group.opacity >= 1.0f && !group.hasMask) {
        DrawArtboardBackground(worker, group, level, y0, rows);
        return ComposeChildren(worker, node, level, y0, rows);
    }
    if (!Touches(group.area, y0, rows)) {
        return true;
    }
    const int inner = level + 1;
    // The starting content must match the branch BlendLevel will take: its pass-through branch
    // measures the change from the backdrop, while the others need the group alone with its own
    // alpha.
    if (pass) {
        CopyArea(worker, level, inner, group.area, y0, rows);
    } else {
        ClearArea(worker, inner, group.area, y0, rows);
    }
    DrawArtboardBackground(worker, group, inner, y0, rows);
    return ComposeChildren(worker, node, inner, y0, rows) &&
           BlendLevel(worker, inner, level, y0, rows, group.area, group.mode, group.opacity, nullptr,
                      group.hasMask ? &group : nullptr);
}

// Composes the run of children from base up to but not including end, where base is the layer the
// rest are clipped to. The kind of base picks the method, since a pass-through group or an
// adjustment has no isolated pixels that could be blended as one unit.
bool CComposer::ComposeClippingGroup(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                     std::size_t end, int level, int y0, int rows) const
{
    const LayerNode& baseNode = node.children[base];
    const PreparedLayer& baseLayer = m_prepared[baseNode.record];
    const LayerRect& area = baseLayer.area;
    // A base with shadows, glows or strokes draws them around the group.
    const bool shaped = !baseNode.group && baseLayer.shaped != nullptr && baseLayer.shaped->built;
    // This test comes before the Touches check because effects can reach rows that the base's own
    // area does not. The && chain also fixes the order: first effects, then the group, then the
    // remaining effects on top.
    if (shaped) {
        return DrawBaseEffects(worker, baseLayer, level, y0, rows, false) &&
               (!Touches(area, y0, rows) || ComposeClippedOnto(worker, node, base, end, level, y0, rows)) &&
               DrawBaseEffects(worker, baseLayer, level, y0, rows, true);
    }
    if (!Touches(area, y0, rows)) {
        return true;  // the clipped layers draw only where the base does
    }
    if (baseNode.group && baseLayer.mode == BlendMode::kPassThrough) {
        return ComposeOntoPassThroughBase(worker, node, base, end, level, y0, rows);
    }
    if (!baseNode.group && baseLayer.isAdjustment) {
        return ComposeOntoAdjustmentBase(worker, node, base, end, level, y0, rows);
    }
    return ComposeClippedOnto(worker, node, base, end, level, y0, rows);
}

// Builds base and clipped layers together on a transparent inner level, then blends the result
// into level as one layer with the base's mode. The base's shape is kept in the clip plane of
// level, not of inner, because clipping groups nested in a group base write the clip plane of
// inner.
bool CComposer::ComposeClippedOnto(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                   std::size_t end, int level, int y0, int rows) const
{
    const int inner = level + 1;
    const LayerNode& baseNode = node.children[base];
    const PreparedLayer& baseLayer = m_prepared[baseNode.record];
    const LayerRect& area = baseLayer.area;
    float* coverage = ClipPlane(worker, level);
    ClearArea(worker, inner, area, y0, rows);
    // A base whose fill opacity is below full draws its pixels at that
    // fill, and the clipped layers over them at their own opacity; the
    // group fades by the base's opacity alone (Photoshop's composites
    // show clipped layers at full strength over a base of fill 11%).
    const bool overlayOnTop = OverlaysClippedLayers(node, base, end);
    const bool overlaid =
        !baseNode.group && !overlayOnTop && baseLayer.hasOverlay && !baseLayer.overlayInterior;
    // The opacity is split in two so that clipped layers are not faded by the fill. With opacity
    // 0.4 and baseOpacity 0.8 the base is drawn at 0.5 and the whole group is later blended at
    // 0.8, which gives the base 0.4 again.
    const bool filled = !baseNode.group && !overlaid && baseLayer.opacity < baseLayer.baseOpacity;
    if (baseNode.group) {
        if (!ComposeChildren(worker, baseNode, inner, y0, rows)) {
            return false;
        }
        // The alpha is saved before any clipped layer is drawn, since those layers may raise it
        // outside the group's own shape.
        CopyPlaneArea(Plane(worker, inner, m_rules.planes), coverage, area, y0, rows);
    } else if (!DrawLayer(worker, baseLayer, inner, y0, rows, BlendMode::kNormal,
                          filled ? baseLayer.opacity / baseLayer.baseOpacity : 1.0f, coverage,
                          !overlayOnTop)) {
        return false;
    }
    // A base with a colour overlay: its fill opacity and overlay are in
    // what it drew, and its coverage is that, faded by its opacity alone.
    if (overlaid) {
        CopyPlaneArea(Plane(worker, inner, m_rules.planes), coverage, area, y0, rows);
    }
    for (std::size_t i = base + 1; i < end; ++i) {
        const int record = node.children[i].record;
        const PreparedLayer& clipped = m_prepared[record];
        if (!m_section.layers[static_cast<std::size_t>(record)].hidden &&
            !DrawOrAdjust(worker, clipped, inner, y0, rows)) {
            return false;
        }
    }
    if (overlayOnTop) {
        OverlayClippingGroup(worker, baseLayer, inner, y0, rows);
    }
    if (filled) {
        // What the base and its clipped layers drew, within the base's shape.
        worker.work += AreaPixels(area, y0, rows);
        const float* alpha = Plane(worker, inner, m_rules.planes);
        for (int y = std::max(y0, area.top); y < std::min(y0 + rows, area.bottom); ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + area.left;
            for (int i = 0; i < area.right - area.left; ++i) {
                // Where clipped layers are opaque, alpha is 1 and the full shape counts. Where the
                // base stands alone at fill 0.5, a shape of 1 drops to 0.5, so its reduced fill
                // still shows.
                coverage[bandAt + i] = std::min(coverage[bandAt + i], alpha[bandAt + i]);
            }
        }
    }
    // The inner level started out clear, so BlendLevel's pass-through branch would fade the
    // backdrop toward transparency here; normal blending takes its place.
    const BlendMode mode =
        baseLayer.mode == BlendMode::kPassThrough ? BlendMode::kNormal : baseLayer.mode;
    const bool groupMask = baseNode.group && baseLayer.hasMask;
    return BlendLevel(worker, inner, level, y0, rows, area, mode,
                      overlaid || filled ? baseLayer.baseOpacity : baseLayer.opacity, coverage,
                      groupMask ? &baseLayer : nullptr);
}

// True only if the base's overlay has to cover the clipped layers and at least one of them is
// visible. With all of them hidden the base keeps its overlay in the ordinary DrawLayer call.
bool CComposer::OverlaysClippedLayers(const LayerNode& node, std::size_t base, std::size_t end) const
{
    const LayerNode& baseNode = node.children[base];
    const PreparedLayer& layer = m_prepared[baseNode.record];
    if (baseNode.group || !layer.hasOverlay || !layer.overlayOverClipped || layer.fill < 1.0f) {
        return false;
    }
    for (std::size_t i = base + 1; i < end; ++i) {
        if (!m_section.layers[static_cast<std::size_t>(node.children[i].record)].hidden) {
            return true;
        }
    }
    return false;
}

// Repaints the colours of the finished group while leaving its alpha alone. Each row is divided by
// alpha, given to OverlayInterior as straight colour and multiplied back: 0.3 at alpha 0.6 is
// passed as 0.5, and if it returns as 0.9 then 0.54 is stored. It must run before BlendLevel takes
// the level.
void CComposer::OverlayClippingGroup(WorkerBuffers& worker, const PreparedLayer& base, int level, int y0,
                                     int rows) const
{
    const LayerRect& area = base.area;
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    const int xa = area.left;
    const int width = area.right - area.left;
    if (ya >= yb || width <= 0) {
        return;
    }
    const int planes = m_rules.planes;
    worker.work += static_cast<std::uint64_t>(yb - ya) * static_cast<std::uint64_t>(width) *
                   (OverlayWork(base) + PaintWork(base) + RoundingWork(m_rules.sampleBytes));
    float* straight[kMaxPlanes];
    for (int k = 0; k < planes; ++k) {
        straight[k] = RowSlot(worker, k);
    }
    for (int y = ya; y < yb; ++y) {
        const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
        const float* alpha = Plane(worker, level, planes) + bandAt;
        for (int k = 0; k < planes; ++k) {
            const float* plane = Plane(worker, level, k) + bandAt;
            for (int i = 0; i < width; ++i) {
                straight[k][i] = alpha[i] > 0.0f ? std::min(1.0f, plane[i] / alpha[i]) : 0.0f;
            }
        }
        OverlayInterior(worker, base, straight, width, xa, y);
        float* rowPlanes[kMaxPlanes];
        for (int k = 0; k < planes; ++k) {
            rowPlanes[k] = Plane(worker, level, k) + bandAt;
            for (int i = 0; i < width; ++i) {
                rowPlanes[k][i] = straight[k][i] * alpha[i];
            }
        }
        RoundToWholeLevels(rowPlanes, alpha, width);
    }
}

// Handles a pass-through group as base. Its layers first reach the backdrop directly, then a
// second pass on transparency yields the alpha that limits the clipped layers.
bool CComposer::ComposeOntoPassThroughBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                           std::size_t end, int level, int y0, int rows) const
{
    const int inner = level + 1;
    const int planes = m_rules.planes;
    const LayerNode& baseNode = node.children[base];
    const PreparedLayer& group = m_prepared[baseNode.record];
    const LayerRect& area = group.area;
    // The group's layers are composed twice (their ZIP streams give the
    // same rows again, see CLayerChannel::RepeatRows): onto what lies
    // below, and on transparency for the group's coverage.
    const bool tracking = worker.ownCoverage == nullptr;
    if (tracking && Touches(area, y0, rows)) {
        // ComposeGroup draws the layers at this level, or on a copy of it
        // one level in when the group has an opacity or a mask.
        worker.ownLevel = group.opacity >= 1.0f && !group.hasMask ? level : inner;
        // The plane is not taken at level, because clipping groups among the group's children may
        // write the clip plane of level during ComposeGroup.
        worker.ownCoverage = ClipPlane(worker, m_depth + 1);
        for (int y = std::max(y0, area.top); y < std::min(y0 + rows, area.bottom); ++y) {
            float* own = worker.ownCoverage + std::int64_t{y - y0} * m_width + area.left;
            std::fill(own, own + (area.right - area.left), 0.0f);
        }
    }
    const bool composed = ComposeGroup(worker, baseNode, group, level, y0, rows);
    // Tracking is switched off before the result is tested, so that a failure leaves no stale
    // pointer, and before the second pass, which would otherwise be counted too.
    if (tracking) {
        worker.ownCoverage = nullptr;
        worker.ownLevel = -1;
    }
    if (!composed) {
        return false;
    }
    // ComposeGroup may have used inner as its working copy, so it is cleared before the second
    // pass. FillBaseCoverage must then read the alpha of inner before ComposeClippedOntoCopy
    // overwrites that level.
    ClearArea(worker, inner, area, y0, rows);
    if (!ComposeChildren(worker, baseNode, inner, y0, rows) ||
        !FillBaseCoverage(worker, group, group.opacity, Plane(worker, inner, planes), level, y0, rows)) {
        return false;
    }
    return ComposeClippedOntoCopy(worker, node, base, end, level, inner, area, y0, rows);
}

// The adjustment changes level first, so the clipped layers are drawn over the adjusted picture.
// Having no alpha of its own, the base passes null and its coverage becomes baseOpacity times
// mask.
bool CComposer::ComposeOntoAdjustmentBase(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                          std::size_t end, int level, int y0, int rows) const
{
    const int inner = level + 1;
    const PreparedLayer& adjustment = m_prepared[node.children[base].record];
    if (!Adjust(worker, adjustment, level, y0, rows) ||
        !FillBaseCoverage(worker, adjustment, adjustment.baseOpacity, nullptr, level, y0, rows)) {
        return false;
    }
    return ComposeClippedOntoCopy(worker, node, base, end, level, inner, adjustment.area, y0, rows);
}

bool CComposer::FillBaseCoverage(WorkerBuffers& worker, const PreparedLayer& base, float opacity,
                                 const float* alpha, int level, int y0, int rows) const
{
    const LayerRect& area = base.area;
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    const int xa = area.left;
    const int xb = area.right;
    if (base.hasMask && !DecodeMask(worker, base, ya, yb)) {
        return false;
    }
    float* coverage = ClipPlane(worker, level);
    float* maskRow = RowSlot(worker, m_rules.planes + 1);
    for (int y = ya; y < yb; ++y) {
        const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
        if (base.hasMask) {
            MaskRow(worker, base, ya, y, xa, xb, maskRow);
        }
        for (int i = 0; i < xb - xa; ++i) {
            const float composed = alpha != nullptr ? alpha[bandAt + i] : 1.0f;
            coverage[bandAt + i] = composed * opacity * (base.hasMask ? maskRow[i] : 1.0f);
        }
    }
    return true;
}

// Draws the visible clipped layers on a copy of level and moves level toward that copy by the
// base's coverage. FillBaseCoverage must have filled the clip plane first. The old contents of
// inner are lost.
bool CComposer::ComposeClippedOntoCopy(WorkerBuffers& worker, const LayerNode& node, std::size_t base,
                                       std::size_t end, int level, int inner, const LayerRect& area, int y0,
                                       int rows) const
{
    if (!Touches(area, y0, rows)) {
        return true;
    }
    const int planes = m_rules.planes;
    const int ya = std::max(y0, area.top);
    const int yb = std::min(y0 + rows, area.bottom);
    const int xa = area.left;
    const int xb = area.right;
    const float* coverage = ClipPlane(worker, level);
    CopyArea(worker, level, inner, area, y0, rows);
    for (std::size_t i = base + 1; i < end; ++i) {
        const int record = node.children[i].record;
        const PreparedLayer& clipped = m_prepared[record];
        if (!m_section.layers[static_cast<std::size_t>(record)].hidden &&
            !DrawOrAdjust(worker, clipped, inner, y0, rows)) {
            return false;
        }
    }
    // Outside the area the coverage is 0: what lies below stays.
    worker.work += AreaPixels(area, y0, rows);
    for (int k = 0; k <= planes; ++k) {
        for (int y = ya; y < yb; ++y) {
            const std::int64_t bandAt = std::int64_t{y - y0} * m_width + xa;
            float* outer = Plane(worker, level, k) + bandAt;
            const float* composed = Plane(worker, inner, k) + bandAt;
            const float* covered = coverage + bandAt;
            for (int i = 0; i < xb - xa; ++i) {
                // Coverage 0 keeps the old value and 1 takes the new one; 0.2 moving toward 0.6 at
                // coverage 0.5 gives 0.4. Colour and alpha move together, so the planes stay
                // premultiplied.
                outer[i] += (composed[i] - outer[i]) * covered[i];
            }
        }
    }
    return true;
}

// Only the call for which KeepKnockoutBase returned true resets knockoutLevel, so a nested group
// without a base of its own leaves the enclosing setting in place. The reset also happens when a
// child fails.
bool CComposer::ComposeChildren(WorkerBuffers& worker, const LayerNode& node, int level, int y0,
                                int rows) const
{
    const bool knocking = KeepKnockoutBase(worker, node, level, y0, rows);
    const bool composed = ComposeEachChild(worker, node, level, y0, rows);
    if (knocking) {
        worker.knockoutLevel = -1;
    }
    return composed;
}

bool CComposer::ComposeEachChild(WorkerBuffers& worker, const LayerNode& node, int level, int y0,
                                 int rows) const
{
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count;) {
        const LayerNode& child = node.children[i];
        const LayerRecordInfo& record = m_section.layers[static_cast<std::size_t>(child.record)];
        const PreparedLayer& layer = m_prepared[child.record];
        const std::size_t base = i;
        // The run covers base and the layers clipped to it. With a base at 0 and clipped layers at
        // 1 and 2, end is 3 and the walk goes on from there; end must lie beyond base or the loop
        // would not advance.
        const std::size_t end = ClippingRunEnd(node, m_section, base);
        i = end;
        worker.work += kVisitWork * (end - base);
        if (record.hidden) {
            continue;  // and the layers clipped to it with it
        }
        bool done = true;
        // A run longer than one is tested before child.group, because a group can itself be the
        // base of clipped layers and then needs the clipping route.
        if (end > base + 1) {
            done = ComposeClippingGroup(worker, node, base, end, level, y0, rows);
        } else if (child.group) {
            done = ComposeGroup(worker, child, layer, level, y0, rows);
        } else {
            done = DrawOrAdjust(worker, layer, level, y0, rows);
        }
        if (!done) {
            return false;
        }
    }
    return true;
}

}  // namespace composing
