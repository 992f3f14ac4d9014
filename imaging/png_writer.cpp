// PNG output, the same on every build: 8-bit RGB rows (RGBA where the
// picture has an alpha plane; grey or grey and alpha where it is grey; 16
// bits a sample where it keeps its document's 16-bit samples) filtered and
// deflated in bands on several threads into one zlib stream
// (imaging/banded_deflate.h), written as the signature, IHDR, iCCP where the
// picture carries a colour profile, pHYs with the bitmap's pixels per metre
// (where both are positive), one IDAT chunk per band and IEND.

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/banded_deflate.h"
#include "imaging/image_writers.h"
#include "imaging/png_row_filters.h"
#include "imaging/row_deflate.h"
#include "platform/os/thread_count.h"

namespace {

void PutBe32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The CRC of a chunk's type and data.
uLong ChunkCrc(const char* type, const std::uint8_t* data, std::size_t count)
{
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // An empty chunk (IEND) has no data pointer, and crc32 restarts on null.
    return count > 0 ? crc32(crc, data, static_cast<uInt>(count)) : crc;
}

// Writes one chunk: length, type, data, CRC of type and data.
bool WriteChunk(std::FILE* file, const char* type, const std::uint8_t* data, std::size_t count, uLong crc)
{
    std::uint8_t head[8];
    PutBe32(head, static_cast<std::uint32_t>(count));
    std::memcpy(head + 4, type, 4);
    std::uint8_t tail[4];
    PutBe32(tail, static_cast<std::uint32_t>(crc));
    // fwrite must not be handed the null data of an empty chunk.
    return std::fwrite(head, 1, sizeof head, file) == sizeof head &&
           (count == 0 || std::fwrite(data, 1, count, file) == count) &&
           std::fwrite(tail, 1, sizeof tail, file) == sizeof tail;
}

bool WriteChunk(std::FILE* file, const char* type, const std::uint8_t* data, std::size_t count)
{
    return WriteChunk(file, type, data, count, ChunkCrc(type, data, count));
}

// An iCCP chunk: the profile's name, a 0, the compression method (0) and
// the profile deflated. False with `error` set only where it could not be
// deflated; a failed write is told as every write is.
bool WriteColourProfile(std::FILE* file, const BYTE* profile, std::size_t size, std::string& error)
{
    static const char kName[] = "ICC profile";
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::vector<std::uint8_t> chunk(sizeof kName + 1 + bound);
    std::memcpy(chunk.data(), kName, sizeof kName);  // with its 0
    chunk[sizeof kName] = 0;
    if (compress2(chunk.data() + sizeof kName + 1, &bound, profile, static_cast<uLong>(size), 9) != Z_OK) {
        error = "PNG encoding failed: the colour profile would not deflate";
        return false;
    }
    chunk.resize(sizeof kName + 1 + bound);
    return WriteChunk(file, "iCCP", chunk.data(), chunk.size());
}

// zlib's own state for a raw deflate stream of a 32 KiB window at memory
// level 8: the window twice over, the hash chains and heads, and the
// pending buffer, rounded up.
constexpr std::uint64_t kDeflaterStateBytes = 300 * 1024;

// The settings a picture's rows are deflated with. A picture with alpha or
// with 16 bits a sample goes to the row coder (imaging/row_deflate.h): its
// alpha and its low bytes are mostly noise to zlib's matching, which spends
// its time a byte finding little, while the row coder's matches one pixel
// back find the gradients that repeat there (bench/README.md, "The row
// coder"). Opaque 8-bit pictures (RGB and grey) keep zlib's run-length
// matching, so their files stay the bytes they always were.
DeflateSettings SettingsFor(const DibView& picture, DeflateSettings settings)
{
    if (picture.alpha != nullptr || picture.deep != nullptr) {
        settings.rowPixelBytes = picture.WrittenPixelBytes();
    }
    return settings;
}

// Whether SettingsFor sends rows of this many samples and bytes a sample to
// the row coder.
bool TakesRowCoder(std::size_t samples, std::size_t sampleBytes)
{
    return samples == 2 || samples == 4 || sampleBytes == 2;
}

}  // namespace

std::uint64_t PngWriterHeldBytes(std::int32_t width, std::int32_t height, std::size_t samples,
                                 std::size_t sampleBytes, int threads, const DeflateSettings& deflate)
{
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const std::uint64_t rowBytes = FilteredRowBytes(width, std::max<std::size_t>(samples * sampleBytes, 1));
    const std::uint64_t totalBytes = rowBytes * static_cast<std::uint64_t>(height);
    const std::uint64_t bands = DeflateBandCount(totalBytes, deflate);
    const std::uint64_t bandBytes = std::max<std::uint64_t>(deflate.bandBytes, 1);
    // The pieces in flight, each in a buffer of its coder's bound for its
    // band (zlib's deflateBound for a raw stream, or the row coder's), with
    // the header, the trailer and room to spare.
    const std::uint64_t working =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(ThreadsToUse(threads)), bands);
    const std::uint64_t band = std::min(bandBytes, totalBytes);
    const bool rowCoder = TakesRowCoder(samples, sampleBytes);
    const std::uint64_t pieceBytes =
        rowCoder ? RowDeflateBound(static_cast<std::size_t>(band)) + 64
                 : band + (band >> 12) + (band >> 14) + (band >> 25) + 64;
    const std::uint64_t pieces =
        std::min<std::uint64_t>(bands,
                                static_cast<std::uint64_t>(PiecesInFlight(static_cast<int>(working)))) *
        pieceBytes;
    // Each thread's band of filtered rows behind its history (zlib's window,
    // or a pixel), its coder (zlib's deflater, or the row coder's symbols)
    // and its filter scratch (four rows).
    const std::uint64_t perThread = std::min(bandBytes, totalBytes) + 4 * rowBytes +
                                    (rowCoder ? 8 + RowDeflater::kHeldBytes : 32768 + kDeflaterStateBytes);
    return pieces + working * perThread;
}

