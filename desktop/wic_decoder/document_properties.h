// What the Details pane and tooltips show of a document, from its header
// and image resources alone: the stream is read only up to the end of the
// resource section (the loader is run on those bytes and stops where the
// layer section would start), never its pixels.
#pragma once

#include <windows.h>

#include <cstdint>

struct PsdSummary {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bits each pixel is stored in: channels times bits per channel.
    std::uint32_t bitDepth = 0;
    double dpiX = 96.0;
    double dpiY = 96.0;
    // sRGB for the modes the viewer shows as they are stored (bitmap, gray,
    // indexed, RGB, duotone) without an embedded profile; uncalibrated for
    // any document with its own ICC profile, and for CMYK, Lab and
    // multichannel, which are converted.
    unsigned short colorSpace = 0;
};

// The stream's failure, E_OUTOFMEMORY for resources beyond the memory
// budget, E_FAIL for bytes that are no version-1 document.
HRESULT ReadPsdSummary(IStream* stream, PsdSummary& properties);
