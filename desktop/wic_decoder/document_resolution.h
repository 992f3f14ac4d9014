// A document's resolution in dots per inch, from its resolution resource:
// each axis a 16.16 fixed-point count of pixels per inch (whatever unit it
// is shown in), or 96 without the resource, as the loader's bitmap has.
#pragma once

#include "psd/psd_image_loader.h"

struct DocumentResolution {
    double dpiX = 96.0;
    double dpiY = 96.0;
};

DocumentResolution ResolutionOf(const CPsdImageLoader& loader);
