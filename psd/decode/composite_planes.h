// Channels of the composite image read again after a load, at their place
// in the file (raw or PackBits), for what a front end asks for beside the
// drawn picture: the transparency plane at 8 bits, and a 16-bit document's
// samples at their own depth. Rows are read in parts on several threads,
// every channel asked for row by row, so that each output row is written
// while it is at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/os/positional_read.h"
#include "psd/header_probe.h"

// Where a channel's samples go: pixel (x, y)'s at first + y x rowBytes +
// x x pixelBytes, either reduced to 8 bits (a 16-bit sample rounded to the
// nearest of 255 levels) or, from a 16-bit document, as the file holds them
// (two bytes, most significant first).
struct PlaneTarget {
    int channel = 0;  // the file's channel index
    std::uint8_t* first = nullptr;
    std::size_t pixelBytes = 1;
    std::size_t rowBytes = 0;
    bool sixteenBits = false;
};

// Reads each target's channel of the composite whose compression field lies
// at `imageData`, on up to `threads` threads: false when the data cannot be
// read whole or its method is neither raw nor PackBits (what was stored then
// is not to be used). Depths 8 and 16 only; 16-bit samples are kept only from
// a 16-bit document.
bool ReadCompositeChannels(const CPositionalFile& file, const PsdHeaderFields& header, std::uint64_t imageData,
                           const std::vector<PlaneTarget>& targets, int threads);

// Runs `part(first, last)` over rows [0, rows) cut into up to `threads`
// parts of at least a few dozen rows, each on a thread of its own (the first
// on the calling one, and the rest there too where no thread can be had);
// true when every part was.
bool ForRowParts(int threads, std::uint64_t rows, const std::function<bool(std::uint64_t, std::uint64_t)>& part);
