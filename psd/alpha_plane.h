// A plane of 8-bit alpha (or layer coverage), one byte a pixel, that owns
// its bytes: zeroed bytes from the system, so that the threads that fill a
// large plane are the first to touch its pages.
#pragma once

#include <cstddef>

#include "psd/zeroed_bytes.h"

using CAlphaPlane = CZeroedBytes;

// Whether some byte of `plane` (rows of `width` bytes) is below 255, looked
// at in parts of rows on up to `threads` threads.
bool AnyBelowFull(const CAlphaPlane& plane, std::size_t width, int threads);
