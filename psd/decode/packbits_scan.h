// The walk DecodePackBits makes over run-length data, taken from input that
// can be read at offsets, without a buffer for its output: a first pass
// finds which unit writes each of a few chosen output positions and how far
// the output reaches, and any stretch of the output can then be decoded
// again from the unit that covers its start. Used where the data ends before
// the decoder is done, so that the picture it leaves can be drawn band by
// band rather than from a full-size copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/os/positional_read.h"
#include "platform/win32_gdi.h"

// The input a walk reads: [start, end) of `source`, through a window buffer
// of `capacity` bytes (at least 129, one unit whole) that belongs to the
// caller; one window per thread.
class CPackBitsInput {
   public:
    CPackBitsInput(const CPositionalFile& source, std::uint64_t end, BYTE* window, std::size_t capacity)
        : m_source(source), m_end(end), m_window(window), m_capacity(capacity)
    {
    }

    // The bytes from `offset` on, at least `want` of them unless the input
    // ends first (`available` tells how many are there, 0 at the end); null
    // when a read fails.
    const BYTE* At(std::uint64_t offset, std::size_t want, std::size_t& available);
    std::uint64_t End() const { return m_end; }

   private:
    const CPositionalFile& m_source;
    std::uint64_t m_end;
    BYTE* m_window;
    std::size_t m_capacity;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowEnd = 0;
};

// The unit (a literal or repeat run) that writes a given output position.
struct PackBitsUnit {
    std::uint64_t input = 0;   // offset of its header
    std::uint64_t output = 0;  // output position of its first byte
};

struct PackBitsWalk {
    // Whether every channel was decoded before the input ended; when not,
    // the decoder read on to the end of the input.
    bool completed = false;
    // The output position the decoder reached, as DecodePackBits returns it:
    // every byte before it was written.
    std::uint64_t reached = 0;
};

// DecodePackBits' walk over `channels` channels of `channelBytes` bytes:
// units[i] receives the unit that writes output position targets[i]
// (ascending), for each target below the position reached; the others are
// left as they are. False when a read fails.
bool WalkPackBits(CPackBitsInput& input, std::uint64_t start, std::int64_t channels,
                  std::uint64_t channelBytes, const std::vector<std::uint64_t>& targets,
                  std::vector<PackBitsUnit>& units, PackBitsWalk& walk);

// Output positions [from, from + count) of the same walk into `destination`,
// decoded from `unit`, the unit that writes `from` (or any unit at or before
// it; not used when `from` is at or past `reached`); positions at or past
// `reached` get `fill`, as the decoder's buffer keeps its fill value there.
// False when a read fails.
bool DecodePackBitsStretch(CPackBitsInput& input, PackBitsUnit unit, std::uint64_t from, std::size_t count,
                           std::uint64_t reached, BYTE fill, BYTE* destination);
