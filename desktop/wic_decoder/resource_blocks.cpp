/*
 * Walks a document's image resource section without copying it. ResourceLengthOffset steps over
 * the colour mode data to the section's length, ResourceSectionEnd adds that length, and
 * FindResourceBlock goes block by block from there. Its result points into the caller's bytes,
 * which must outlive it. Offsets are 64-bit, so adding lengths read from the file does not wrap.
 */
#include "desktop/wic_decoder/resource_blocks.h"

#include <cstring>

#include "psd/header_probe.h"

namespace {

std::uint32_t Big32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Where the resource section's length field lies: after the header and the
// colour mode data; 0 when the bytes end before the colour data's length.
std::uint64_t ResourceLengthOffset(const unsigned char* bytes, std::size_t size)
{
    if (size < kPsdHeaderBytes + 4) {
        return 0;
    }
    return kPsdHeaderBytes + 4 + std::uint64_t{Big32(bytes + kPsdHeaderBytes)};
}

}  // namespace

std::uint64_t ResourceSectionEnd(const unsigned char* bytes, std::size_t size)
{
    const std::uint64_t lengthAt = ResourceLengthOffset(bytes, size);
    if (lengthAt == 0 || lengthAt + 4 > size) {
        return 0;
    }
    return lengthAt + 4 + Big32(bytes + lengthAt);
}

ResourceBytes FindResourceBlock(const unsigned char* bytes, std::size_t size, std::int16_t id)
{
    const std::uint64_t end = ResourceSectionEnd(bytes, size);
    if (end == 0) {
        return {};
    }
    const std::uint64_t last = end < size ? end : size;
    std::uint64_t at = ResourceLengthOffset(bytes, size) + 4;
    // Signature, id and the name's length byte.
    while (at + 7 <= last) {
        const unsigned char* block = bytes + at;
        if (std::memcmp(block, "8BIM", 4) != 0) {
            return {};
        }
        const auto blockId = static_cast<std::int16_t>((block[4] << 8) | block[5]);
        std::uint64_t name = 1 + std::uint64_t{block[6]};
        // The length byte counts towards the padding: an empty name takes 1, padded to 2, and a
        // 3-letter one takes 4, unpadded.
        name += name & 1;
        const std::uint64_t sizeAt = at + 6 + name;
        if (sizeAt + 4 > last) {
            return {};
        }
        const std::uint64_t dataSize = Big32(bytes + sizeAt);
        const std::uint64_t dataAt = sizeAt + 4;
        // Tested before the id, so a matching block that is cut short counts as not found.
        if (dataSize > last - dataAt) {
            return {};
        }
        if (blockId == id) {
            return {bytes + dataAt, static_cast<std::size_t>(dataSize)};
        }
        at = dataAt + dataSize + (dataSize & 1);
    }
    return {};
}
