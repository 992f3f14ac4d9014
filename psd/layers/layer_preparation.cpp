#include "psd/layers/layer_preparation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/layers/action_descriptor.h"
#include "psd/layers/adjustment_layers.h"
#include "psd/layers/artboards.h"
#include "psd/layers/blend_modes.h"
#include "psd/layers/content_bounds.h"
#include "psd/layers/effect_planes.h"
#include "psd/layers/fill_paints.h"
#include "psd/layers/gradient_fill.h"
#include "psd/layers/layer_channels.h"
#include "psd/layers/layer_effects.h"
#include "psd/layers/pattern_fill.h"
#include "psd/layers/vector_path.h"

namespace composing {

bool RulesOf(const PsdHeaderFields& header, const ColourTableBlock& colourData, ModeRules& rules)
{
    if (header.depth != 8 && header.depth != 16) {
        return false;
    }
    rules.sampleBytes = header.depth / 8;
    rules.planes = PlanesDrawn(header);
    switch (header.colourMode) {
        case kRgb:
        case kGreyscale:
        case kDuotone:
        case kCmyk:
        case kMultichannel:
            break;
        case kLab:
            rules.normalOnly = true;
            // Lab's white: full lightness, a and b at their zero.
            rules.white[1] = rules.white[2] = header.depth == 8 ? 128.0f / 255.0f : 32768.0f / 65535.0f;
            break;
        case kIndexed: {
            if (header.depth != 8 || colourData.length != 768) {
                return false;
            }
            rules.normalOnly = true;
            rules.indexed = true;
            // Where no layer covers the picture, the table's whitest colour.
            int whitest = 0;
            int best = -1;
            for (int index = 0; index < 256; ++index) {
                const int sum =
                    colourData.At(index) + colourData.At(256 + index) + colourData.At(512 + index);
                if (sum > best) {
                    best = sum;
                    whitest = index;
                }
            }
            rules.white[0] = static_cast<float>(whitest) / 255.0f;
            break;
        }
        default:
            return false;
    }
    return header.channels >= (header.colourMode == kCmyk ? 4 : rules.planes);
}

namespace {

// Every layer inside `node`, at any depth, is read twice in each band.
void MarkReadTwice(const LayerNode& node, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        prepared[child.record].readTwice = true;
        MarkReadTwice(child, prepared);
    }
}

// What a layer with its effects changes: its area, and what its shadows,
// glows and strokes reach around it inside the canvas.
LayerRect DrawArea(const PreparedLayer& layer, const LayerRect& canvas)
{
    if (layer.shaped == nullptr || Empty(layer.area)) {
        return layer.area;
    }
    return Intersection(Union(layer.area, layer.shaped->Reach(layer.area)), canvas);
}

// What each record of `node`'s layers draws on, as composing walks them
// (a layer with the layers clipped to it, a group, a layer alone): a
// layer's rectangle inside the canvas, a clipped layer's inside its base's
// area as well, a group's the union of its layers'. Returns the union of
// what `node`'s layers change.
LayerRect SettleAreas(const LayerNode& node, const LayerSectionInfo& section, const LayerRect& canvas,
                      PreparedLayer* prepared)
{
    const auto hidden = [&](const LayerNode& child) {
        return section.layers[static_cast<std::size_t>(child.record)].hidden;
    };
    LayerRect changed;
    const std::size_t count = node.children.size();
    for (std::size_t i = 0; i < count;) {
        const LayerNode& child = node.children[i];
        const std::size_t base = i;
        const std::size_t end = ClippingRunEnd(node, section, base);
        i = end;
        PreparedLayer& layer = prepared[child.record];
        if (child.group) {
            layer.area = SettleAreas(child, section, canvas, prepared);
            if (end > base + 1 && layer.mode == BlendMode::kPassThrough) {
                // Composed twice in each band (ComposeOntoPassThroughBase).
                layer.readTwice = true;
                MarkReadTwice(child, prepared);
            }
        }
        if (!child.group && layer.isAdjustment) {
            layer.area = canvas;  // it adjusts whatever lies below it
            // As a clipping base its mask is read twice (ComposeOntoAdjustmentBase).
            layer.readTwice = layer.readTwice || end > base + 1;
        }
        if (hidden(child) || Empty(layer.area)) {
            layer.area = LayerRect{};
        }
        if (layer.shaped != nullptr && !child.group && end > base + 1) {
            if (layer.isAdjustment) {
                layer.shaped.reset();
            } else {
                // Its rows read again for its effects (DrawBaseEffects).
                layer.readTwice = true;
            }
        }
        layer.drawArea = DrawArea(layer, canvas);
        for (std::size_t k = base + 1; k < end; ++k) {
            PreparedLayer& clipped = prepared[node.children[k].record];
            clipped.area = hidden(child) || hidden(node.children[k])
                               ? LayerRect{}
                               : Intersection(clipped.isAdjustment ? canvas : clipped.area, layer.area);
            clipped.drawArea = Intersection(DrawArea(clipped, canvas), layer.area);
        }
        changed = Union(changed, layer.drawArea);
    }
    return changed;
}

// The adjustment an adjustment layer's block holds; where the block does
// not hold together, the layer is drawn as its stored pixels are.
void ReadAdjustmentOf(const CLayerBytes& file, const LayerRecordInfo& record, int planes, float sampleMax,
                      LayerSectionInfo& section, PreparedLayer& layer)
{
    // No adjustment block is near this long; a longer one lies.
    constexpr std::uint64_t kMaxAdjustmentBytes = 64 * 1024;
    if (record.adjustmentLength > kMaxAdjustmentBytes || record.descriptorLength > kMaxAdjustmentBytes) {
        return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(record.adjustmentLength));
    std::vector<std::uint8_t> descriptor(static_cast<std::size_t>(record.descriptorLength));
    if ((!data.empty() && !file.ReadAt(record.adjustmentOffset, data.data(), data.size())) ||
        (!descriptor.empty() &&
         !file.ReadAt(record.descriptorOffset, descriptor.data(), descriptor.size()))) {
        return;
    }
    // Brightness/contrast blocks without a descriptor come from the
    // versions before the current algorithm.
    const bool legacy = descriptor.empty() || DescriptorUsesLegacy(descriptor.data(), descriptor.size());
    section.Charge(static_cast<std::int64_t>(planes) * kAdjustmentTableSize *
                   static_cast<std::int64_t>(sizeof(float)));
    layer.isAdjustment = ReadAdjustment(record.adjustmentKey, data.data(), data.size(), planes, sampleMax,
                                        legacy, layer.adjustment);
}

// The effects of a layer that are drawn, from its effects block (the
// legacy block where it has no other); where the block does not hold
// together the layer is drawn as its stored pixels are. A colour overlay
// covers the layer's shape at its own opacity whatever the layer's fill
// opacity; so do its shadows, glows and strokes, lit from `globalAngle`
// where they follow the document's light.
void ReadEffectsOf(const CLayerBytes& file, const LayerRecordInfo& record, std::int32_t globalAngle,
                   int colourMode, const OverlayBoxFinder& gradientBox, LayerSectionInfo& section,
                   PreparedLayer& layer)
{
    // Effects descriptors take a few kilobytes; a far longer one lies.
    constexpr std::uint64_t kMaxEffectsBytes = 1024 * 1024;
    const bool legacy = record.effectsLength == 0;
    const std::uint64_t length = legacy ? record.legacyEffectsLength : record.effectsLength;
    // The legacy block's colours are read as RGB only.
    if (length == 0 || length > kMaxEffectsBytes || (legacy && colourMode != kRgb)) {
        return;
    }
    // The block, and its tree (at most one item for every 8 bytes).
    CFileSizedCharge charge(static_cast<std::int64_t>(length) *
                            static_cast<std::int64_t>(1 + sizeof(DescriptorItem) / 8));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    LayerEffects effects;
    if (!file.ReadAt(legacy ? record.legacyEffectsOffset : record.effectsOffset, data.data(), data.size()) ||
        !(legacy ? ReadLegacyLayerEffects(data.data(), data.size(), effects)
                 : ReadLayerEffects(data.data(), data.size(), effects, colourMode, &gradientBox))) {
        return;
    }
    for (int i = 0; i < effects.strokeCount; ++i) {
        if (effects.strokes[i].paint != nullptr) {
            section.Charge(static_cast<std::int64_t>(CGradientPaint::kBytes));
        }
    }
    if (effects.overlay.enabled) {
        layer.hasOverlay = true;
        layer.overlayMode = effects.overlay.mode;
        for (int k = 0; k < kMaxPlanes; ++k) {
            layer.overlayColour[k] = effects.overlay.colour[k];
        }
        layer.overlayOpacity = effects.overlay.opacity;
        layer.overlayInterior = record.interiorEffectsAsGroup;
        layer.overlayOverClipped = !record.interiorEffectsAsGroup;
        layer.fill = record.fillOpacity / 255.0f;
    }
    if (effects.AnyShaped()) {
        layer.shaped = std::make_unique<ShapedEffects>();
        layer.shaped->settings = effects;
        layer.shaped->globalAngle = globalAngle;
        layer.shaped->SetOffsets();
        layer.fill = record.fillOpacity / 255.0f;
        // Interior effects blended as a group are not drawn that way here:
        // the overlay keeps to its own rule.
    }
}

// A solid colour fill layer saved without pixels (an empty rectangle): its
// colour from its block, in the document's channels. Where the block does
// not hold together it draws as the nothing it stores.
void ReadSolidFillOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                     PreparedLayer& layer)
{
    constexpr std::uint64_t kMaxSolidFillBytes = 64 * 1024;
    if (record.solidFillLength > kMaxSolidFillBytes) {
        return;
    }
    CFileSizedCharge charge(static_cast<std::int64_t>(record.solidFillLength) *
                            static_cast<std::int64_t>(1 + sizeof(DescriptorItem) / 8));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(record.solidFillLength));
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (file.ReadAt(record.solidFillOffset, data.data(), data.size()) &&
        ReadSolidFill(data.data(), data.size(), header.colourMode, colour)) {
        layer.hasSolid = true;
        std::copy(colour, colour + 4, layer.solidColour);
    }
}

