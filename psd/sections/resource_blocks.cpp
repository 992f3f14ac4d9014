// The image resources section: a walk over "8BIM" blocks that keeps the
// values of the resources the loader understands and passes over the rest,
// and checks that the bytes read add up to the section's declared length.

#include <algorithm>
#include <cstring>
#include <limits>

#include "psd/file_sized_memory.h"
#include "psd/psd_image_loader.h"
#include "psd/sections/field_reads.h"

namespace {

constexpr std::int16_t kLegacyImageInfo = 1000;
constexpr std::int16_t kResolutionInfo = 1005;
constexpr std::int16_t kDisplayInfo = 1007;
constexpr std::int16_t kThumbnailOld = 1033;
constexpr std::int16_t kCopyrightFlag = 1034;
constexpr std::int16_t kThumbnail = 1036;
constexpr std::int16_t kGlobalAngle = 1037;
constexpr std::int16_t kIndexedColourCount = 1046;
constexpr std::int16_t kTransparentIndex = 1047;
constexpr std::int16_t kVersionInfo = 1057;
// The version info's "has real merged data" byte follows its 4-byte version.
constexpr std::size_t kMergedDataFlagEnd = 5;

constexpr std::int64_t kThumbnailFixedPart = 28;

std::int16_t Read16(CPsdStream& stream, std::int64_t& count)
{
    return static_cast<std::int16_t>(ReadNumberField(stream, 2, &count));
}

std::int32_t Read32(CPsdStream& stream, std::int64_t& count)
{
    return ReadNumberField(stream, 4, &count);
}

// The fixed-size resources, each read field by field in the file's order.
void ReadLegacyImageFields(CPsdStream& stream, std::int64_t& count, LegacyImageFields& info)
{
    info.channels = Read16(stream, count);
    info.rows = Read16(stream, count);
    info.columns = Read16(stream, count);
    info.depth = Read16(stream, count);
    info.mode = Read16(stream, count);
}

void ReadResolutionFields(CPsdStream& stream, std::int64_t& count, ResolutionFields& resolution)
{
    resolution.horizontalRes = Read16(stream, count);
    resolution.horizontalTail = Read32(stream, count);
    resolution.widthUnit = Read16(stream, count);
    resolution.verticalRes = Read16(stream, count);
    resolution.verticalTail = Read32(stream, count);
    resolution.heightUnit = Read16(stream, count);
}

void ReadDisplayFields(CPsdStream& stream, std::int64_t& count, DisplayFields& display)
{
    display.colourSpace = Read16(stream, count);
    for (std::int16_t& component : display.colour) {
        component = Read16(stream, count);
    }
    display.opacity = Read16(stream, count);
    display.kind = ReadNumberField(stream, 1, &count) == 1;
    display.padding = static_cast<std::uint8_t>(ReadNumberField(stream, 1, &count));
}

// The thumbnail's fixed part, then its image passed over; false when the
// block is too short for the fixed part.
bool ReadThumbnail(CPsdStream& stream, std::int64_t size, std::int64_t& count, ThumbnailFields& thumbnail)
{
    thumbnail.format = Read32(stream, count);
    thumbnail.width = Read32(stream, count);
    thumbnail.height = Read32(stream, count);
    thumbnail.widthBytes = Read32(stream, count);
    thumbnail.totalSize = Read32(stream, count);
    thumbnail.compressedSize = Read32(stream, count);
    thumbnail.bitsPerPixel = Read16(stream, count);
    thumbnail.planes = Read16(stream, count);
    const std::int64_t imageBytes = size - kThumbnailFixedPart;
    if (imageBytes < 0) {
        return false;
    }
    count += static_cast<std::int64_t>(stream.SkipBytes(static_cast<std::uint64_t>(imageBytes)));
    return true;
}

// The version info, consumed exactly as a block passed over by size is: its
// "has real merged data" byte is only noted on the way, into `mergedDataFlag`
// when the block holds it.
void ReadVersionInfo(CPsdStream& stream, std::int64_t size, std::int64_t& count, int& mergedDataFlag)
{
    BYTE head[kMergedDataFlagEnd] = {0, 0, 0, 0, 0};
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, kMergedDataFlagEnd));
    const std::size_t arrived = stream.ReadBytes(head, wanted);
    count += static_cast<std::int64_t>(arrived);
    if (arrived == kMergedDataFlagEnd) {
        mergedDataFlag = head[4];
    }
    if (arrived == wanted && size > static_cast<std::int64_t>(wanted)) {
        count += static_cast<std::int64_t>(
            stream.SkipBytes(static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(wanted)));
    }
}

}  // namespace

