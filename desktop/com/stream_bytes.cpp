#include "desktop/com/stream_bytes.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

// One Read asks for at most this much, well inside a ULONG and small
// enough for any stream implementation's own buffers.
constexpr std::uint64_t kReadChunk = std::uint64_t{16} << 20;

}  // namespace

HRESULT ReadWholeStream(IStream* stream, std::unique_ptr<CFileSizedBuffer>& bytes, std::size_t& size)
{
    bytes.reset();
    size = 0;
    LARGE_INTEGER start{};
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, &position))) {
        position.QuadPart = 0;
        if (FAILED(stream->Seek(start, STREAM_SEEK_CUR, &position))) {
            position.QuadPart = 0;
        }
    }
    STATSTG stat{};
    HRESULT result = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(result)) {
        return result;
    }
    const std::uint64_t total = stat.cbSize.QuadPart;
    const std::uint64_t remaining = total > position.QuadPart ? total - position.QuadPart : 0;
    if (remaining > static_cast<std::uint64_t>(INT64_MAX)) {
        return E_OUTOFMEMORY;
    }
    try {  // refused by the budget before a byte is read
        bytes = std::make_unique<CFileSizedBuffer>(static_cast<std::int64_t>(remaining));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::uint64_t got = 0;
    while (got < remaining) {
        const auto ask = static_cast<ULONG>(std::min(kReadChunk, remaining - got));
        ULONG read = 0;
        result = stream->Read(bytes->Data() + got, ask, &read);
        if (FAILED(result)) {
            bytes.reset();
            return result;
        }
        got += std::min<std::uint64_t>(read, ask);
        if (read == 0) {
            break;  // the stream ended before its size
        }
    }
    size = static_cast<std::size_t>(got);
    return S_OK;
}
