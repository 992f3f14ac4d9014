// The path of a vector mask ('vmsk' or 'vsms' block: version 3, flags,
// then 26-byte path records), read for the rectangle its curves cover: a
// shape layer's gradient fill is laid over that rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psd/layers/gradient_fill.h"

// Paths with more records than this are not read.
constexpr std::size_t kMaxVectorPathRecords = 64 * 1024;

// The bounds, in canvas pixels, of the Bézier curves of the path in
// `data` (the block's bytes) over a canvas of `width` x `height`; false,
// leaving `bounds` untouched, where the block does not hold together, has
// no knot, or its mask is inverted or disabled.
bool ReadVectorPathBounds(const std::uint8_t* data, std::size_t length, int width, int height, PaintBox& bounds);
