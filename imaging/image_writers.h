// The two encoders of a drawn bitmap: PNG (through the Windows Imaging
// Component on Windows, through libpng elsewhere where the build has it) and
// BMP (the 24-bit bitmap itself behind its file header).
#pragma once

#include <cstdio>
#include <string>

#include "imaging/dib_view.h"

// Whether this build can write PNG files.
bool PngExportAvailable();

// Each writes the whole file on an open stream; false with `error` set on
// failure.
bool WriteBmp(const DibView& picture, std::FILE* file, std::string& error);
bool WritePng(const DibView& picture, std::FILE* file, std::string& error);
