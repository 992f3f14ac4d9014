// How many threads a load decodes and draws its image on.
#pragma once

#include <cstdint>

// Threads beyond this bring nothing for pictures of the sizes a PSD file
// holds, and each one holds a band buffer of its own.
constexpr int kMaxDecodeThreads = 32;

// ORVANE_THREADS when it holds a positive number (1 runs the banded paths on
// the calling thread), at most kMaxDecodeThreads; 0 when it does not.
int DecodeThreadsSetting();

// The machine's hardware threads, at most kMaxDecodeThreads.
int MachineDecodeThreads();

// No more of the machine's `threads` than a picture of `bitmapBytes` gives
// work to: one for each 2 MiB of its bitmap, and at least one. Every thread
// costs its start (about 0.4 ms under Wine) and its band buffer, which a
// small picture does not repay.
int DecodeThreadsForPicture(int threads, std::int64_t bitmapBytes);
