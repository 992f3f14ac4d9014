// The fuzzers' check of a load's cost: a layer composition whose work went
// past the most its file allows is a finding, as a crash or a hang is, so
// that an input whose cost is out of proportion to its bytes fails a short
// pass even where it ends within the per-input timeout.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "psd/psd_image_loader.h"

inline void AbortIfWorkPastBound(const CPsdImageLoader& loader, const char* load)
{
    if (loader.CompositionWork() > loader.CompositionWorkBound()) {
        std::fprintf(stderr,
                     "%s: the layer composition took %llu units of work, past the %llu its file allows\n",
                     load, static_cast<unsigned long long>(loader.CompositionWork()),
                     static_cast<unsigned long long>(loader.CompositionWorkBound()));
        std::abort();
    }
}
