// One zlib stream made on several threads, as pigz makes one: the data is cut
// into bands of a fixed size, each band deflated on its own with the 32 KiB
// before it as its dictionary and ended on a full flush (the last one on the
// stream's end), so that the pieces laid end to end form one deflate stream;
// their Adler-32 check values are joined into the stream's. The bands depend
// only on the data's length, never on the thread count, so the stream's bytes
// are the same on one thread or many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// zlib's level and strategy (Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_RLE 3)
// and the band size. The defaults are the PNG writer's, chosen by measurement
// (bench/png_deflate_settings.cpp): on filtered picture rows, run-length
// matching gives files as small as zlib's level 6 in a sixth of its time.
//
// `rowPixelBytes` (1 to 8) codes every band with the row coder
// (imaging/row_deflate.h) in place of zlib, matching one byte and this many
// bytes back, with only those bytes before the band as its history; 0
// leaves the bands to zlib and the settings above.
struct DeflateSettings {
    int level = 1;
    int strategy = 3;  // Z_RLE
    std::size_t bandBytes = std::size_t{1} << 20;
    std::size_t rowPixelBytes = 0;
};

// Writes bytes [begin, end) of the data to `out`. `worker` (below the thread
// count) tells apart the threads that call it at the same time, for scratch
// space of their own.
using DataSource = std::function<void(std::uint64_t begin, std::uint64_t end, std::uint8_t* out, int worker)>;

// How many bands, and so pieces, data of `totalBytes` is deflated in.
std::size_t DeflateBandCount(std::uint64_t totalBytes, const DeflateSettings& settings);

// Called on the thread that made it with each band's piece as soon as it is
// made (the last one still without the trailer), for work on the pieces
// that may as well run in parallel.
using PieceDone = std::function<void(std::size_t band, const std::vector<std::uint8_t>& piece)>;

// Called with each piece in the stream's order, one call at a time (on
// whichever thread finished the piece that was next), the last one with the
// Adler-32 trailer; false stops the stream.
using PieceWrite = std::function<bool(std::size_t band, const std::vector<std::uint8_t>& piece)>;

// How many pieces DeflateInBands holds at most on `threads` threads: those
// being made and those made but not yet written, each one band long at most
// (with zlib's bound on what a band can grow to). A thread may run ahead of
// the piece to be written next by this many bands and no further.
int PiecesInFlight(int threads);

// Deflates the data into one zlib stream, its pieces written in order as
// they are ready, as pigz writes them: the first starts with the zlib
// header, the last ends with the trailer. False with `error` set when zlib
// or memory failed, or when `write` returned false (then `error` is
// "the output stopped").
bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, const PieceWrite& write, std::string& error,
                    const PieceDone& pieceDone = nullptr);

// The same with every piece kept, in order, for a caller that wants them all.
bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, std::vector<std::vector<std::uint8_t>>& pieces, std::string& error,
                    const PieceDone& pieceDone = nullptr);
