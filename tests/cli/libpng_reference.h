// libpng as the PNG writer's reference, off Windows: the encoder orvane-cli
// wrote PNG files with before it had its own (8-bit RGB rows handed over
// top first, libpng's default filters and zlib level), and libpng's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/dib_view.h"
#include "tests/support/picture.h"

namespace clitest {

// False when libpng failed.
bool WritePngWithLibpng(const DibView& picture, const std::string& path);

// The file's pixels as libpng decodes them to 8-bit RGB; an empty picture,
// and a test failure, when it cannot.
psdtest::Picture DecodedByLibpng(const std::string& path);

// The file's samples as libpng decodes them without any transformation:
// its bit depth, colour type and every sample of every row in order, top
// row first (16-bit samples as their values). False, and a test failure,
// when it cannot.
struct PngSamples {
    int bitDepth = 0;
    int colourType = -1;
    int channels = 0;
    std::vector<std::uint16_t> samples;
};
bool DecodeSamplesWithLibpng(const std::string& path, PngSamples& decoded);

}  // namespace clitest
