#include "psd/resource_lookup.h"

#include "platform/os/positional_read.h"
#include "psd/header_probe.h"
#include "psd/sections/big_endian.h"
#include "psd/sections/resource_walk.h"

namespace {

std::uint32_t Big32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(FoldBigEndian(bytes, 4));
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
    const std::uint64_t lengthAt = ResourceLengthOffset(bytes, size);
    if (lengthAt == 0) {
        return {};
    }
    ResourceBytes found;
    const CPositionalFile file(bytes, size);
    ForEachResource(file, lengthAt, [&](std::int16_t blockId, std::uint64_t data, std::uint32_t blockSize) {
        // A block the bytes end inside ends the walk (no block after it can
        // be whole either).
        if (data + blockSize > size) {
            return false;
        }
        if (blockId != id) {
            return true;
        }
        found = {bytes + data, blockSize};
        return false;
    });
    return found;
}
