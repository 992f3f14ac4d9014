// Writing a drawn bitmap to a file: PNG (through the Windows Imaging
// Component on Windows, through libpng elsewhere where the build has it) or
// BMP (the 24-bit bitmap itself behind its file header). The file appears
// whole under its name or not at all.
#pragma once

#include <cstdio>
#include <string>

#include "tools/dib_view.h"

enum class ExportFormat { Png, Bmp, Unknown };

// By the output name's extension, in any letter case.
ExportFormat ExportFormatFor(const std::string& path);

// Whether this build can write PNG files.
bool PngExportAvailable();

// Writes the picture to `path` through a temporary file beside it that is
// renamed over `path` only once it is complete. On failure nothing is left
// behind and `error` says why.
bool ExportPicture(const DibView& picture, ExportFormat format, const std::string& path, std::string& error);

// The two encoders, on an open stream; false with `error` set on failure.
bool WriteBmp(const DibView& picture, std::FILE* file, std::string& error);
bool WritePng(const DibView& picture, std::FILE* file, std::string& error);
