// What layer composition tests compare: a load's picture and where it came
// from, how closely two pictures agree, and psd-tools' composition of files
// as the reference picture of an independent reader.
#pragma once

#include <string>
#include <vector>

#include "psd/psd_image_loader.h"
#include "tests/support/picture.h"
#include "tests/support/psd_builder.h"

namespace psdtest {

struct LoadedPicture {
    int status = 0;
    Picture picture;
    bool fromLayers = false;
    int layers = -1;
    std::string problem;
    LayerProblem problemKind = LayerProblem::kNone;
};

LoadedPicture LoadPicture(const Bytes& file, int threads = 0);

// The share of pixels whose channels all lie within `levels` of the other
// picture's, and the largest difference anywhere (256 when the sizes differ).
struct PictureMatch {
    double within = 0.0;
    int worst = 0;
};
PictureMatch ComparePictures(const Picture& a, const Picture& b, int levels = 2);

// Whether every pixel is white.
bool AllWhite(const Picture& picture);

// psd-tools' composition of each file's layers over white, drawn by our
// loader as a file whose composite image it is; an empty picture where
// psd-tools could not compose the file. One Python run for all of them.
std::vector<Picture> PsdToolsPictures(const std::vector<Bytes>& files);

}  // namespace psdtest
