// The bitmap a thumbnail provider hands back: a bottom-up 32-bpp DIB section
// whose alpha bytes are opaque, since the thumbnail is WTSAT_RGB.
#pragma once

#include <windows.h>

#include "imaging/dib_view.h"

// Null where the system cannot make the section.
HBITMAP MakeThumbnailBitmap(const DibView& picture);
