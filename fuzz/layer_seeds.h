// Layered seed files for the fuzzers: documents whose composite is not real,
// so that every load composes the picture from the layers, built to start
// the fuzzers where the composer's costly and delicate cases lie: masks
// stored with each compression above, below, beside and around their
// layers; empty layers, clipped layers and groups in numbers; a
// gradient-filled shape with its vector mask path, hue/saturation with
// ranges, and a clipping base whose effects lie around and over its group.
#pragma once

#include <string>
#include <vector>

#include "tests/support/psd_builder.h"

struct LayerSeed {
    std::string name;
    psdtest::Bytes bytes;
};

std::vector<LayerSeed> LayerSeeds();
