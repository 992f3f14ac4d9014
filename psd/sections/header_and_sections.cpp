// The file header, the colour mode data and the layer and mask section: the
// first, second and fourth stages of a load.

#include <algorithm>
#include <cstring>
#include <vector>

#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"
#include "psd/sections/field_reads.h"

std::int32_t ReadNumberField(CPsdStream& stream, int width, std::int64_t* count)
{
    BYTE bytes[4] = {0, 0, 0, 0};
    if (!ReadField(stream, bytes, static_cast<std::size_t>(width), count)) {
        return 0;
    }
    return CPsdImageLoader::ReadBigEndian(bytes, width);
}

bool CPsdImageLoader::ParseHeader(CPsdStream& stream, PsdHeaderFields& header)
{
    BYTE bytes[kPsdHeaderBytes];
    if (!ReadField(stream, bytes, sizeof bytes)) {
        return false;
    }
    if (ProbeHeader(bytes, sizeof bytes, header)) {
        return true;
    }
    m_bLargeDocument = IsLargeDocumentHeader(bytes, sizeof bytes);
    return false;
}

bool CPsdImageLoader::ParseColourData(CPsdStream& stream, ColourTableBlock& colourData)
{
    if (colourData.length > 0) {
        ReleaseFileSized(colourData.data);
    }
    colourData.data = nullptr;
    colourData.held = 0;
    colourData.length = ReadNumberField(stream, 4);
    if (colourData.length <= 0) {
        return true;
    }
    // The budget is asked for the whole length, as for a buffer of that
    // size, so that the stage is refused for exactly the lengths it cannot
    // hold; only the bytes that arrive are kept, and only they stay charged.
    CFileSizedCharge wholeLength(colourData.length);
    // Read in chunks that grow with what arrives, so that a length far past
    // the end of the input (of a pipe, whose size is not known) costs only
    // the bytes that are there. The reads consume, and show the end of the
    // file, exactly as one read of the whole length would.
    constexpr std::size_t kFirstChunk = 64 * 1024;
    const auto length = static_cast<std::size_t>(colourData.length);
    std::vector<BYTE> arrived;
    std::size_t held = 0;
    while (held < length) {
        const std::size_t wanted = std::min(length, std::max(kFirstChunk, 2 * held));
        arrived.resize(wanted);
        const std::size_t count = stream.ReadBytes(arrived.data() + held, wanted - held);
        held += count;
        if (held < wanted) {
            break;  // the file ended: the rest read as 254
        }
    }
    wholeLength.Release();
    if (held > 0) {
        colourData.data = AllocateFileSized(static_cast<std::int64_t>(held));
        std::memcpy(colourData.data, arrived.data(), held);
        colourData.held = static_cast<std::int32_t>(held);
    }
    return true;
}

bool CPsdImageLoader::SkipLayerSection(CPsdStream& stream)
{
    const std::int32_t length = ReadNumberField(stream, 4);
    if (stream.AtEnd()) {
        return length == 0;
    }
    std::int64_t count = 0;
    if (length > 0) {
        count = static_cast<std::int64_t>(stream.SkipBytes(static_cast<std::uint64_t>(length)));
    }
    return count == length;
}