// The bytes of a block read whole: at most `limit` of them, or none.
bool ReadBlock(const CLayerBytes& file, std::uint64_t offset, std::uint64_t length, std::uint64_t limit,
               std::vector<std::uint8_t>& data)
{
    if (length == 0 || length > limit) {
        return false;
    }
    data.resize(static_cast<std::size_t>(length));
    return file.ReadAt(offset, data.data(), data.size());
}

PaintBox CanvasBox(const PsdHeaderFields& header)
{
    return PaintBox{0.0, 0.0, static_cast<double>(header.width), static_cast<double>(header.height)};
}

// The box a gradient or pattern overlay or a gradient stroke is laid over:
// the canvas, or (`aligned`) the bounds of the layer's visible pixels,
// those past the canvas too (a shape reaching 40 rows above the canvas
// fades its overlay over all of its height), found at the cost of reading
// its transparency once more (added to `work`, and the layer's rectangle
// used where that would pass `workBound`); false where nothing of the
// layer shows.
OverlayBoxFinder LayerPaintBox(const CLayerBytes& file, const LayerRecordInfo& record,
                               const PsdHeaderFields& header, int sampleBytes, std::uint64_t workBound,
                               LayerSectionInfo& section, std::uint64_t& work)
{
    return [&file, &record, &header, sampleBytes, workBound, &section, &work](bool aligned, PaintBox& box) {
        if (!aligned) {
            box = CanvasBox(header);
            return true;
        }
        LayerRect shown = record.rect;
        std::uint64_t scanned = 0;
        std::uint64_t inflated = 0;
        if (!ContentBounds(file, record, sampleBytes, record.rect, workBound - std::min(work, workBound), section,
                           shown, scanned, inflated)) {
            shown = record.rect;
        }
        work += scanned + InflateWork(inflated);
        box = PaintBox{static_cast<double>(shown.left), static_cast<double>(shown.top),
                       static_cast<double>(shown.right), static_cast<double>(shown.bottom)};
        return !shown.Empty();  // where nothing shows, there is nothing to paint
    };
}

