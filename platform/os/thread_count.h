// How many threads a piece of work runs on, by one rule for every fan-out
// (the banded decode, the layer composer, the PNG encoder, the scaler, the
// pixbuf module's reordering, the batch): the number asked for when there is
// one; else ORVANE_THREADS; else the machine's hardware threads; never more
// than kMaxThreads, and no more than the work repays.
#pragma once

#include <cstdint>

// Threads beyond this bring nothing for pictures of the sizes a PSD file
// holds, and each one holds scratch memory of its own.
inline constexpr int kMaxThreads = 32;

// ORVANE_THREADS when it holds a positive number (1 runs everything on the
// calling thread), at most kMaxThreads; 0 when it does not.
int ThreadsSetting();

// The machine's hardware threads, at least 1 and at most kMaxThreads.
int MachineThreads();

// `asked` when it is positive (at most kMaxThreads), else ThreadsSetting()
// when set, else MachineThreads().
int ThreadsToUse(int asked = 0);

// No more of `threads` than `work` units give work to: one thread for each
// `workPerThread` of them, and at least one. Every thread costs its start
// (about 0.4 ms under Wine) and its scratch memory, which a small piece of
// work does not repay.
int ThreadsForWork(int threads, std::uint64_t work, std::uint64_t workPerThread);
