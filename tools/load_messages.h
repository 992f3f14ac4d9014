// What orvane-cli says about a load, in the same words for one file and for
// many: the status of a load that failed, a load that drew nothing, image
// data that ended early, and layers that could not be composed.
#pragma once

#include <string>

#include "platform/os/shared_read_open.h"
#include "tools/load_report.h"

class CPsdImageLoader;

// "status -1 PSD_ERR_OPEN: ...: No such file or directory": the status with
// its name and reason and, for a file that could not be opened, why the open
// failed (the loader's OpenFailure() after loading `path`), in the system's
// words where it has them.
std::string StatusMessage(int status, const std::string& path, const SharedReadFailure& openFailure,
                          bool largeDocument = false);

// The same after `loader` loaded `path`: a large document (PSB) refused is
// named as such.
std::string StatusMessage(int status, const std::string& path, const CPsdImageLoader& loader);

// The status's name and reason, "PSD_ERR_HEADER: the file does not begin
// ...", or for a refused large document "PSD_ERR_HEADER: large document
// format (PSB) is not supported ...".
std::string StatusReason(int status, bool largeDocument);

// Why a load that succeeded gave no picture.
inline constexpr const char* kNothingDrawn =
    "the file loaded but no picture was drawn (its colour mode, channels, colour table or image data give "
    "nothing to draw)";

// The warning line (with its newline) for image data that ended early, or
// empty when it did not.
std::string EndedEarlyWarning(const LoadReport& report);

// The warning line (with its newline) for a file whose composite is not
// real and whose layers could not be composed, so that its picture is the
// placeholder composite the file holds (often plain white); empty otherwise.
std::string LayersNotComposedWarning(const LoadReport& report);

// Every warning line a load gives, in the order they are told.
std::string LoadWarnings(const LoadReport& report);
