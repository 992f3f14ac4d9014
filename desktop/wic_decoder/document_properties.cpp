#include "desktop/wic_decoder/document_properties.h"

#include <algorithm>
#include <memory>
#include <new>

#include "desktop/wic_decoder/document_resolution.h"
#include "desktop/wic_decoder/image_property_keys.h"
#include "desktop/wic_decoder/resource_blocks.h"
#include "psd/colour_modes.h"
#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"

namespace {

constexpr std::int16_t kIccProfile = 1039;
// Enough for the header and both section lengths before the resources of a
// document with a palette, the largest colour data most files have.
constexpr std::uint64_t kFirstRead = kPsdHeaderBytes + 4 + 768 + 4;

// Reads from the stream's position on into the buffer, up to `count` bytes;
// `got` says how many came (fewer where the stream ends).
HRESULT ReadInto(IStream* stream, BYTE* into, std::uint64_t count, std::uint64_t& got)
{
    got = 0;
    while (got < count) {
        const auto ask = static_cast<ULONG>(std::min<std::uint64_t>(count - got, std::uint64_t{16} << 20));
        ULONG read = 0;
        const HRESULT result = stream->Read(into + got, ask, &read);
        if (FAILED(result)) {
            return result;
        }
        got += std::min<std::uint64_t>(read, ask);
        if (read == 0) {
            break;
        }
    }
    return S_OK;
}

// The document's bytes from its start to the end of its resource section
// (or of the stream), counted against the memory budget.
HRESULT ReadLeadingBytes(IStream* stream, std::unique_ptr<CFileSizedBuffer>& bytes, std::size_t& size)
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
    PsdHeaderFields header;
    if (!ProbeHeader(first, static_cast<std::size_t>(got), header)) {
        return E_FAIL;
    }
    std::uint64_t wanted = ResourceSectionEnd(first, static_cast<std::size_t>(got));
    if (wanted == 0) {
        // The colour data is longer than the first read: its length alone
        // tells where the resource section's length lies.
        wanted = total;
    }
    wanted = std::min(std::max(wanted, got), total);
    if (wanted > static_cast<std::uint64_t>(INT64_MAX)) {
        return E_OUTOFMEMORY;
    }
    try {
        bytes = std::make_unique<CFileSizedBuffer>(static_cast<std::int64_t>(wanted));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::copy(first, first + got, bytes->Data());
    std::uint64_t rest = 0;
    result = ReadInto(stream, bytes->Data() + got, wanted - got, rest);
    if (FAILED(result)) {
        return result;
    }
    const std::uint64_t have = got + rest;
    // Where a long colour table hid the resource section's length, the
    // bytes after it are read only as far as that section goes.
    const std::uint64_t end = ResourceSectionEnd(bytes->Data(), static_cast<std::size_t>(have));
    size = static_cast<std::size_t>(end != 0 ? std::min(end, have) : have);
    return S_OK;
}

bool ShownAsStored(std::int16_t mode)
{
    return mode == kBitmapMode || mode == kGreyscale || mode == kIndexed || mode == kRgb || mode == kDuotone;
}

}  // namespace

HRESULT ReadPsdSummary(IStream* stream, PsdSummary& properties)
{
    properties = PsdSummary();
    std::unique_ptr<CFileSizedBuffer> bytes;
    std::size_t size = 0;
    const HRESULT read = ReadLeadingBytes(stream, bytes, size);
    if (FAILED(read)) {
        return read;
    }
    PsdHeaderFields header;
    if (!ProbeHeader(bytes->Data(), size, header) || header.width < 0 || header.height < 0 ||
        header.channels < 0 || header.depth < 0) {
        return E_FAIL;
    }
    // The load ends at the layer section, which these bytes do not hold;
    // the resources it read are kept whatever it returns.
    CPsdImageLoader loader;
    loader.LoadMemory(bytes->Data(), size);
    const DocumentResolution resolution = ResolutionOf(loader);
    properties.width = static_cast<std::uint32_t>(header.width);
    properties.height = static_cast<std::uint32_t>(header.height);
    properties.bitDepth =
        static_cast<std::uint32_t>(header.channels) * static_cast<std::uint32_t>(header.depth);
    properties.dpiX = resolution.dpiX;
    properties.dpiY = resolution.dpiY;
    const bool ownProfile = FindResourceBlock(bytes->Data(), size, kIccProfile).data != nullptr;
    properties.colorSpace = !ownProfile && ShownAsStored(header.colourMode)
                                ? image_keys::kColorSpaceSrgb
                                : image_keys::kColorSpaceUncalibrated;
    return S_OK;
}
