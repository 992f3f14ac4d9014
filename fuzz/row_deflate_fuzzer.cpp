// libFuzzer entry point for the PNG writer's row coder (imaging/row_deflate.h):
// the input's first byte picks the pixel size (1 to 8) and how many pieces
// the rest is cut into (1 to 32, at places the next bytes give), each piece
// coded with the bytes before it as its history, the last one final. The
// pieces laid end to end must inflate through zlib to exactly the bytes
// coded, and no piece may pass the coder's bound; anything else, like every
// sanitizer report, is a finding.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/row_deflate.h"

namespace {

[[noreturn]] void Finding(const char* what)
{
    std::fprintf(stderr, "row coder: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t pixelBytes = 1 + (data[0] & 7u);
    const std::size_t pieces = 1 + (data[0] >> 3);
    const std::uint8_t* bytes = data + 1;
    const std::size_t count = size - 1;
    // Cuts from the bytes themselves, so that the fuzzer moves them with
    // the data: each piece's end a share of what is left.
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    for (std::size_t piece = 1; piece < pieces && at < count; ++piece) {
        at += (count - at) * bytes[(piece * 7919) % count] / 256;
        ends.push_back(at);
    }
    ends.push_back(count);

    static RowDeflater coder;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> piece;
    std::string error;
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        piece.clear();
        if (!coder.Deflate(bytes + begin, end - begin, begin, pixelBytes, end == count, piece, error)) {
            Finding(error.c_str());
        }
        if (piece.size() > RowDeflateBound(end - begin)) {
            Finding("a piece passed the bound");
        }
        stream.insert(stream.end(), piece.begin(), piece.end());
        begin = end;
    }

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) {
        Finding("zlib could not start");
    }
    std::vector<std::uint8_t> back(count + 1);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = back.data();
    z.avail_out = static_cast<uInt>(back.size());
    const int result = inflate(&z, Z_FINISH);
    const std::size_t inflated = z.total_out;
    const bool allRead = z.avail_in == 0;
    inflateEnd(&z);
    if (result != Z_STREAM_END || !allRead) {
        Finding("zlib does not read the stream to its end");
    }
    if (inflated != count || !std::equal(bytes, bytes + count, back.begin())) {
        Finding("the stream inflates to other bytes");
    }
    return 0;
}