bool CPsdImageLoader::ParseResourceBlocks(CPsdStream& stream, ResourceBlockState& resource)
{
    const std::int32_t sectionLength = ReadNumberField(stream, 4);
    resource.length = sectionLength;
    std::int64_t count = 0;
    if (stream.AtEnd()) {
        return sectionLength == 0;
    }
    while (count < sectionLength) {
        ResetResourceState(resource);
        ReadField(stream, resource.type, sizeof resource.type, &count);
        // Anything but a block signature is passed over four bytes at a time.
        if (std::memcmp(resource.type, "8BIM", 4) == 0) {
            resource.id = Read16(stream, count);
            const std::int32_t nameLength = ReadNumberField(stream, 1, &count);
            if (nameLength > 0) {
                resource.name = AllocateFileSized(nameLength);
                ReadField(stream, resource.name, static_cast<std::size_t>(nameLength), &count);
            }
            if (nameLength % 2 == 0) {
                BYTE pad = 0;
                ReadField(stream, &pad, 1, &count);
            }
            std::int64_t size = Read32(stream, count);
            if (size % 2 != 0) {
                size += 1;  // in 64 bits: 0x7FFFFFFF rounds up without overflow
            }
            resource.size = static_cast<std::int32_t>(size > std::numeric_limits<std::int32_t>::max()
                                                          ? std::numeric_limits<std::int32_t>::max()
                                                          : size);
            if (size > 0 && !ReadResourceData(stream, size, count)) {
                return false;
            }
        }
        if (stream.AtEnd()) {
            break;
        }
    }
    return count == sectionLength;
}

// Reads one block's data by its id. A handled id consumes exactly the bytes
// of its own layout, whatever the size says; the thumbnail's image data and
// unhandled blocks are passed over by size. False ends the stage at once.
bool CPsdImageLoader::ReadResourceData(CPsdStream& stream, std::int64_t size, std::int64_t& count)
{
    switch (m_resource.id) {
        case kLegacyImageInfo:
            m_bHasLegacyInfo = true;
            ReadLegacyImageFields(stream, count, m_legacyInfo);
            return true;
        case kResolutionInfo:
            m_bHasResolution = true;
            ReadResolutionFields(stream, count, m_resolution);
            return true;
        case kDisplayInfo:
            m_bHasDisplayInfo = true;
            ReadDisplayFields(stream, count, m_display);
            return true;
        case kThumbnailOld:
        case kThumbnail:
            m_bHasThumbnail = true;
            return ReadThumbnail(stream, size, count, m_thumbnail);
        case kCopyrightFlag:
            m_bCopyrighted = (ReadNumberField(stream, 2, &count) & 0xFFFF) == 1;
            return true;
        case kGlobalAngle:
            m_globalAngle = Read32(stream, count);
            return true;
        case kIndexedColourCount:
            m_indexedColourCount = Read16(stream, count);
            return true;
        case kTransparentIndex:
            m_transparentIndex = Read16(stream, count);
            return true;
        case kVersionInfo:
            ReadVersionInfo(stream, size, count, m_mergedDataFlag);
            return true;
        default:
            count += static_cast<std::int64_t>(stream.SkipBytes(static_cast<std::uint64_t>(size)));
            return true;
    }
}