bool WritePng(const DibView& picture, std::FILE* file, std::string& error)
{
    return WritePng(picture, file, PngWriteOptions{}, error);
}

bool WritePng(const DibView& picture, std::FILE* file, const PngWriteOptions& options, std::string& error)
{
    const int threads = ThreadsToUse(options.threads);
    const std::uint64_t totalBytes = FilteredRowBytes(picture) * static_cast<std::uint64_t>(picture.height);

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13];
    PutBe32(header, static_cast<std::uint32_t>(picture.width));
    PutBe32(header + 4, static_cast<std::uint32_t>(picture.height));
    // Bits per sample, colour type (grey 0, RGB 2, grey and alpha 4, RGBA 6),
    // deflate, adaptive filtering of five filter types, not interlaced.
    header[8] = picture.deep != nullptr ? 16 : 8;
    header[9] = static_cast<std::uint8_t>((picture.grey ? 0 : 2) + (picture.alpha != nullptr ? 4 : 0));
    header[10] = 0;
    header[11] = 0;
    header[12] = 0;
    errno = 0;
    bool written = std::fwrite(kSignature, 1, sizeof kSignature, file) == sizeof kSignature &&
                   WriteChunk(file, "IHDR", header, sizeof header);
    // The colour profile, deflated, under the name PNG readers show for it.
    if (written && picture.colourProfile != nullptr && picture.colourProfileSize > 0) {
        written = WriteColourProfile(file, picture.colourProfile, picture.colourProfileSize, error);
        if (!written && !error.empty()) {
            return false;
        }
    }
    // pHYs holds unsigned values; a resolution that is not positive has no
    // honest place in it and is left out.
    if (written && picture.xPelsPerMeter > 0 && picture.yPelsPerMeter > 0) {
        std::uint8_t phys[9];
        PutBe32(phys, static_cast<std::uint32_t>(picture.xPelsPerMeter));
        PutBe32(phys + 4, static_cast<std::uint32_t>(picture.yPelsPerMeter));
        phys[8] = 1;  // the unit is the metre
        written = WriteChunk(file, "pHYs", phys, sizeof phys);
    }

    // Each band's piece is one IDAT chunk, written as soon as the pieces
    // before it are, its CRC made on the thread that deflated it; the last
    // one's is finished over the trailer as it is written.
    bool encoded = written;
    int writeError = 0;
    if (written) {
        try {
            const DeflateSettings deflate = SettingsFor(picture, options.deflate);
            const std::size_t bands = DeflateBandCount(totalBytes, deflate);
            std::vector<uLong> crcs(bands, 0);
            std::vector<FilterScratch> scratch(static_cast<std::size_t>(threads));
            const DataSource rows = [&](std::uint64_t begin, std::uint64_t end, std::uint8_t* out,
                                        int worker) {
                FilterRange(picture, begin, end, out, scratch[static_cast<std::size_t>(worker)]);
            };
            const PieceDone pieceDone = [&](std::size_t band, const std::vector<std::uint8_t>& piece) {
                crcs[band] = ChunkCrc("IDAT", piece.data(), piece.size());
            };
            const PieceWrite chunk = [&](std::size_t band, const std::vector<std::uint8_t>& piece) {
                if (band + 1 == bands) {
                    crcs[band] = crc32(crcs[band], piece.data() + piece.size() - 4, 4);  // the trailer
                }
                // errno is the writing thread's own, which may not be this one.
                errno = 0;
                written = WriteChunk(file, "IDAT", piece.data(), piece.size(), crcs[band]);
                writeError = errno;
                return written;
            };
            encoded = DeflateInBands(totalBytes, rows, deflate, threads, chunk, error, pieceDone);
        } catch (const std::bad_alloc&) {
            encoded = false;
            error = "out of memory";
        }
        if (!encoded && written) {
            error = "PNG encoding failed: " + error;
            return false;
        }
        errno = written ? 0 : writeError;
    }
    if (written) {
        written = WriteChunk(file, "IEND", nullptr, 0);
    }
    if (!written) {
        error = std::string("write failed: ") + std::strerror(errno != 0 ? errno : EIO);
    }
    return written;
}
