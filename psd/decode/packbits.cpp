/*
 * Expands PackBits data in two ways. DecodePackBits runs through a stream channel by channel,
 * letting runs cross boundaries and keeping what arrived before the data ended. DecodePackBitsRow
 * takes one row already in memory and refuses it unless its units fill the row exactly, which is
 * what lets a row be decoded on its own with the same result.
 */
#include "psd/decode/packbits.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies a literal run of `length` bytes from the stream, window by window.
bool CopyLiteral(CPsdStream& stream, BYTE* planar, std::uint64_t size, std::uint64_t& out,
                 std::uint64_t length)
{
    while (length > 0) {
        std::size_t available = 0;
        const BYTE* bytes = stream.Buffered(available);
        if (bytes == nullptr) {
            stream.MarkEnd();
            return false;
        }
        const std::uint64_t step = std::min<std::uint64_t>(available, length);
        // Bytes past the end of the buffer are still consumed and counted: with size 10, out 8 and
        // a step of 5, two bytes are stored and out becomes 13.
        if (out < size) {
            std::memcpy(planar + out, bytes, static_cast<std::size_t>(std::min(step, size - out)));
        }
        // The window is given up only after the copy, since `bytes` points into it.
        stream.Consume(static_cast<std::size_t>(step));
        out += step;
        length -= step;
    }
    return true;
}

}  // namespace

std::uint64_t DecodePackBits(CPsdStream& stream, BYTE* planar, std::uint64_t size, std::int64_t channels,
                             std::uint64_t channelBytes)
{
    std::uint64_t out = 0;
    for (std::int64_t channel = 0; channel < channels; ++channel) {
        // Counts this channel alone, while `out` runs on. With channels of 4 bytes, a first run of
        // 6 ends the channel and the next one starts at 6, not 4.
        std::uint64_t produced = 0;
        while (produced < channelBytes) {
            const int header = stream.ReadByte();
            if (header < 0) {
                return out;
            }
            if (header < 128) {
                const std::uint64_t length = static_cast<std::uint64_t>(header) + 1;
                produced += length;
                if (!CopyLiteral(stream, planar, size, out, length)) {
                    return out;
                }
            } else if (header > 128) {
                const int value = stream.ReadByte();
                if (value < 0) {
                    return out;
                }
                // Header 255 repeats the value 2 times and header 129 repeats it 128 times.
                const std::uint64_t length = 257 - static_cast<std::uint64_t>(header);
                produced += length;
                if (out < size) {
                    std::memset(planar + out, value, static_cast<std::size_t>(std::min(length, size - out)));
                }
                out += length;
            }
            // A header of 128 is no operation.
        }
    }
    return out;
}

bool DecodePackBitsRow(const BYTE* input, std::size_t count, BYTE* row, std::size_t rowBytes,
                       std::size_t& trailingNoOps)
{
    std::size_t in = 0;
    std::size_t out = 0;
    while (out < rowBytes) {
        if (in >= count) {
            return false;
        }
        const unsigned header = input[in++];
        if (header < 128) {
            const std::size_t length = header + 1u;
            // Comparing with what is left, rather than adding to the positions, keeps the test
            // from wrapping; `out` and `in` never pass their limits here.
            if (length > rowBytes - out || length > count - in) {
                return false;
            }
            if (row != nullptr) {
                std::memcpy(row + out, input + in, length);
            }
            in += length;
            out += length;
        } else if (header > 128) {
            const std::size_t length = 257u - header;
            if (length > rowBytes - out || in >= count) {
                return false;
            }
            if (row != nullptr) {
                std::memset(row + out, input[in], length);
            }
            ++in;
            out += length;
        }
        // A header of 128 is no operation, here as in DecodePackBits.
    }
    // Bytes left over would be read by DecodePackBits as the first units of
    // the next row (or channel); no-op headers there change nothing, anything
    // else would.
    trailingNoOps = count - in;
    // With nothing left over this is true as well.
    return std::all_of(input + in, input + count, [](BYTE header) { return header == 128; });
}
