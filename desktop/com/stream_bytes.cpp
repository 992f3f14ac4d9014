#include "desktop/com/stream_bytes.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "psd/resource_lookup.h"

namespace {

// One Read asks for at most this much, well inside a ULONG and small
// enough for any stream implementation's own buffers.
constexpr std::uint64_t kReadChunk = std::uint64_t{16} << 20;

// Enough for the header and both section lengths before the resources of a
// document with a palette, the largest colour data most files have.
constexpr std::uint64_t kFirstRead = kPsdHeaderBytes + 4 + 768 + 4;

// Reads from the stream's position on into `into`, up to `count` bytes;
// `got` says how many came (fewer where the stream ends).
HRESULT ReadInto(IStream* stream, BYTE* into, std::uint64_t count, std::uint64_t& got)
{
    got = 0;
    while (got < count) {
        const auto ask = static_cast<ULONG>(std::min(kReadChunk, count - got));
        ULONG read = 0;
        const HRESULT result = stream->Read(into + got, ask, &read);
        if (FAILED(result)) {
            return result;
        }
        got += std::min<std::uint64_t>(read, ask);
        if (read == 0) {
            break;  // the stream ended before its size
        }
    }
    return S_OK;
}

HRESULT AllocateBuffer(std::uint64_t size, std::unique_ptr<CFileSizedBuffer>& bytes)
{
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        return E_OUTOFMEMORY;
    }
    try {  // refused by the budget before a byte is read
        bytes = std::make_unique<CFileSizedBuffer>(static_cast<std::int64_t>(size));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The document's bytes from its start to the end of its resource section
// (or of the stream), the header probed on the first read.
HRESULT ReadThroughResources(IStream* stream, StreamDocument& document)
{
    const LARGE_INTEGER start{};
    HRESULT result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) {
        return result;
    }
    STATSTG stat{};
    result = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(result)) {
        return result;
    }
    const std::uint64_t total = stat.cbSize.QuadPart;
    BYTE first[kFirstRead];
    std::uint64_t got = 0;
    result = ReadInto(stream, first, std::min(total, kFirstRead), got);
    if (FAILED(result)) {
        return result;
    }
    document.isDocument = ProbeHeader(first, static_cast<std::size_t>(got), document.header);
    if (!document.isDocument) {
        return S_OK;
    }
    std::uint64_t wanted = ResourceSectionEnd(first, static_cast<std::size_t>(got));
    if (wanted == 0) {
        // The colour data is longer than the first read: its length alone
        // tells where the resource section's length lies.
        wanted = total;
    }
    wanted = std::min(std::max(wanted, got), total);
    result = AllocateBuffer(wanted, document.bytes);
    if (FAILED(result)) {
        return result;
    }
    std::copy(first, first + got, document.bytes->Data());
    std::uint64_t rest = 0;
    result = ReadInto(stream, document.bytes->Data() + got, wanted - got, rest);
    if (FAILED(result)) {
        return result;
    }
    const std::uint64_t have = got + rest;
    // Where a long colour table hid the resource section's length, the
    // bytes after it are read only as far as that section goes.
    const std::uint64_t end = ResourceSectionEnd(document.bytes->Data(), static_cast<std::size_t>(have));
    document.size = static_cast<std::size_t>(end != 0 ? std::min(end, have) : have);
    return S_OK;
}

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
    result = AllocateBuffer(remaining, bytes);
    if (FAILED(result)) {
        return result;
    }
    std::uint64_t got = 0;
    result = ReadInto(stream, bytes->Data(), remaining, got);
    if (FAILED(result)) {
        bytes.reset();
        return result;
    }
    size = static_cast<std::size_t>(got);
    return S_OK;
}

HRESULT ReadStreamDocument(IStream* stream, StreamExtent extent, StreamDocument& document)
{
    document = StreamDocument();
    if (extent == StreamExtent::kThroughResources) {
        return ReadThroughResources(stream, document);
    }
    const HRESULT result = ReadWholeStream(stream, document.bytes, document.size);
    if (SUCCEEDED(result)) {
        document.isDocument = ProbeHeader(document.bytes->Data(), document.size, document.header);
    }
    return result;
}
