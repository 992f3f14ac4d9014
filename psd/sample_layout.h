// How a decoded sample buffer is laid out for the renderer: where each
// pixel's samples start, and how wide each stored sample is. Channel k of the
// pixel at byte p lies at p + k * sampleBytes.
#pragma once

#include <cstdint>

struct SampleLayout {
    std::int64_t size = 0;         // bytes in the buffer
    std::int64_t pixelStride = 0;  // bytes from one pixel to the next
    std::int64_t sampleBytes = 0;  // bytes kept per sample, most significant first
};
