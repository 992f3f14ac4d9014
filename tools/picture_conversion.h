// One file's picture converted into one output, the same for orvane-cli's
// one-file export and thumbnail and for every file of a batch (-o DIR):
// loaded through the picture service, shrunk for a thumbnail, encoded and
// written whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imaging/flatten_over_colour.h"

#include "picture/picture_input.h"
#include "tools/output_file.h"
#include "tools/picture_export.h"

enum class ConversionKind { Export, Thumbnail };

struct Conversion {
    ConversionKind kind = ConversionKind::Export;
    ExportFormat format = ExportFormat::Png;
    std::int32_t thumbnailSize = 256;  // the bound a thumbnail is fitted within
    // An exported PNG's bits a sample: 0 the document's (16 where its 16-bit
    // samples are kept, psd/deep_samples.h), 8, or 16 for every document.
    // Thumbnails and BMP files are 8-bit.
    int depth = 0;
    // The loader's thread count (0: its own choice), and the scaler's and
    // encoder's (0: theirs).
    int loadThreads = 0;
    int workThreads = 0;
    // Whether a failed write's line says "nothing written" only where the
    // output is whole or nothing (a stream or device may have taken part),
    // as the one-file form says it, rather than always, as a batch does.
    bool sayPartialWrites = false;
    // --background: the document's transparency laid over this colour, so
    // that the output is opaque; none keeps the transparency in a PNG.
    std::optional<BackgroundColour> background;
};

// What converting one file came to: the lines to print (the one that says
// why it failed, or a warning, or nothing), whether it was converted, and
// whether it is to be tried again alone (see ConvertPicture).
struct ConversionResult {
    std::string said;
    bool converted = false;
    bool retry = false;
};

// Converts the file `inputName` read from `input` into `target`, prepared
// for `outputName`. When the load fails for want of memory and
// `othersHeldMemory` says that other files held some meanwhile, nothing is
// written and `retry` is set instead.
ConversionResult ConvertPicture(const Conversion& conversion, const PictureInput& input,
                                const std::string& inputName, OutputFile& target, const std::string& outputName,
                                const std::function<bool()>& othersHeldMemory = nullptr);
