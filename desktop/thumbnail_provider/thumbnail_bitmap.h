// The bitmap a thumbnail provider hands back: a bottom-up 32-bpp DIB section
// whose alpha bytes are opaque where the picture has no alpha (WTSAT_RGB),
// and its alpha with the colours premultiplied by it where it has one
// (WTSAT_ARGB).
#pragma once

#include <windows.h>

#include "imaging/dib_view.h"

// Null where the system cannot make the section.
HBITMAP MakeThumbnailBitmap(const DibView& picture);
