// The walk of the pixel renderer, apart from the loader so that it can be
// measured on its own: every pixel of a sample buffer, converted from the
// image's colour mode to RGB and set through `store` into the bitmap it
// draws on, row by row from the top.
#pragma once

#include "platform/pixel_store.h"
#include "platform/win32_gdi.h"
#include "psd/psd_image_loader.h"
#include "psd/sample_layout.h"

// Whether the mode's rule drew (false for modes, depths other than 8 and 16
// and channel counts it does not draw, and for an indexed image without its
// 768-byte colour table).
bool DrawSamples(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
                 const PsdHeaderFields& header, const ColourTableBlock& colourData);
