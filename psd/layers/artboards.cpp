// Reading an artboard's rectangle and background.

#include "psd/layers/artboards.h"

#include <algorithm>
#include <cmath>

#include "psd/layers/action_descriptor.h"

namespace {

// A coordinate of the rectangle, in whole pixels within the side limit.
bool Coordinate(const DescriptorItem& rect, const char* key, std::int32_t& out)
{
    // The NaN fallback lets one finite test refuse both an absent coordinate and a stored NaN or
    // infinity.
    const double value = rect.NumberOf(key, std::nan(""));
    if (!std::isfinite(value)) {
        return false;
    }
    // Clamping comes before rounding so the result fits 32 bits: 3.0e9 becomes 1000000000, while
    // 10.5 rounds to 11.
    out = static_cast<std::int32_t>(std::lround(std::clamp(value, -1.0e9, 1.0e9)));
    return true;
}

}  // namespace

bool ReadArtboard(const std::uint8_t* data, std::size_t length, ArtboardInfo& artboard)
{
    // Starts from the defaults, so nothing of an earlier artboard survives; a later failure can
    // still leave some coordinates set, so the result counts only on true.
    artboard = ArtboardInfo();
    // The length test must come first, as it guards the four bytes read after it: the version,
    // big-endian.
    if (length < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 16) {
        return false;
    }
    DescriptorItem root;
    if (!ParseDescriptor(data + 4, length - 4, root)) {
        return false;
    }
    const DescriptorItem* rect = root.Find("artboardRect");
    if (rect == nullptr || rect->type != DescriptorItem::Type::kObject ||
        !Coordinate(*rect, "Top ", artboard.rect.top) || !Coordinate(*rect, "Left", artboard.rect.left) ||
        !Coordinate(*rect, "Btom", artboard.rect.bottom) || !Coordinate(*rect, "Rght", artboard.rect.right)) {
        return false;
    }
    // 1 white, 2 black, 3 transparent, 4 the colour given.
    const double type = root.NumberOf("artboardBackgroundType", 1.0);
    // Types 1 and 3 leave rgb at its default white.
    if (type == 2.0) {
        std::fill(artboard.rgb, artboard.rgb + 3, 0.0f);
    } else if (type == 4.0) {
        const DescriptorItem* colour = root.Find("Clr ");
        if (colour == nullptr || colour->type != DescriptorItem::Type::kObject || colour->value != "RGBC") {
            return false;
        }
        const char* const kKeys[3] = {"Rd  ", "Grn ", "Bl  "};
        for (int k = 0; k < 3; ++k) {
            const double value = colour->NumberOf(kKeys[k], -1.0);
            // Written negated so that NaN fails too, as does the -1 fallback. Values just over 255
            // pass and are capped below: 255.3 gives 1.0.
            if (!(value >= 0.0 && value <= 255.5)) {
                return false;
            }
            artboard.rgb[k] = static_cast<float>(std::min(value, 255.0) / 255.0);
        }
    } else if (type != 1.0 && type != 3.0) {
        return false;
    }
    artboard.filled = type != 3.0;
    return true;
}
