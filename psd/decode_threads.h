// How many threads a load decodes and draws its image on.
#pragma once

// Threads beyond this bring nothing for pictures of the sizes a PSD file
// holds, and each one holds a band buffer of its own.
constexpr int kMaxDecodeThreads = 32;

// ORVANE_THREADS when it holds a positive number (1 is the single-threaded
// path), otherwise the machine's hardware threads; at most kMaxDecodeThreads.
int DecodeThreadsFromEnvironment();
