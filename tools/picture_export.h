// Writing a drawn bitmap as PNG or BMP: the format by the output's name or
// as asked for, into an output prepared as the user pointed (OutputFile).
#pragma once

#include <functional>
#include <string>

#include "imaging/dib_view.h"
#include "imaging/image_writers.h"
#include "tools/output_file.h"

enum class ExportFormat { Png, Bmp, Unknown };

// By the output name's extension, in any letter case.
ExportFormat ExportFormatFor(const std::string& path);

// "png" or "bmp", in any letter case, as --format takes them.
ExportFormat ExportFormatNamed(const std::string& name);

// Opens the prepared output, encodes the picture into it and commits it. On
// failure the output is abandoned (a regular file keeps what it held) and
// `error` says why. `threads` is the PNG encoder's (0: its own choice).
bool ExportPicture(const DibView& picture, ExportFormat format, OutputFile& output, std::string& error,
                   int threads = 0);
// The same, calling `encoded` once the picture is encoded, before the
// output is committed: from then on the picture is not read.
bool ExportPicture(const DibView& picture, ExportFormat format, OutputFile& output, std::string& error, int threads,
                   const std::function<void()>& encoded);
