// The picture of a document composed from its layers: the records read at
// their place in the file, each band of rows composed bottom to top in the
// document's own channels on the loader's threads, flattened over white and
// drawn through the same conversion to 24 bits as a composite image.
#pragma once

#include <cstdint>

#include "platform/win32_gdi.h"
#include "psd/layers/layer_bytes.h"
#include "psd/load_status.h"
#include "psd/psd_records.h"

struct LayerComposition {
    LayerProblem problem = LayerProblem::kNone;
    int layers = -1;     // the records found, -1 when the section could not be read
    bool drawn = false;  // the picture was composed and drawn into the bitmap
    // The work the composition took and the most it may take, in the units
    // of composition_work.h; both 0 where no layers were composed.
    std::uint64_t work = 0;
    std::uint64_t workBound = 0;
};

// Composes into `bitmap` (a 24-bit DIB section of the document's size). The
// bitmap is drawn only when the whole composition succeeds: a failure on
// the way fills it white again, as the picture of a document without a real
// composite is. A section with no layers leaves the bitmap untouched.
// Where `coverage` is not null (width x height bytes), the coverage the
// picture was flattened over white with is kept there too, rows top first,
// for a caller that keeps the document's transparency. `globalAngle` is the
// document's light angle in degrees (its global angle resource), for the
// shadows that follow it.
LayerComposition ComposeLayers(const CLayerBytes& file, std::uint64_t sectionOffset,
                               const PsdHeaderFields& header, const ColourTableBlock& colourData,
                               HBITMAP bitmap, int threads, std::uint8_t* coverage = nullptr,
                               std::int32_t globalAngle = 30);
