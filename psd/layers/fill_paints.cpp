// Reading fill layers' and overlay effects' paints from their descriptors.

#include "psd/layers/fill_paints.h"

#include <string_view>

#include "psd/colour_modes.h"
#include "psd/layers/action_descriptor.h"
#include "psd/layers/layer_effects.h"
#include "psd/layers/layer_records.h"
#include "psd/layers/pattern_fill.h"

namespace {

// Turns the descriptor of a fill layer or of an overlay effect into a shared, immutable paint.
// Both entry points check the descriptor version before parsing, then choose gradient or pattern
// and hand the parsed settings to the same two helpers, which give null when the paint's own
// reader refuses them. An overlay passes first through a search for an enabled effect, then
// through checks of its opacity and blend mode, and only after those is its box asked for.
std::shared_ptr<const CLayerPaint> GradientOver(const DescriptorItem& settings, const PaintBox& box,
                                                int colourMode, int depth)
{
    auto gradient = std::make_shared<CGradientPaint>();
    if (!gradient->Read(settings, box, colourMode, depth)) {
        return nullptr;
    }
    return gradient;
}

// A pattern tiled from the top left corner of `box`.
std::shared_ptr<const CLayerPaint> PatternOf(const DescriptorItem& settings, const PaintBox& box,
                                             CPatternLibrary& patterns, LayerSectionInfo& section)
{
    auto pattern = std::make_shared<CPatternPaint>();
    if (!pattern->Read(settings, box.left, box.top, patterns, section)) {
        return nullptr;
    }
    return pattern;
}

// False can come back with the mode and opacity already filled in, so callers must go by the
// result or by a non-null paint.
bool ReadOverlayOf(const DescriptorItem& effect, const OverlayBoxFinder& boxFor, bool isGradient,
                   CPatternLibrary& patterns, LayerSectionInfo& section, PaintOverlay& overlay)
{
    const double percent = effect.NumberOf("Opct", 100.0);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(percent >= 0.0 && percent <= 100.0)) {
        return false;
    }
    BlendMode mode = BlendMode::kNormal;
    const std::string_view name = effect.EnumOf("Md  ");
    // A missing mode leaves normal blending, but a name that is not recognised drops the overlay
    // rather than drawing it in the wrong mode.
    if (!name.empty() && !BlendModeOfEffectName(name.data(), name.size(), mode)) {
        return false;
    }
    PaintBox box;
    // A pattern is tiled from the canvas's origin (the composites show no
    // shift with the layer's place); a gradient fits the layer's bounds.
    if (boxFor(isGradient && effect.FlagOf("Algn", true), box)) {
        // Overlay stops are read as RGB colours here, with no document colour mode taken; the
        // depth of 8 has no effect, since only Lab stops use it.
        overlay.paint =
            isGradient ? GradientOver(effect, box, kRgb, 8) : PatternOf(effect, box, patterns, section);
    }
    overlay.mode = mode;
    overlay.opacity = static_cast<float>(percent / 100.0);
    return overlay.paint != nullptr;
}

}  // namespace

std::shared_ptr<const CLayerPaint> ReadFillPaint(std::uint32_t key, const std::uint8_t* data, std::size_t length,
                                                 const PaintBox& box, int colourMode, int depth,
                                                 CPatternLibrary& patterns, LayerSectionInfo& section,
                                                 const PaintBox* shapeBox)
{
    // The length test comes first so the four version bytes, big-endian 16, are never read past
    // the end.
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 16) {
        return nullptr;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 4, length - 4, root)) {
        return nullptr;
    }
    if (key == FourCharKey("GdFl")) {
        const bool aligned = root.FlagOf("Algn", true);
        // Without a path's bounds an aligned gradient falls back to the fill's own box.
        return GradientOver(root, aligned && shapeBox != nullptr ? *shapeBox : box, colourMode, depth);
    }
    if (key == FourCharKey("PtFl") && colourMode == kRgb) {
        return PatternOf(root, box, patterns, section);
    }
    return nullptr;
}

bool ReadPaintOverlay(const std::uint8_t* data, std::size_t length, const OverlayBoxFinder& boxFor,
                      CPatternLibrary& patterns, LayerSectionInfo& section, PaintOverlay& overlay)
{
    // Clears what an earlier call left, so each early return leaves a null paint.
    overlay = PaintOverlay();
    if (length < 8 || data[4] != 0 || data[5] != 0 || data[6] != 0 || data[7] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 8, length - 8, root) || !root.FlagOf("masterFXSwitch", true)) {
        return false;
    }
    // Photoshop stacks the gradient overlay above the pattern overlay.
    const struct {
        const char* single;
        const char* multi;
        bool gradient;
    } kKinds[] = {{"GrFl", "gradientFillMulti", true}, {"patternFill", "patternFillMulti", false}};
    // The first kind with an enabled effect settles the result: if a gradient is enabled but
    // cannot be read, the pattern is not tried.
    for (const auto& kind : kKinds) {
        const DescriptorItem* first = nullptr;
        if (const DescriptorItem* multi = root.Find(kind.multi)) {
            for (const DescriptorItem& item : multi->children) {
                // An item that does not say it is enabled counts as off.
                if (item.type == DescriptorItem::Type::kObject && item.FlagOf("enab", false)) {
                    first = &item;
                    break;
                }
            }
        }
        const DescriptorItem* single = root.Find(kind.single);
        // The single effect counts only when the list gave no enabled one, so with both present
        // the list wins.
        if (first == nullptr && single != nullptr && single->type == DescriptorItem::Type::kObject &&
            single->FlagOf("enab", false)) {
            first = single;
        }
        if (first != nullptr) {
            return ReadOverlayOf(*first, boxFor, kind.gradient, patterns, section, overlay);
        }
    }
    return false;
}