// A gradient or pattern overlay of a layer without a colour overlay, from
// its effects block, laid over the layer's bounds: drawn as a colour
// overlay is, with the paint's colours and coverage.
// The gradient is laid over the bounds of the layer's visible pixels, found
// at the cost of reading its transparency once more (added to `work`, and
// the layer's rectangle used where that would pass `workBound`).
void ReadPaintOverlayOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                        int sampleBytes, std::uint64_t workBound, CPatternLibrary& patterns,
                        LayerSectionInfo& section, PreparedLayer& layer, std::uint64_t& work)
{
    constexpr std::uint64_t kMaxEffectsBytes = 1024 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.effectsLength, kMaxEffectsBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    if (!ReadBlock(file, record.effectsOffset, record.effectsLength, kMaxEffectsBytes, data)) {
        return;
    }
    const OverlayBoxFinder boxFor =
        LayerPaintBox(file, record, header, sampleBytes, workBound, section, work);
    PaintOverlay overlay;
    if (!ReadPaintOverlay(data.data(), data.size(), boxFor, patterns, section, overlay)) {
        return;
    }
    section.Charge(static_cast<std::int64_t>(CGradientPaint::kBytes));
    layer.hasOverlay = true;
    layer.overlayMode = overlay.mode;
    layer.overlayOpacity = overlay.opacity;
    layer.overlayPaint = overlay.paint;
    // At full fill opacity Photoshop's composites show the paint mixed with
    // the layer's colour inside its shape, the layer then drawn once: its
    // anti-aliased edges come within a level where drawing the paint over
    // the drawn layer darkens them by up to 17 (a glyph's 135 degree
    // gradient overlay in the shared files).
    layer.overlayInterior = record.interiorEffectsAsGroup || record.fillOpacity == 255;
    layer.overlayOverClipped = !record.interiorEffectsAsGroup;
    layer.fill = record.fillOpacity / 255.0f;
}

