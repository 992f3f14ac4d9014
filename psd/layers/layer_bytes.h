// Where the layer section is read from: bytes at known offsets of the file,
// from any thread. The loader reads the layer section this way only, after
// the front-to-back stages are done, so that the stream's own reading and
// what it consumes stay exactly as they are for every other file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/os/positional_read.h"

class CLayerBytes {
   public:
    // Reads through `input` (the file being loaded, or its bytes in memory),
    // which must outlive this object.
    explicit CLayerBytes(const CPositionalFile& input) : m_input(input) {}

    // The bytes there are to read.
    std::uint64_t Size() const { return m_input.Size(); }
    // True only when all `count` bytes at `offset` arrived (always for none).
    // Safe to call from several threads at once.
    bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const
    {
        return count == 0 || m_input.ReadAt(offset, destination, count);
    }

   private:
    const CPositionalFile& m_input;
};
