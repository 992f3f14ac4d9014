// Icon groups and the bitmap form of icon images.

#include "platform/user/icon_image.h"

#include <cstring>

#include "platform/user/byte_reader.h"

namespace orvane::res {

namespace {

// Icons larger than this are not icons; the limit keeps a bad header from
// asking for a huge buffer.
constexpr int kMaxIconSide = 1024;

// Bitmap rows are padded to whole 32-bit words, so the bits are rounded up to a multiple of 32. A
// row 17 pixels wide at 24 bits has 408 bits: (408 + 31) / 32 = 13 words, or 52 bytes rather than
// 51.
std::size_t RowBytes(int width, int bitCount)
{
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
}

}  // namespace

// Reads a 6-byte header and then 14 bytes for each image. A group that counts no images succeeds
// with an empty list; one cut short returns false with the entries read so far still in the
// vector.
bool ParseIconGroup(const std::uint8_t* bytes, std::size_t size, std::vector<IconGroupEntry>& entries)
{
    entries.clear();
    ByteReader reader(bytes, size);
    const std::uint16_t reserved = reader.U16();
    const std::uint16_t type = reader.U16();
    const std::uint16_t count = reader.U16();
    // Type 1 marks an icon group; cursor groups use the same header with type 2.
    if (!reader.Ok() || reserved != 0 || type != 1) {
        return false;
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        IconGroupEntry entry;
        entry.width = reader.U8();
        entry.height = reader.U8();
        entry.colourCount = reader.U8();
        // The reserved byte has no use here but must be read to reach the planes field.
        reader.U8();
        entry.planes = reader.U16();
        entry.bitCount = reader.U16();
        entry.bytes = reader.U32();
        entry.iconId = reader.U16();
        if (!reader.Ok()) {
            return false;
        }
        if (entry.width == 0) {
            entry.width = 256;
        }
        if (entry.height == 0) {
            entry.height = 256;
        }
        entries.push_back(entry);
    }
    return true;
}

bool IsPngIcon(const std::uint8_t* bytes, std::size_t size)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is tested first so that memcmp does not read past the end of shorter data.
    return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

// Checks the header, works out where palette, colour rows and mask lie, and only then reads
// pixels. The output is reset first and filled after the last check, so a false return leaves an
// empty image.
bool DecodeIconImage(const std::uint8_t* bytes, std::size_t size, IconImage& out)
{
    out = IconImage{};
    ByteReader reader(bytes, size);
    const std::uint32_t headerSize = reader.U32();
    const auto width = static_cast<std::int32_t>(reader.U32());
    const auto doubledHeight = static_cast<std::int32_t>(reader.U32());
    reader.U16();  // planes
    const int bitCount = reader.U16();
    const std::uint32_t compression = reader.U32();
    reader.U32();  // image size
    reader.U32();  // pixels per metre, both ways
    reader.U32();
    const std::uint32_t coloursUsed = reader.U32();
    // The palette starts where the header says it ends, so headers longer than 40 bytes are
    // accepted. The height covers colour and mask rows together and must be even: a 32-pixel icon
    // stores 64. Negative heights, which mark top-down bitmaps, are refused because the loop below
    // reads bottom-up.
    if (!reader.Ok() || headerSize < 40 || headerSize > size || compression != 0 || width <= 0 ||
        width > kMaxIconSide || doubledHeight <= 0 || doubledHeight > 2 * kMaxIconSide ||
        doubledHeight % 2 != 0) {
        return false;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        return false;
    }
    const int height = doubledHeight / 2;
    std::size_t paletteSize = 0;
    if (bitCount <= 8) {
        // Zero colours used means a full palette, 16 entries at 4 bits. A count beyond what the
        // depth can index is refused.
        paletteSize = coloursUsed != 0 ? coloursUsed : (std::size_t{1} << bitCount);
        if (paletteSize > (std::size_t{1} << bitCount)) {
            return false;
        }
    }
    // For a 32x32 image at 4 bits with a 40-byte header, the palette takes 64 bytes, so the
    // colours start at 104; 32 rows of 16 bytes put the mask at 616, and its 32 rows of 4 bytes
    // end at 744.
    const std::size_t paletteOffset = headerSize;
    const std::size_t colourOffset = paletteOffset + paletteSize * 4;
    const std::size_t colourRow = RowBytes(width, bitCount);
    const std::size_t maskRow = RowBytes(width, 1);
    const std::size_t maskOffset = colourOffset + colourRow * static_cast<std::size_t>(height);
    // The colour rows must fit, but the mask may be missing or cut short; it is then ignored as a
    // whole and the colours stand as decoded.
    const bool hasMask = maskOffset + maskRow * static_cast<std::size_t>(height) <= size;
    if (maskOffset > size) {
        return false;
    }
    out.width = width;
    out.height = height;
    out.bitCount = bitCount;
    out.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom-up.
        const std::uint8_t* row = bytes + colourOffset + colourRow * static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* mask = bytes + maskOffset + maskRow * static_cast<std::size_t>(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            const auto ux = static_cast<std::size_t>(x);
            if (bitCount == 32) {
                const std::uint8_t* p = row + ux * 4;
                // The bytes are stored blue, green, red, alpha, so the fourth one becomes the top
                // byte of the pixel.
                pixel = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                        (std::uint32_t{p[1]} << 8) | p[0];
            } else if (bitCount == 24) {
                const std::uint8_t* p = row + ux * 3;
                pixel = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            } else {
                const std::size_t bit = ux * static_cast<std::size_t>(bitCount);
                // Packed pixels start at the high bits of each byte. At 4 bits, x = 2 begins at
                // bit 8 and is shifted by 4, the high half of byte 1; x = 3 begins at bit 12 and
                // is shifted by 0, the low half.
                const unsigned shift = static_cast<unsigned>(8 - bitCount - static_cast<int>(bit % 8));
                const std::size_t index = (row[bit / 8] >> shift) & ((1u << bitCount) - 1u);
                // A palette may be shorter than the depth allows; an index past its end leaves the
                // pixel at 0, fully transparent, instead of reading colour rows as palette.
                if (index < paletteSize) {
                    const std::uint8_t* p = bytes + paletteOffset + index * 4;
                    pixel = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                }
            }
            // hasMask is tested before the mask byte is read, since without a mask those bytes may
            // lie beyond the data.
            if (bitCount != 32 && hasMask && (mask[ux / 8] & (0x80u >> (ux % 8))) != 0) {
                pixel = 0;
            }
            out.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + ux] = pixel;
        }
    }
    return true;
}

}  // namespace orvane::res