// The bounds of a layer's vector mask path; false where it has none that
// reads.
bool ReadShapeBox(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                  PaintBox& box)
{
    constexpr std::uint64_t kMaxPathBytes = 8 + 26 * std::uint64_t{kMaxVectorPathRecords};
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.vectorPathLength, kMaxPathBytes)));
    return ReadBlock(file, record.vectorPathOffset, record.vectorPathLength, kMaxPathBytes, data) &&
           ReadVectorPathBounds(data.data(), data.size(), header.width, header.height, box);
}

// A gradient or pattern fill layer saved without pixels (an empty
// rectangle): painted over the canvas from its block, a gradient over its
// path's bounds where it is a shape. A gradient-filled shape saved with
// pixels is painted from its block too, over its path's bounds, within the
// coverage its pixels hold: Photoshop composes its own rendering of the
// gradient, not the dithered pixels it saved (the shared files' gradient
// rectangles come within 0.18 levels on average so, 0.24 from the pixels).
void ReadPaintFillOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                     CPatternLibrary& patterns, LayerSectionInfo& section, PreparedLayer& layer)
{
    PaintBox shape;
    const bool hasShape = record.vectorPathLength != 0 && ReadShapeBox(file, record, header, shape);
    if (!record.rect.Empty() && !hasShape) {
        return;  // its pixels are drawn
    }
    constexpr std::uint64_t kMaxFillBytes = 64 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.paintFillLength, kMaxFillBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    if (!ReadBlock(file, record.paintFillOffset, record.paintFillLength, kMaxFillBytes, data)) {
        return;
    }
    layer.fillPaint =
        ReadFillPaint(record.paintFillKey, data.data(), data.size(), CanvasBox(header), header.colourMode,
                      header.depth, patterns, section, hasShape ? &shape : nullptr);
    if (layer.fillPaint != nullptr) {
        section.Charge(static_cast<std::int64_t>(CGradientPaint::kBytes));
    }
}

// An artboard group's background from its block, in an RGB document; where
// the block does not hold together the group draws as any other.
void ReadArtboardOf(const CLayerBytes& file, const LayerRecordInfo& record, const PsdHeaderFields& header,
                    PreparedLayer& layer)
{
    constexpr std::uint64_t kMaxArtboardBytes = 64 * 1024;
    std::vector<std::uint8_t> data;
    CFileSizedCharge charge(static_cast<std::int64_t>(std::min(record.artboardLength, kMaxArtboardBytes)) *
                            static_cast<std::int64_t>(2 + sizeof(DescriptorItem) / 8));
    ArtboardInfo artboard;
    if (!ReadBlock(file, record.artboardOffset, record.artboardLength, kMaxArtboardBytes, data) ||
        !ReadArtboard(data.data(), data.size(), artboard)) {
        return;
    }
    const LayerRect canvas{0, 0, header.height, header.width};
    layer.isArtboard = true;
    layer.artboardRect = Intersection(artboard.rect, canvas);
    layer.artboardFilled = artboard.filled && !Empty(layer.artboardRect);
    std::copy(artboard.rgb, artboard.rgb + 3, layer.artboardColour);
}

// Every layer and group inside `node`, at any depth, limited to `rect`.
void LimitAreas(const LayerNode& node, const LayerRect& rect, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        PreparedLayer& layer = prepared[child.record];
        layer.area = Intersection(layer.area, rect);
        LimitAreas(child, rect, prepared);
    }
}

