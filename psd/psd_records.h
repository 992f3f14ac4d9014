// The records a load reads from a document, apart from the loader that reads
// them, so that the stages that draw or compose from them need these structs
// alone: the header's image fields (psd/header_probe.h) and, here, the colour
// mode data and the image resources' fields.
#pragma once

#include <cstdint>

#include "platform/win32_gdi.h"
#include "psd/header_probe.h"

// The colour mode data: its length L as the file gives it, and its bytes.
// Only the bytes the file held are kept: data holds the first `held` of the
// L bytes (0 <= held <= L) and the rest, where the file ended first, read as
// 254 (0xFE), as they would in a buffer of L bytes filled with 254 before the
// read. Read the bytes through At, which applies that rule; data has no bytes
// past `held`.
// Invariant: data is non-null only while held (and so length) is greater
// than 0; held is 0 whenever length is not greater than 0.
struct ColourTableBlock {
    static constexpr BYTE kMissingByte = 254;

    std::int32_t length = -1;
    BYTE* data = nullptr;
    std::int32_t held = 0;

    // Byte `index` of the L bytes, 0 <= index < length.
    BYTE At(std::int32_t index) const { return index < held ? data[index] : kMissingByte; }
};

struct ResourceBlockState {
    std::int32_t length = -1;
    BYTE type[4] = {0, 0, 0, 0};
    std::int16_t id = -1;
    BYTE* name = nullptr;  // exactly the name's characters, no terminator
    std::int32_t size = -1;
};

struct ResolutionFields {
    std::int16_t horizontalRes = -1;  // whole pixels per inch
    std::int32_t horizontalTail = -1;
    std::int16_t widthUnit = -1;
    std::int16_t verticalRes = -1;
    std::int32_t verticalTail = -1;
    std::int16_t heightUnit = -1;
};

struct LegacyImageFields {
    std::int16_t channels = -1;
    std::int16_t rows = -1;
    std::int16_t columns = -1;
    std::int16_t depth = -1;
    std::int16_t mode = -1;
};

struct DisplayFields {
    std::int16_t colourSpace = -1;
    std::int16_t colour[4] = {0, 0, 0, 0};
    std::int16_t opacity = -1;
    bool kind = false;
    std::uint8_t padding = 48;
};

struct ThumbnailFields {
    std::int32_t format = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t widthBytes = -1;
    std::int32_t totalSize = -1;
    std::int32_t compressedSize = -1;
    std::int16_t bitsPerPixel = -1;
    std::int16_t planes = -1;
};
