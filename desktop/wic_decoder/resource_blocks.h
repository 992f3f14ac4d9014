// The image resources of a document's leading bytes found by id, for the
// blocks the loader reads past without keeping (the ICC profile, the
// thumbnail's image data): each block is "8BIM", its id, a Pascal name
// padded to even length, its size and its data padded to even length.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResourceBytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Where the resource section ends (the first byte after it), read from the
// header's end on; 0 when the bytes are too few to tell. The count may lie
// past `size`: it is what a reader must have to see every resource.
std::uint64_t ResourceSectionEnd(const unsigned char* bytes, std::size_t size);

// The data of the first block with this id that lies wholly inside the
// bytes; data null when there is none.
ResourceBytes FindResourceBlock(const unsigned char* bytes, std::size_t size, std::int16_t id);