// An artboard's layers show only inside its rectangle, and its group
// covers the rectangle where it draws a background.
void ClipToArtboards(const LayerNode& node, PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        PreparedLayer& layer = prepared[child.record];
        if (child.group && layer.isArtboard) {
            LimitAreas(child, layer.artboardRect, prepared);
            layer.area = layer.artboardFilled ? layer.artboardRect : Intersection(layer.area, layer.artboardRect);
        }
        ClipToArtboards(child, prepared);
    }
}

// A group's fill opacity scales the alpha of the layers inside it (the
// group's own opacity fades its composed result instead).
void ScaleByGroupFill(const LayerNode& node, const LayerSectionInfo& section, float fill,
                      PreparedLayer* prepared)
{
    for (const LayerNode& child : node.children) {
        if (child.group) {
            const float inner =
                fill * (section.layers[static_cast<std::size_t>(child.record)].fillOpacity / 255.0f);
            ScaleByGroupFill(child, section, inner, prepared);
        } else if (fill < 1.0f) {
            prepared[child.record].opacity *= fill;
            prepared[child.record].baseOpacity *= fill;
        }
    }
}

// Prepares the channels of one layer's record for reading over its area:
// colour, transparency and masks, or (`shapeOnly`) its transparency and
// masks alone.
LayerProblem PrepareChannels(const CLayerBytes& file, const LayerRecordInfo& record, const ModeRules& rules,
                             bool folder, bool shapeOnly, LayerSectionInfo& section, PreparedLayer& layer)
{
    for (const LayerChannelData& channel : record.channels) {
        CLayerChannel* target = nullptr;
        LayerRect rect = record.rect;
        const bool painted = layer.hasSolid || layer.fillPaint != nullptr;
        if (painted && channel.id >= (record.rect.Empty() ? -1 : 0)) {
            continue;  // the empty rectangle's channels, or the colours of pixels painted over
        }
        if (channel.id >= 0 && channel.id < rules.planes && !folder) {
            if (shapeOnly) {
                continue;
            }
            target = &layer.colour[channel.id];
            layer.hasColour[channel.id] = true;
        } else if (channel.id == -1 && !folder) {
            target = &layer.alpha;
            layer.hasAlpha = true;
        } else if (channel.id == record.mask.channelId && record.mask.present && !record.mask.disabled) {
            target = &layer.mask;
            layer.hasPixelMask = true;
            layer.maskDefault = record.mask.defaultColour / 255.0f;
            layer.maskDensity = record.userMaskDensity / 255.0f;
            rect = record.mask.rect;
        } else if (channel.id == -2 && record.vectorMask.present && !record.vectorMask.disabled &&
                   (!record.fillLayer || (painted && record.rect.Empty()))) {
            // A fill layer's stored pixels already carry its shape's
            // coverage: its vector mask is not applied over them again.
            target = &layer.vectorMask;
            layer.hasVectorMask = true;
            layer.vectorMaskDefault = record.vectorMask.defaultColour / 255.0f;
            layer.vectorMaskDensity = record.vectorMaskDensity / 255.0f;
            rect = record.vectorMask.rect;
        }
        if (target == nullptr) {
            continue;
        }
        // Only the rows and columns of its area are read: a mask reaching
        // above its layer's first row starts there.
        const LayerProblem problem =
            target->Prepare(file, channel, rect, rules.sampleBytes, layer.area, section);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
    }
    // Beside a real user mask, channel -2 is the rendering of both masks
    // together: at full densities it alone is applied.
    if (layer.hasVectorMask && record.mask.channelId == -3) {
        layer.bothMasksRendered =
            layer.hasPixelMask && (layer.maskDensity < 1.0f || layer.vectorMaskDensity < 1.0f);
        layer.hasPixelMask = layer.bothMasksRendered;
    }
    layer.hasMask = layer.hasPixelMask || layer.hasVectorMask;
    return LayerProblem::kNone;
}

}  // namespace

