// The image data section: the compression method, raw or run-length decoding
// of the composite image into a sample buffer, and the common end that makes
// the target bitmap and draws the buffer into it.

#include <algorithm>
#include <cstring>

#include "psd/colour_modes.h"
#include "psd/decode/packbits.h"
#include "psd/decode/sample_layout.h"
#include "psd/file_sized_memory.h"
#include "psd/psd_image_loader.h"
#include "psd/sections/field_reads.h"

namespace {

constexpr BYTE kFill = 254;
constexpr std::int32_t kDefaultPelsPerMeter = 3780;

struct ImageGeometry {
    std::int64_t channels;     // C
    std::int64_t pixels;       // N = W x H
    std::int64_t sampleBytes;  // B
    std::int64_t imageBytes;   // S = C x N x B, or -1 when it overflows
};

ImageGeometry GeometryOf(const PsdHeaderFields& header)
{
    ImageGeometry geometry{};
    geometry.channels = header.channels;
    geometry.pixels = std::int64_t{header.width} * header.height;
    geometry.sampleBytes = header.depth / 8;
    geometry.imageBytes = SizeProduct({geometry.channels, geometry.pixels, geometry.sampleBytes});
    return geometry;
}

// Reads `planes` planes of `pixels` 16-bit samples and keeps the most
// significant byte of each at pixel x 3 + plane, as a 16-bit RGB buffer holds
// them. A sample's high byte is one counted read and its low byte one more
// read, discarded, whose failure goes unnoticed; reading stops at the first
// high byte that does not arrive. Stores that would land outside the buffer
// are dropped. Returns the byte count: one per high byte read.
std::int64_t ReadHighBytesInterleaved(CPsdStream& stream, BYTE* buffer, std::int64_t bufferSize,
                                      std::int64_t planes, std::int64_t pixels)
{
    std::int64_t count = 0;
    for (std::int64_t plane = 0; plane < planes; ++plane) {
        const std::int64_t room = bufferSize - plane - 1;
        const std::int64_t storable = room < 0 ? 0 : std::min(pixels, room / 3 + 1);
        std::int64_t pixel = 0;
        while (pixel < pixels) {
            std::size_t available = 0;
            const BYTE* bytes = stream.Buffered(available);
            if (bytes == nullptr) {
                stream.MarkEnd();
                return count;
            }
            if (available < 2) {
                // A sample split by the end of the buffered bytes, or cut
                // short by the end of the file after its high byte.
                const int high = stream.ReadByte();
                if (pixel < storable) {
                    buffer[pixel * 3 + plane] = static_cast<BYTE>(high);
                }
                ++count;
                stream.ReadByte();
                ++pixel;
                continue;
            }
            const std::int64_t whole =
                std::min<std::int64_t>(static_cast<std::int64_t>(available / 2), pixels - pixel);
            const std::int64_t stored = std::max<std::int64_t>(0, std::min(whole, storable - pixel));
            BYTE* out = buffer + pixel * 3 + plane;
            for (std::int64_t i = 0; i < stored; ++i, out += 3) {
                *out = bytes[2 * i];
            }
            stream.Consume(static_cast<std::size_t>(whole) * 2);
            count += whole;
            pixel += whole;
        }
    }
    return count;
}

}  // namespace

int CPsdImageLoader::DecodeImageData(CPsdStream& stream)
{
    if (stream.AtEnd()) {
        return PSD_OK;
    }
    BYTE method[2];
    if (!ReadField(stream, method, sizeof method)) {
        return PSD_OK;
    }
    switch (ReadBigEndian(method, 2)) {
        case 0:
            if (const std::optional<int> status = DecodeRawInBands(stream)) {
                return *status;
            }
            return DecodeRaw(stream);
        case 1:
            if (const std::optional<int> status = DecodeRunLengthInBands(stream)) {
                return *status;
            }
            return DecodeRunLength(stream);
        case 2:
            return PSD_ERR_ZIP;
        case 3:
            return PSD_ERR_ZIP_PREDICT;
        default:
            return PSD_ERR_COMPRESSION;
    }
}

