// A deflate coder of its own for filtered PNG rows whose bytes are mostly
// noise to a general matcher: pictures with alpha and 16-bit samples.
//
// On such rows zlib spends most of its time a byte looking for matches it
// rarely finds, and its run-length strategy looks one byte back only. What
// repeats in filtered rows is a run (a flat area: zeros after the Sub or Up
// filter) or a whole pixel (a gradient: the same differences every pixel,
// which at 16 bits is 6 or 8 bytes back). So this coder looks at exactly
// two distances, one byte and one pixel back, takes the longer match
// greedily, counts the symbols of each block and codes it with Huffman
// tables made for it (or stored, where that is smaller), through a 64-bit
// bit writer. On the 8k RGBA and 16-bit RGB inputs it takes 0.4 and 0.24
// of the time zlib's Huffman coding alone takes on the same rows, and its
// output is 1.005 and 0.88 of that size (bench/README.md, "The row coder").
//
// What it writes is plain deflate (RFC 1951) any inflater reads. Every code
// is complete and at most 15 bits long (7 for the code-length code), and a
// block is never longer than its bytes stored, so the output never passes
// RowDeflateBound. Its bytes depend only on the input, never on a thread or
// a build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most bytes RowDeflater::Deflate appends for `count` bytes.
std::size_t RowDeflateBound(std::size_t count);

// One thread's coder, its token buffer kept from call to call.
class RowDeflater {
   public:
    // The nearest and farthest distance looked at: one byte, and a pixel of
    // up to 8 bytes (RGBA at 16 bits).
    static constexpr std::size_t kMaxPixelBytes = 8;
    // Symbols a block holds at most before its tables are made: enough that
    // the tables' own bytes are small beside the block's, few enough that
    // the tables follow a picture's areas.
    static constexpr std::size_t kBlockSymbols = std::size_t{1} << 15;

    // Deflates `count` bytes at `data` into raw deflate blocks appended to
    // `out`, matching bytes one byte and `pixelBytes` (1 to kMaxPixelBytes)
    // back, and reaching back before `data` by at most `history` bytes
    // (which must be readable there). Ends on a byte boundary: with the
    // final block where `last`, else with an empty stored block (a sync
    // flush), so that such pieces laid end to end are one stream. False with
    // `error` set only where the arguments are out of range.
    bool Deflate(const std::uint8_t* data, std::size_t count, std::size_t history, std::size_t pixelBytes,
                 bool last, std::vector<std::uint8_t>& out, std::string& error);

    // The memory one coder holds (its token buffer).
    static constexpr std::size_t kHeldBytes = kBlockSymbols * sizeof(std::uint16_t);

   private:
    std::vector<std::uint16_t> m_symbols;
};
