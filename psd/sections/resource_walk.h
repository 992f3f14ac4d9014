// A walk over the image resource blocks of a file read at offsets, for the
// readers that look at a resource after the load (the transparency signs,
// the colour profile): each block's id, where its data lies and its size,
// the walk stopping at the first block that is not whole in the section.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/positional_read.h"

// `visit` returns false to stop the walk.
void ForEachResource(
    const CPositionalFile& file, std::uint64_t sectionOffset,
    const std::function<bool(std::int16_t id, std::uint64_t data, std::uint32_t size)>& visit);
