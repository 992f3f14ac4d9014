// A 16-bit document's composite at its own depth, for a front end that
// writes more than 8 bits a sample: its grey or red, green and blue samples
// read again from the file after the picture is drawn, and its transparency
// beside them where the load kept one, interleaved pixel by pixel as PNG
// holds them. Greyscale, duotone (its first channel, as it is drawn) and
// RGB documents only: every other mode's colours are converted on drawing,
// to 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/os/positional_read.h"
#include "psd/composite_transparency.h"
#include "psd/header_probe.h"
#include "psd/zeroed_bytes.h"

struct DeepSamples {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA


    // Room for `width` x `height` pixels of `channels` samples, zeroed; a
    // large block is pages of its own, first touched by whoever writes them.
    // False (and nothing held) where there is not that much memory.
    bool Allocate(std::int32_t width, std::int32_t height, int channels);

    // Rows top first, each pixel's samples big-endian, the alpha last.
    std::uint8_t* Data() const { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }
    bool Present() const { return m_bytes.data() != nullptr; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * 2; }

   private:
    void Release();

    CZeroedBytes m_bytes;
};

// The colour channels a document's 16-bit samples are kept for: 1 or 3, or
// 0 where none are (another depth or mode).
int DeepColourChannels(const PsdHeaderFields& header);

// The file's channel whose samples follow the colours: the transparency's,
// where `transparency` holds a plane that is not opaque throughout; -1
// otherwise, and for a document that has no 16-bit samples to keep.
int DeepAlphaChannel(const PsdHeaderFields& header, const CompositeTransparency& transparency);

// Reads the composite's colour samples at 16 bits and, where `transparency`
// holds a plane that is not opaque throughout, its channel's samples after
// them, taking a white matte out of the colours where it says they were
// matted. False (and `result` empty) where the document has none to keep,
// the data cannot be read whole, or the samples would not fit in the
// loader's memory budget.
bool ReadDeepSamples(const CPositionalFile& file, const PsdHeaderFields& header, std::uint64_t imageData,
                     const CompositeTransparency& transparency, DeepSamples& result, int threads = 1);

// Keeps samples that were already read as ReadDeepSamples would read them
// (the colours, and DeepAlphaChannel's channel after them), with what it
// does after the read: the budget's say and the matte taken out. False (and
// `result` empty) where they are not of that shape or the budget refuses.
bool KeepDeepSamplesRead(DeepSamples read, const PsdHeaderFields& header, const CompositeTransparency& transparency,
                         DeepSamples& result, int threads = 1);

// Takes the white matte out of 16-bit colours under their alpha (the last
// channel): colour = (stored - (65535 - a)) x 65535 / a, rounded and
// clamped; 0 where a is 0.
void RemoveWhiteMatte(DeepSamples& samples, int threads = 1);
