// The gradient map adjustment ('grdm'): each pixel's luminance indexes a
// gradient, whose colour the pixel takes.
#pragma once

#include <cstddef>
#include <cstdint>

struct Adjustment;

// Reads a gradient map block into `adjustment` (its tables: the
// gradient's red, green and blue over the luminance 0..1, `tableSize`
// entries each). False where the block does not hold together, names a
// noise gradient or colours of another space than RGB, or the document is
// not RGB (`planes` other than 3).
bool ReadGradientMap(const std::uint8_t* data, std::size_t length, int planes, int tableSize,
                     Adjustment& adjustment);

// Maps `count` RGB pixels (0..1, straight) through the gradient.
void ApplyGradientMap(const Adjustment& adjustment, float* const* colour, int count);
