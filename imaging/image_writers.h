// The two encoders of a drawn bitmap: PNG (imaging/png_writer.cpp, the same
// code on every build) and BMP (the 24-bit bitmap itself behind its file
// header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/banded_deflate.h"
#include "imaging/dib_view.h"

struct PngWriteOptions {
    // 0: ORVANE_THREADS where it is set, the machine's cores otherwise. The
    // file's bytes are the same whatever the number.
    int threads = 0;
    DeflateSettings deflate;
};

// Each writes the whole file on an open stream; false with `error` set on
// failure.
bool WriteBmp(const DibView& picture, std::FILE* file, std::string& error);
bool WritePng(const DibView& picture, std::FILE* file, std::string& error);
bool WritePng(const DibView& picture, std::FILE* file, const PngWriteOptions& options, std::string& error);

// The most memory WritePng holds beside the picture for one of `width` x
// `height` pixels written as `samples` samples a pixel (grey 1, grey and
// alpha 2, RGB 3, RGBA 4) of `sampleBytes` bytes each (1, or 2 at 16 bits),
// on `threads` threads (0 as in PngWriteOptions), for a caller that shares
// memory out between several encoders.
std::uint64_t PngWriterHeldBytes(std::int32_t width, std::int32_t height, std::size_t samples,
                                 std::size_t sampleBytes, int threads,
                                 const DeflateSettings& deflate = DeflateSettings{});
