// Writing a drawn bitmap to a file, as PNG or BMP by the output's name. The
// file appears whole under its name or not at all.
#pragma once

#include <string>

#include "imaging/dib_view.h"
#include "imaging/image_writers.h"

enum class ExportFormat { Png, Bmp, Unknown };

// By the output name's extension, in any letter case.
ExportFormat ExportFormatFor(const std::string& path);

// Writes the picture to `path` through a temporary file beside it that is
// renamed over `path` only once it is complete. On failure nothing is left
// behind and `error` says why. `threads` is the PNG encoder's (0: its own
// choice).
bool ExportPicture(const DibView& picture, ExportFormat format, const std::string& path, std::string& error,
                   int threads = 0);
