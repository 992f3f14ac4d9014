// What one load of one file found, and its two printed forms: the text that
// people read and the one-line JSON object that scripts read.
#pragma once

#include <cstdint>
#include <string>

#include "psd/composite_transparency.h"

class CPsdImageLoader;

struct LoadReport {
    std::string path;
    int status = 0;
    bool largeDocument = false;  // refused as a large document (PSB)
    std::int16_t channels = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int16_t depth = -1;
    std::int16_t colourMode = -1;
    bool hasResolution = false;
    std::int16_t horizontalRes = -1;
    std::int16_t verticalRes = -1;
    std::int32_t colourDataLength = -1;
    std::int16_t indexedColourCount = -1;
    bool drawn = false;
    // The load met the end of the file before the image data was complete:
    // what it drew holds the fill where the data ran out (a PSD_OK load only).
    bool imageDataEndedEarly = false;
    bool fromLayers = false;         // the picture was composed from the layers
    int layers = -1;                 // the layers found; -1 when the section was not read
    std::string layerProblem;        // why the layers were not composed, or empty
    // The composite's transparency (see psd/composite_transparency.h): its
    // sign is kNone where the document has none; channel -1 for a picture
    // composed from the layers.
    TransparencySign transparencySign = TransparencySign::kNone;
    int transparencyChannel = -1;
    bool matted = false;
    bool anyTransparent = false;
    std::int32_t pelsPerMetreX = 0;  // from the drawn bitmap; only when drawn
    std::int32_t pelsPerMetreY = 0;
};

// The loader's fields as they stand after the load that returned `status`.
LoadReport MakeLoadReport(const std::string& path, int status, const CPsdImageLoader& loader);

// The path, the status line and, after a PSD_OK load, the viewer's six lines,
// the colour mode, the channels and whether a picture was drawn; every line
// ends with a newline.
std::string FormatText(const LoadReport& report);

// One JSON object on one line, without the newline. A path that is not valid
// UTF-8 has its bad bytes replaced, so that the line stays valid JSON.
std::string FormatJson(const LoadReport& report);

// The transparency as `info` says it: "none", or its channel and sign,
// and whether the colours were matted with white.
std::string TransparencyText(const LoadReport& report);
const char* TransparencySignName(TransparencySign sign);

// "RGB", "CMYK", ... for a header's colour mode number; "unknown" for others.
const char* ColourModeName(int colourMode);