LayerProblem Prepare(const CLayerBytes& file, const PsdHeaderFields& header, const ModeRules& rules,
                     std::int32_t globalAngle, LayerSectionInfo& section, const LayerNode& tree,
                     PreparedLayer* prepared, std::uint64_t workBound, std::uint64_t& work)
{
    CPatternLibrary patterns(file, section);
    for (std::size_t index = 0; index < section.layers.size(); ++index) {
        const LayerRecordInfo& record = section.layers[index];
        PreparedLayer& layer = prepared[index];
        const bool folder = record.sectionType == kOpenFolder || record.sectionType == kClosedFolder;
        const std::uint32_t modeKey =
            folder && record.sectionBlendMode != 0 ? record.sectionBlendMode : record.blendMode;
        layer.mode = BlendModeOfKey(modeKey);
        if (!folder && layer.mode == BlendMode::kPassThrough) {
            layer.mode = BlendMode::kNormal;
        }
        if (rules.normalOnly && layer.mode != BlendMode::kPassThrough) {
            layer.mode = BlendMode::kNormal;
        }
        layer.baseOpacity = record.opacity / 255.0f;
        layer.opacity = folder ? layer.baseOpacity : layer.baseOpacity * (record.fillOpacity / 255.0f);
        layer.knockout = !folder && record.knockout != 0 && !rules.indexed;
        layer.knockoutFill = record.fillOpacity / 255.0f;
        if (record.adjustmentKey != 0 && !folder && !rules.normalOnly &&
            (header.colourMode == kRgb || header.colourMode == kGreyscale || header.colourMode == kCmyk)) {
            ReadAdjustmentOf(file, record, rules.planes, rules.sampleBytes == 1 ? 255.0f : 65535.0f, section,
                             layer);
        }
        if (!folder && !layer.isAdjustment && !rules.normalOnly &&
            (header.colourMode == kRgb || header.colourMode == kGreyscale || header.colourMode == kCmyk)) {
            ReadEffectsOf(file, record, globalAngle, header.colourMode,
                          LayerPaintBox(file, record, header, rules.sampleBytes, workBound, section, work),
                          section, layer);
            if (!layer.hasOverlay && header.colourMode == kRgb) {
                ReadPaintOverlayOf(file, record, header, rules.sampleBytes, workBound, patterns, section, layer,
                                   work);
            }
        }
        if (folder && record.artboardLength != 0 && header.colourMode == kRgb) {
            ReadArtboardOf(file, record, header, layer);
        }
        if (!folder && record.fillLayer &&
            (record.rect.Empty() || (record.paintFillKey == FourCharKey("GdFl") && record.vectorPathLength != 0)) &&
            record.paintFillLength != 0 &&
            !layer.isAdjustment && !rules.indexed && header.colourMode != kDuotone &&
            header.colourMode != kMultichannel) {
            ReadPaintFillOf(file, record, header, patterns, section, layer);
        }
        if (!folder && record.fillLayer && record.rect.Empty() && record.solidFillLength != 0 &&
            !layer.isAdjustment && !rules.indexed) {
            ReadSolidFillOf(file, record, header, layer);
        }
        if (!folder) {
            const LayerRect canvas{0, 0, header.height, header.width};
            layer.area = (layer.hasSolid || layer.fillPaint != nullptr) && record.rect.Empty()
                             ? canvas
                             : Intersection(record.rect, canvas);
        }
    }
    SettleAreas(tree, section, LayerRect{0, 0, header.height, header.width}, prepared);
    ClipToArtboards(tree, prepared);
    for (std::size_t index = 0; index < section.layers.size(); ++index) {
        const LayerRecordInfo& record = section.layers[index];
        PreparedLayer& layer = prepared[index];
        const bool folder = record.sectionType == kOpenFolder || record.sectionType == kClosedFolder;
        LayerProblem problem = PrepareChannels(file, record, rules, folder, false, section, layer);
        if (problem != LayerProblem::kNone) {
            return problem;
        }
        if (layer.readTwice) {
            for (CLayerChannel* channel : {&layer.colour[0], &layer.colour[1], &layer.colour[2], &layer.colour[3],
                                           &layer.alpha, &layer.mask, &layer.vectorMask}) {
                channel->RepeatRows();
            }
        }
        if (layer.shaped != nullptr && !Empty(layer.drawArea)) {
            // The shape is read before the bands, through channels of its own.
            section.Charge(static_cast<std::int64_t>(sizeof(PreparedLayer)));
            layer.shapeSource = std::make_unique<PreparedLayer>();
            layer.shapeSource->area = layer.area;
            layer.shapeSource->hasSolid = layer.hasSolid;
            layer.shapeSource->fillPaint = layer.fillPaint;
            problem = PrepareChannels(file, record, rules, folder, true, section, *layer.shapeSource);
            if (problem != LayerProblem::kNone) {
                return problem;
            }
        } else {
            layer.shaped.reset();
        }
    }
    ScaleByGroupFill(tree, section, 1.0f, prepared);
    return LayerProblem::kNone;
}

}  // namespace composing
