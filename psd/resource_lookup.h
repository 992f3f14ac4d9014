// The image resources of a document's leading bytes held in memory, found by
// id, for a front end that hands on a block the loader reads past without
// keeping (the thumbnail's image data), or that reads a document only as far
// as its resources. The blocks are walked by the loader's own resource walk.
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

// The data of the first block with this id, where it lies wholly inside the
// bytes; data null when there is none.
ResourceBytes FindResourceBlock(const unsigned char* bytes, std::size_t size, std::int16_t id);
