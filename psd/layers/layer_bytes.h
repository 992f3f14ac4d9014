// Where the layer section is read from: bytes at known offsets of the file,
// from any thread. The loader reads the layer section this way only, after
// the front-to-back stages are done, so that the stream's own reading and
// what it consumes stay exactly as they are for every other file.
#pragma once

#include <cstddef>
#include <cstdint>

class CLayerBytes {
   public:
    virtual ~CLayerBytes() = default;
    // The bytes there are to read.
    virtual std::uint64_t Size() const = 0;
    // True only when all `count` bytes at `offset` arrived. Safe to call
    // from several threads at once.
    virtual bool ReadAt(std::uint64_t offset, void* destination, std::size_t count) const = 0;
};
