// What composing a document's layers may cost, in one measure: work units
// of about 1.4 ns of one core, one for each pixel a layer or group is
// blended over in normal mode (more in the other modes), one for each pixel
// flattened or cleared, a few for each layer visited in each band, and one
// for each byte a ZIP channel inflates. The bound is a multiple of the canvas plus a multiple of the
// file's size; a composition whose work would pass it is not started, so
// that no file costs more than a few seconds a megabyte on one core.
#pragma once

#include <cstdint>

#include "psd/layers/blend_modes.h"

// The work of blending one pixel in `mode`.
std::uint64_t BlendWorkPerPixel(BlendMode mode);

// Visiting one layer or group in one band, whatever it covers there.
constexpr std::uint64_t kVisitWork = 16;

// Rounding a drawn pixel's colours to whole levels, as 8-bit documents are
// composed (`sampleBytes` 1); nothing at 16 bits.
constexpr std::uint64_t RoundingWork(int sampleBytes)
{
    return sampleBytes == 1 ? 1 : 0;
}

// The work of inflating `bytes` of ZIP channel data.
constexpr std::uint64_t InflateWork(std::uint64_t bytes)
{
    return bytes;
}

// The most a file of `fileBytes` bytes with a canvas of `canvasPixels`
// pixels may cost to compose.
std::uint64_t CompositionWorkBound(std::uint64_t canvasPixels, std::uint64_t fileBytes);
