/*
 * Decides whether a file's first extra channel is transparency, decodes it into an 8-bit plane,
 * and tests for or undoes a white matte in finished 24-bit pixels. FindTransparencyChannel weighs
 * the signs gathered from the layer section and the resources, and ReadCompositeTransparency
 * decodes the channel it names. JudgeMatte and RemoveWhiteMatte then take that result with the
 * bitmap's bits. RemoveWhiteMatte does not test for a matte itself, so the judging has to come
 * first, on the pixels as they were drawn.
 */
#include "psd/composite_transparency.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "psd/colour_modes.h"
#include "psd/decode/composite_planes.h"
#include "psd/sections/resource_walk.h"

namespace {

constexpr std::int16_t kAlphaIdentifiers = 1053;
constexpr std::int16_t kChannelDisplayInfo = 1077;
// The most global blocks looked at: real files have a handful; a hostile
// one is cut short.
constexpr int kMostBlocks = 4096;
// A matted composite rounds each channel once; a few levels below the
// white bound still count as matted.
constexpr int kMatteTolerance = 3;

// Each of the upper bytes is widened before its shift, so a first byte of 0x80 or more does not
// land in the sign bit of an int.
std::uint32_t Be32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// The result is unsigned; callers that need a signed count cast it, so FF FE reads as 65534 and
// becomes -2.
std::uint16_t Be16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Leaves `value` untouched when the read fails.
bool ReadBe32(const CPositionalFile& file, std::uint64_t offset, std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!file.ReadAt(offset, bytes, sizeof bytes)) {
        return false;
    }
    value = Be32(bytes);
    return true;
}

// What the resources say of the first extra channel.
struct ResourceSigns {
    // Kept apart from the identifier because 0 is a meaningful identifier: absent and zero lead to
    // different signs.
    bool hasIdentifiers = false;
    std::uint32_t firstIdentifier = 0;
    bool hasDisplayInfo = false;
    std::uint8_t firstKind = 0;
};

ResourceSigns ReadResourceSigns(const CPositionalFile& file, std::uint64_t sectionOffset)
{
    ResourceSigns signs;
    ForEachResource(file, sectionOffset, [&](std::int16_t id, std::uint64_t data, std::uint32_t size) {
        std::uint8_t bytes[17];
        if (id == kAlphaIdentifiers && size >= 4 && file.ReadAt(data, bytes, 4)) {
            signs.hasIdentifiers = true;
            signs.firstIdentifier = Be32(bytes);
        }
        // A version, then 13 bytes a channel: colour space, colour, opacity, kind.
        if (id == kChannelDisplayInfo && size >= 17 && file.ReadAt(data, bytes, 17)) {
            signs.hasDisplayInfo = true;
            // Four bytes of version and the twelve that precede the kind in the first channel's
            // record put it at offset 16.
            signs.firstKind = bytes[16];
        }
        return true;
    });
    return signs;
}

// What the layer section says: its layer count's sign, and whether a block
// of merged transparency follows the global layer mask info.
struct LayerSigns {
    bool negativeCount = false;
    bool mergedBlock = false;
};

// Walks by offsets from the section's length field: layer info length at +4, layer count at +8,
// mask info length right after the layer info, then the tagged blocks. A read that fails or a
// length that does not fit ends the walk and returns the signs found so far.
LayerSigns ReadLayerSigns(const CPositionalFile& file, std::uint64_t sectionOffset)
{
    LayerSigns signs;
    std::uint32_t length = 0;
    std::uint32_t infoLength = 0;
    if (!ReadBe32(file, sectionOffset, length) || length < 4 ||
        !ReadBe32(file, sectionOffset + 4, infoLength)) {
        return signs;
    }
    const std::uint64_t end = sectionOffset + 4 + length;
    std::uint8_t count[2];
    if (infoLength >= 2 && file.ReadAt(sectionOffset + 8, count, 2)) {
        signs.negativeCount = static_cast<std::int16_t>(Be16(count)) < 0;
    }
    std::uint32_t maskLength = 0;
    // Summed in 64 bits, since a length near 4 GB would wrap in 32. With the section at 100 and 50
    // bytes of layer info, the mask length is at 158.
    const std::uint64_t mask = sectionOffset + 8 + std::uint64_t{infoLength};
    if (mask + 4 > end || !ReadBe32(file, mask, maskLength)) {
        return signs;
    }
    std::uint64_t at = mask + 4 + maskLength;
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        std::uint8_t head[12];
        if (!file.ReadAt(at, head, sizeof head) ||
            (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "8B64", 4) != 0)) {
            break;
        }
        const std::uint32_t size = Be32(head + 8);
        if (std::memcmp(head + 4, "Mtrn", 4) == 0 || std::memcmp(head + 4, "Mt16", 4) == 0 ||
            std::memcmp(head + 4, "Mt32", 4) == 0) {
            signs.mergedBlock = true;
        }
        // 16- and 32-bit documents keep their layer info in a block here.
        if ((std::memcmp(head + 4, "Lr16", 4) == 0 || std::memcmp(head + 4, "Lr32", 4) == 0) && size >= 2 &&
            file.ReadAt(at + 12, count, 2) && static_cast<std::int16_t>(Be16(count)) < 0) {
            // Only ever set, so a later block cannot undo a negative count found earlier.
            signs.negativeCount = true;
        }
        // Even a block of size 0 moves on by its 12-byte head, so the loop advances every time.
        at += 12 + std::uint64_t{size};
    }
    return signs;
}

}  // namespace

// The count is also the index of the first extra channel: RGB fills 0 to 2, so its extra channel
// is 3.
int ColourChannelsOf(const PsdHeaderFields& header)
{
    switch (header.colourMode) {
        case kGreyscale:
        case kIndexed:
        case kDuotone:
            return 1;
        case kRgb:
        case kLab:
            return 3;
        case kCmyk:
            return 4;
        default:
            return 0;
    }
}

