// The one way every stage reads a field: as one whole item through the
// loader's stream, counted only when it came whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psd/sections/psd_stream.h"

// Reads `width` bytes as one item. When `count` is given it grows by `width`
// if the item came whole and by nothing otherwise.
inline bool ReadField(CPsdStream& stream, void* destination, std::size_t width, std::int64_t* count = nullptr)
{
    const bool whole = stream.ReadItem(destination, width);
    if (whole && count != nullptr) {
        *count += static_cast<std::int64_t>(width);
    }
    return whole;
}

// A big-endian number of 1 to 4 bytes, read with ReadField and folded as
// CPsdImageLoader::ReadBigEndian folds it. A number whose bytes are missing
// because the file ended inside it reads as 0.
std::int32_t ReadNumberField(CPsdStream& stream, int width, std::int64_t* count = nullptr);
