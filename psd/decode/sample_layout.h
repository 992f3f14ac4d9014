// How a decoded sample buffer is laid out for the renderer: where each
// pixel's samples start, how far apart its channels lie and how wide each
// stored sample is. Channel k of the pixel at byte p lies at
// p + k * channelStride: interleaved buffers have channelStride = sampleBytes,
// planar ones (one channel plane after another) the size of a plane.
#pragma once

#include <cstdint>

#include "psd/file_sized_memory.h"

struct SampleLayout {
    std::int64_t size = 0;           // bytes in the buffer
    std::int64_t pixelStride = 0;    // bytes from one pixel to the next
    std::int64_t sampleBytes = 0;    // bytes kept per sample, most significant first
    std::int64_t channelStride = 0;  // bytes from one channel of a pixel to the next

    static SampleLayout Interleaved(std::int64_t size, std::int64_t pixelStride, std::int64_t sampleBytes)
    {
        return SampleLayout{size, pixelStride, sampleBytes, sampleBytes};
    }
    // Planes of `pixels` samples each, back to back. A plane's size may not
    // fit in 64 bits when there are no channels at all (the buffer is then
    // empty): it is -1 then, and nothing is drawn from it.
    static SampleLayout Planar(std::int64_t size, std::int64_t pixels, std::int64_t sampleBytes)
    {
        return SampleLayout{size, sampleBytes, sampleBytes, SizeProduct({pixels, sampleBytes})};
    }
};
