#pragma once

#include <cstdint>

#include "psd/sections/psd_stream.h"

// Decodes `channels` PackBits-encoded channels of `channelBytes` bytes each,
// back to back, into `planar`. The output position runs on across channels, so
// a run that overshoots a channel shifts the ones after it; bytes that would
// land past `size` are dropped. Decoding stops altogether at the first header
// or data byte that cannot be read. Returns the final output position, which
// may lie past `size`: everything before it (within `size`) was written.
std::uint64_t DecodePackBits(CPsdStream& stream, BYTE* planar, std::uint64_t size, std::int64_t channels,
                             std::uint64_t channelBytes);

// One row of `rowBytes` decoded bytes from `count` encoded bytes, when the
// row's byte count agrees with DecodePackBits: true only when the units at
// `input` write exactly `rowBytes` bytes, no run crossing the row's end, and
// every byte of the `count` left after them is a no-op header (128). Such
// trailing no-ops, `trailingNoOps` of them, DecodePackBits reads as the first
// units of the next row or channel, to no effect; after the last row of the
// last channel it never reads them. `row` receives the bytes; it may be null,
// which only checks the agreement.
bool DecodePackBitsRow(const BYTE* input, std::size_t count, BYTE* row, std::size_t rowBytes,
                       std::size_t& trailingNoOps);
