// The walk of the pixel renderer, apart from the loader so that it can be
// measured on its own: every pixel of a sample buffer, converted from the
// image's colour mode to RGB and set through `store` into the bitmap it
// draws on, row by row from the top.
#pragma once

#include "platform/pixel_store.h"
#include "platform/win32_gdi.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/decode/sample_layout.h"
#include "psd/psd_records.h"

// Whether the mode's rule drew (false for modes, depths other than 8 and 16
// and channel counts it does not draw, and for an indexed image without its
// 768-byte colour table).
bool DrawSamples(const CPixelStore& store, const BYTE* buffer, const SampleLayout& layout,
                 const PsdHeaderFields& header, const ColourTableBlock& colourData);

// The same walk over rows firstRow .. firstRow + rowCount - 1 only, from a
// band buffer whose first pixel is the first pixel of row firstRow and whose
// layout describes the band alone: every pixel gets the colour DrawSamples
// gives it from the same samples. `labCache` (may be null) carries a Lab
// picture's colours from one band to the next. For images at least one
// column wide.
bool DrawSampleRows(const CPixelStore& store, const BYTE* band, const SampleLayout& layout,
                    const PsdHeaderFields& header, const ColourTableBlock& colourData, int firstRow,
                    int rowCount, CLabColourCache* labCache);

// How many pixels DrawSamples sets from a buffer of this layout: 0 when the
// mode's rule does not draw, otherwise W x H unless the buffer ends first.
std::int64_t PixelsDrawn(const SampleLayout& layout, const PsdHeaderFields& header,
                         const ColourTableBlock& colourData);
