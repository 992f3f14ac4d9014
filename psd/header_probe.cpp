/*
 * Recognises a document by its first bytes and reads the image fields out of them. ProbeHeader
 * makes all its tests before it stores a field, and ProbeFileHeader feeds it the start of a file.
 * Version 2 fails there and is told apart by IsLargeDocumentHeader, which needs only 6 bytes.
 */
#include "psd/header_probe.h"

#include <cstdio>
#include <cstring>

#include "platform/os/shared_read_open.h"
#include "psd/sections/big_endian.h"

bool ProbeHeader(const void* bytes, std::size_t size, PsdHeaderFields& header)
{
    if (bytes == nullptr || size < kPsdHeaderBytes) {
        return false;
    }
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (std::memcmp(data, "8BPS", 4) != 0 || FoldBigEndian(data + 4, 2) != 1) {
        return false;
    }
    for (int i = 6; i < 12; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    // The 16-bit fields are signed, so stored bytes FF FF become -1; callers have to test ranges
    // themselves.
    header.channels = static_cast<std::int16_t>(FoldBigEndian(data + 12, 2));
    header.height = FoldBigEndian(data + 14, 4);
    header.width = FoldBigEndian(data + 18, 4);
    header.depth = static_cast<std::int16_t>(FoldBigEndian(data + 22, 2));
    header.colourMode = static_cast<std::int16_t>(FoldBigEndian(data + 24, 2));
    return true;
}

bool IsLargeDocumentHeader(const void* bytes, std::size_t size)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    return data != nullptr && size >= 6 && std::memcmp(data, "8BPS", 4) == 0 && FoldBigEndian(data + 4, 2) == 2;
}

bool ProbeFileHeader(const char* path, PsdHeaderFields& header)
{
    std::FILE* file = OpenSharedRead(path);
    if (file == nullptr) {
        return false;
    }
    std::uint8_t bytes[kPsdHeaderBytes];
    const std::size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // A short file passes its smaller count on and is refused by the size test, before the
    // unfilled bytes are looked at.
    return ProbeHeader(bytes, read, header);
}
