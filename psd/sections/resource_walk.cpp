#include "psd/sections/resource_walk.h"

#include <cstring>

namespace {

// The most blocks looked at: real files have a few dozen; a hostile one is
// cut short.
constexpr int kMostBlocks = 4096;

std::uint32_t Be32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

void ForEachResource(
    const CPositionalFile& file, std::uint64_t sectionOffset,
    const std::function<bool(std::int16_t id, std::uint64_t data, std::uint32_t size)>& visit)
{
    std::uint8_t field[4];
    if (!file.ReadAt(sectionOffset, field, sizeof field)) {
        return;
    }
    const std::uint64_t end = sectionOffset + 4 + Be32(field);
    std::uint64_t at = sectionOffset + 4;
    for (int block = 0; block < kMostBlocks && at + 12 <= end; ++block) {
        std::uint8_t head[7];
        if (!file.ReadAt(at, head, sizeof head) || std::memcmp(head, "8BIM", 4) != 0) {
            return;
        }
        const auto id = static_cast<std::int16_t>((head[4] << 8) | head[5]);
        // The name's length byte and characters, padded to an even count.
        const std::uint64_t nameBytes = (std::uint64_t{head[6]} + 2) & ~std::uint64_t{1};
        if (!file.ReadAt(at + 6 + nameBytes, field, sizeof field)) {
            return;
        }
        const std::uint32_t size = Be32(field);
        const std::uint64_t data = at + 10 + nameBytes;
        if (data + size > end || !visit(id, data, size)) {
            return;
        }
        at = data + size + (size & 1u);
    }
}