TransparencySign FindTransparencyChannel(const CPositionalFile& file, const PsdHeaderFields& header,
                                         const SectionOffsets& sections, int& channel)
{
    channel = -1;
    const int colours = ColourChannelsOf(header);
    if (colours == 0 || header.channels <= colours || !file.Valid()) {
        return TransparencySign::kNone;
    }
    TransparencySign sign = TransparencySign::kNone;
    const LayerSigns layers = ReadLayerSigns(file, sections.layers);
    const ResourceSigns resources = ReadResourceSigns(file, sections.resources);
    // The order is the precedence: a sign in the layer section wins even where the first alpha
    // identifier is not 0, and the resources count only without one.
    if (layers.negativeCount) {
        sign = TransparencySign::kNegativeLayerCount;
    } else if (layers.mergedBlock) {
        sign = TransparencySign::kMergedBlock;
    } else if (resources.hasIdentifiers) {
        sign = resources.firstIdentifier == 0 ? TransparencySign::kAlphaIdentifier : TransparencySign::kNone;
    } else if (!resources.hasDisplayInfo) {
        sign = TransparencySign::kUnmarked;
    }
    // Display info alone names a saved selection or a spot channel.
    if (sign != TransparencySign::kNone) {
        channel = colours;
    }
    return sign;
}

bool ReadCompositeTransparency(const CPositionalFile& file, const PsdHeaderFields& header,
                               const SectionOffsets& sections, CompositeTransparency& result, int threads)
{
    result = CompositeTransparency();
    int channel = -1;
    const TransparencySign sign = FindTransparencyChannel(file, header, sections, channel);
    if (sign == TransparencySign::kNone || header.width <= 0 || header.height <= 0 ||
        (header.depth != 8 && header.depth != 16)) {
        return false;
    }
    const std::uint64_t pixels =
        std::uint64_t{static_cast<std::uint32_t>(header.width)} * static_cast<std::uint32_t>(header.height);
    // Filled apart from `result` and moved there at the end, so that every failure leaves the
    // caller an empty plane.
    CompositeTransparency read;
    // Its pages are first touched by the threads that decode its rows.
    if (pixels > std::numeric_limits<std::size_t>::max() ||
        !read.alpha.Allocate(static_cast<std::size_t>(pixels))) {
        return false;
    }
    PlaneTarget target;
    target.channel = channel;
    target.first = read.alpha.data();
    // One byte a pixel at either depth, as the plane holds 8-bit alpha.
    target.rowBytes = static_cast<std::size_t>(header.width);
    const bool whole = ReadCompositeChannels(file, header, sections.imageData, {target}, threads);
    if (!whole) {
        return false;
    }
    read.sign = sign;
    read.channel = channel;
    read.width = header.width;
    read.height = header.height;
    read.anyTransparent = AnyBelowFull(read.alpha, static_cast<std::size_t>(header.width), threads);
    result = std::move(read);
    return true;
}

// White showing through leaves each channel at least 255 - alpha, so darkest + alpha must reach
// 255, less the tolerance. At alpha 100 the bound is 155, and a channel of 152 still passes.
// Opaque pixels always pass, so a fully opaque picture counts as matted.
bool JudgeMatte(const std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                int threads)
{
    const auto width = static_cast<std::size_t>(transparency.width);
    const auto height = static_cast<std::uint64_t>(transparency.height);
    return ForRowParts(threads, height, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y) {
            // The bitmap's rows run bottom first and the plane's top first, so y = 0 pairs with
            // the bitmap's last row.
            const std::uint8_t* pixel = bits + static_cast<std::size_t>(height - 1 - y) * stride;
            const std::uint8_t* alpha = transparency.alpha.data() + static_cast<std::size_t>(y) * width;
            int lowest = 255;
            for (std::size_t x = 0; x < width; ++x, pixel += 3) {
                // How far the darkest channel lies above the white bound.
                const int darkest = std::min({pixel[0], pixel[1], pixel[2]});
                lowest = std::min(lowest, darkest + alpha[x]);
            }
            if (lowest < 255 - kMatteTolerance) {
                return false;
            }
        }
        return true;
    });
}

// Works in place and must run once only: at alpha 128 a stored 200 becomes 145, and a second pass
// would make it 36.
void RemoveWhiteMatte(std::uint8_t* bits, std::size_t stride, const CompositeTransparency& transparency,
                      int threads)
{
    const auto width = static_cast<std::size_t>(transparency.width);
    const auto height = static_cast<std::uint64_t>(transparency.height);
    ForRowParts(threads, height, [&](std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t y = first; y < last; ++y) {
            std::uint8_t* pixel = bits + static_cast<std::size_t>(height - 1 - y) * stride;
            const std::uint8_t* alpha = transparency.alpha.data() + static_cast<std::size_t>(y) * width;
            for (std::size_t x = 0; x < width; ++x, pixel += 3) {
                const int a = alpha[x];
                // The formula would give an opaque pixel back unchanged, so skipping it only saves
                // work.
                if (a == 255) {
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    // Nothing of the colour is left at alpha 0, and the division below needs a
                    // nonzero alpha.
                    if (a == 0) {
                        pixel[k] = 0;
                        continue;
                    }
                    const int colour = ((pixel[k] - (255 - a)) * 255 + a / 2) / a;
                    // A channel darker than the white bound, which JudgeMatte tolerates by a few
                    // levels, comes out negative: at alpha 128 a stored 120 gives -13, which would
                    // wrap to a bright value unclamped.
                    pixel[k] = static_cast<std::uint8_t>(std::clamp(colour, 0, 255));
                }
            }
        }
        return true;
    });
}
