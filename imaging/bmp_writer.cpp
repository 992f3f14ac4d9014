// A BMP file is the bitmap's own memory behind a 14-byte file header and its
// 40-byte info header: rows bottom first, blue-green-red, padded to 4 bytes.

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "imaging/image_writers.h"

namespace {

constexpr std::uint32_t kFileHeaderBytes = 14;
constexpr std::uint32_t kInfoHeaderBytes = 40;

void PutLe16(BYTE*& out, std::uint32_t value)
{
    *out++ = static_cast<BYTE>(value);
    *out++ = static_cast<BYTE>(value >> 8);
}

void PutLe32(BYTE*& out, std::uint32_t value)
{
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

}  // namespace

bool WriteBmp(const DibView& picture, std::FILE* file, std::string& error)
{
    // A DIB section never exceeds 2^31 - 1 bytes, so every size fits.
    const std::uint64_t pixelBytes =
        std::uint64_t{picture.stride} * static_cast<std::uint64_t>(picture.height);
    const std::uint64_t fileBytes = kFileHeaderBytes + kInfoHeaderBytes + pixelBytes;
    if (fileBytes > UINT32_MAX) {
        error = "the picture is too large for a BMP file";
        return false;
    }
    BYTE headers[kFileHeaderBytes + kInfoHeaderBytes];
    BYTE* out = headers;
    *out++ = 'B';
    *out++ = 'M';
    PutLe32(out, static_cast<std::uint32_t>(fileBytes));
    PutLe32(out, 0);  // two reserved words
    PutLe32(out, kFileHeaderBytes + kInfoHeaderBytes);
    PutLe32(out, kInfoHeaderBytes);
    PutLe32(out, static_cast<std::uint32_t>(picture.width));
    PutLe32(out, static_cast<std::uint32_t>(picture.height));  // positive: bottom-up
    PutLe16(out, 1);                                           // planes
    PutLe16(out, 24);                                          // bits per pixel
    PutLe32(out, BI_RGB);
    PutLe32(out, static_cast<std::uint32_t>(pixelBytes));
    PutLe32(out, static_cast<std::uint32_t>(picture.xPelsPerMeter));
    PutLe32(out, static_cast<std::uint32_t>(picture.yPelsPerMeter));
    PutLe32(out, 0);  // colours used
    PutLe32(out, 0);  // colours important
    if (std::fwrite(headers, sizeof headers, 1, file) != 1 ||
        std::fwrite(picture.bits, 1, static_cast<std::size_t>(pixelBytes), file) != pixelBytes) {
        error = std::string("write failed: ") + std::strerror(errno);
        return false;
    }
    return true;
}
