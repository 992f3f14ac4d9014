// The file header, the colour mode data and the layer and mask section: the
// first, second and fourth stages of a load.

#include <cstring>

#include "psd/field_reads.h"
#include "psd/file_sized_memory.h"
#include "psd/header_probe.h"
#include "psd/psd_image_loader.h"

// Takes the fixed 26-byte header and two length-prefixed blocks from the stream, keeping the first
// block in memory and passing over the second. The stream only moves forward here, so each parser
// must be called where its section begins. Numbers are big-endian, and one that cannot be read
// whole comes back as 0, which makes a missing length look like an empty block.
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
    return ReadField(stream, bytes, sizeof bytes) && ProbeHeader(bytes, sizeof bytes, header);
}

bool CPsdImageLoader::ParseColourData(CPsdStream& stream, ColourTableBlock& colourData)
{
    // A positive length marks a table as held, so parsing again releases the earlier one first.
    if (colourData.length > 0) {
        ReleaseFileSized(colourData.data);
    }
    colourData.data = nullptr;
    colourData.length = ReadNumberField(stream, 4);
    if (colourData.length <= 0) {
        return true;
    }
    colourData.data = AllocateFileSized(colourData.length);
    std::memset(colourData.data, 254, static_cast<std::size_t>(colourData.length));
    // Cut short by the end of the file, the table keeps 254 where bytes are missing.
    ReadField(stream, colourData.data, static_cast<std::size_t>(colourData.length));
    return true;
}

bool CPsdImageLoader::SkipLayerSection(CPsdStream& stream)
{
    const std::int32_t length = ReadNumberField(stream, 4);
    if (stream.AtEnd()) {
        // At the end of the stream only a zero length passes, which is also what a field cut short
        // gives.
        return length == 0;
    }
    std::int64_t count = 0;
    if (length > 0) {
        count = static_cast<std::int64_t>(stream.SkipBytes(static_cast<std::uint64_t>(length)));
    }
    // A negative length skips nothing and fails here, as does a skip that stops short.
    return count == length;
}