int CPsdImageLoader::DecodeRaw(CPsdStream& stream)
{
    const ImageGeometry geometry = GeometryOf(m_header);
    const std::int64_t channels = geometry.channels;
    const std::int64_t pixels = geometry.pixels;
    const std::int64_t sampleBytes = geometry.sampleBytes;
    SampleLayout layout;
    std::int64_t count = 0;
    std::int64_t expected = 0;

    switch (m_header.colourMode) {
        case kGreyscale:
        case kDuotone:
        case kIndexed: {
            // The file's order: one plane after another; the first is drawn.
            CFileSizedBuffer buffer(geometry.imageBytes);
            const std::int64_t delivered = static_cast<std::int64_t>(
                stream.ReadBytes(buffer.Data(), static_cast<std::size_t>(buffer.Size())));
            count = sampleBytes > 0 ? delivered - delivered % sampleBytes : 0;
            std::memset(buffer.Data() + delivered, kFill,
                        static_cast<std::size_t>(geometry.imageBytes - delivered));
            expected = geometry.imageBytes;
            layout = SampleLayout::Planar(geometry.imageBytes, pixels, sampleBytes);
            return count == expected ? FinishImage(buffer.Data(), layout) : PSD_OK;
        }
        case kRgb:
        case kLab:
        case kCmyk:
        case kMultichannel: {
            // RGB and Lab read their first three planes, CMYK and multichannel
            // all of them.
            const bool threePlanes = m_header.colourMode == kRgb || m_header.colourMode == kLab;
            const std::int64_t planes = threePlanes ? std::min<std::int64_t>(channels, 3) : channels;
            if (m_header.colourMode == kRgb && sampleBytes == 2) {
                // A 16-bit RGB buffer keeps the most significant byte of each
                // sample, the samples of each pixel side by side.
                const std::int64_t bufferSize = SizeProduct({channels, pixels});
                CFileSizedBuffer buffer(bufferSize);
                if (planes != channels || planes < 3 || pixels <= 0) {
                    std::memset(buffer.Data(), kFill, static_cast<std::size_t>(bufferSize));
                }
                expected = SizeProduct({planes, pixels});
                if (pixels > 0 && planes > 0) {
                    count = ReadHighBytesInterleaved(stream, buffer.Data(), bufferSize, planes, pixels);
                }
                layout = SampleLayout::Interleaved(bufferSize, 3, 1);
                return count == expected ? FinishImage(buffer.Data(), layout) : PSD_OK;
            }
            // Every other layout keeps whole samples, so the planes are read
            // as the file holds them, in one read, and drawn from there.
            CFileSizedBuffer buffer(geometry.imageBytes);
            expected = SizeProduct({planes, pixels, sampleBytes});
            std::int64_t delivered = 0;
            if (sampleBytes > 0 && pixels > 0 && planes > 0) {
                // The planes read never outnumber the channels, so they fit;
                // only whole samples count.
                delivered = static_cast<std::int64_t>(
                    stream.ReadBytes(buffer.Data(), static_cast<std::size_t>(expected)));
                count = delivered - delivered % sampleBytes;
            }
            // Where the planes read do not cover the buffer, the rest keeps 254.
            std::memset(buffer.Data() + delivered, kFill,
                        static_cast<std::size_t>(geometry.imageBytes - delivered));
            layout = SampleLayout::Planar(geometry.imageBytes, pixels, sampleBytes);
            return count == expected ? FinishImage(buffer.Data(), layout) : PSD_OK;
        }
        default:
            return PSD_OK;  // bitmap mode and unknown modes are not decoded
    }
}

int CPsdImageLoader::DecodeRunLength(CPsdStream& stream)
{
    const ImageGeometry geometry = GeometryOf(m_header);
    CFileSizedBuffer planar(geometry.imageBytes);
    // Nothing the decoding does can fail once its buffer is held, so the
    // bitmap is made first: a depth that is not drawn, or a bitmap that
    // cannot be made, then ends the load without decoding for nothing.
    const int status = MakeTargetBitmap();
    if (status != PSD_OK) {
        return status;
    }
    const std::int64_t rowCounts = SizeProduct({2, geometry.channels, m_header.height});
    if (rowCounts > 0) {
        stream.SeekForward(static_cast<std::uint64_t>(rowCounts));
    }
    const std::uint64_t size = planar.Size();
    const std::int64_t bytesPerChannel = SizeProduct({geometry.pixels, geometry.sampleBytes});
    const std::uint64_t channelBytes =
        geometry.pixels > 0 && bytesPerChannel > 0 ? static_cast<std::uint64_t>(bytesPerChannel) : 0;
    const std::uint64_t written =
        std::min(size, DecodePackBits(stream, planar.Data(), size, geometry.channels, channelBytes));
    // What was not decoded keeps the fill value.
    std::memset(planar.Data() + written, kFill, static_cast<std::size_t>(size - written));

    // Drawn straight from the planes: channel c of pixel i is at (c x N + i) x B.
    m_bDrewBitmap = RenderPixels(
        planar.Data(), SampleLayout::Planar(geometry.imageBytes, geometry.pixels, geometry.sampleBytes));
    return PSD_OK;
}

int CPsdImageLoader::FinishImage(const BYTE* samples, const SampleLayout& layout)
{
    const int status = MakeTargetBitmap();
    if (status == PSD_OK) {
        m_bDrewBitmap = RenderPixels(samples, layout);
    }
    return status;
}

int CPsdImageLoader::MakeTargetBitmap(bool fillWhite)
{
    std::int32_t xPelsPerMeter = kDefaultPelsPerMeter;
    std::int32_t yPelsPerMeter = kDefaultPelsPerMeter;
    if (m_bHasResolution) {
        xPelsPerMeter = std::int32_t{m_resolution.horizontalRes} * 10000 / 254;
        yPelsPerMeter = std::int32_t{m_resolution.verticalRes} * 10000 / 254;
    }
    if (m_header.depth == 1) {
        return PSD_ERR_ONE_BIT;
    }
    if (m_header.depth != 8 && m_header.depth != 16) {
        return PSD_ERR_DEPTH;
    }
    CreateTargetBitmap(m_header.width, m_header.height, xPelsPerMeter, yPelsPerMeter, 24, fillWhite);
    return m_hBitmap != nullptr ? PSD_OK : PSD_ERR_NO_BITMAP;
}
