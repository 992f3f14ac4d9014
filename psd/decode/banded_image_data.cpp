// The image data stage in bands of rows, on one thread or several: for a
// file whose image the sequential decoding would draw whole, each band of
// rows is read (raw data) or decoded (run-length data) at its known place in
// the file into a small buffer of its own and drawn from there straight into
// the bitmap, so that no full-size copy of the picture is held and the
// bitmap's pages are first touched by the threads that draw them.
//
// These paths must give exactly what DecodeRaw and DecodeRunLength give: the
// status, the bitmap and its pixels, the bytes the stream consumed and its end
// of file. They therefore take an image only when everything that decides the
// outcome is known in advance: every byte the sequential decoding would
// read is in the file (or the data visibly ends early, see below), the
// renderer draws every pixel, and the memory budget is charged for the
// buffer that decoding would hold. For run-length data the rows' byte counts
// must agree with what the PackBits decoder consumes, which is only known
// once each row is decoded (a row may end in no-op headers, which the
// decoder passes over as it does anywhere); when a row does not agree, or a
// read fails, the bitmap made here is dropped and the sequential path runs
// from the untouched stream instead.
//
// Data that ends early needs no full-size buffer either: short raw data
// draws nothing, and run-length data whose row counts reach past the end of
// the file is drawn as DecodeRunLength leaves it, band by band from one walk
// over the runs (DrawRunLengthThatEndsEarly).

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/os/positional_read.h"
#include "platform/os/thread_count.h"
#include "platform/pixel_store.h"
#include "psd/colour/colour_tables.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/decode/band_workers.h"
#include "psd/decode/packbits.h"
#include "psd/decode/packbits_scan.h"
#include "psd/decode/sample_layout.h"
#include "psd/file_sized_memory.h"
#include "psd/psd_image_loader.h"

namespace {

// The samples of one band, for all the planes drawn: small enough to stay in
// a core's second-level cache between being decoded and being drawn.
constexpr std::int64_t kBandBytes = 512 * 1024;
// A band is at least one row; pictures with rows wider than this are left
// to the sequential path, so that a band buffer stays bounded. A PSD
// file's rows are at most 30000 pixels, 240000 bytes in four 16-bit planes.
constexpr std::int64_t kMaxRowBytes = 2 * 1024 * 1024;
// Run-length input is read this much at a time; a row's byte count is at most
// 65535, so every row fits whole.
constexpr std::size_t kInputChunk = 256 * 1024;
// The row byte counts are summed this many bytes at a time.
constexpr std::size_t kCountChunk = 64 * 1024;
// What the sequential decoders leave in their buffers where no data arrived.
constexpr BYTE kFill = 254;

struct BandPlan {
    int rows = 0;  // rows per band (the last band may have fewer)
    int bands = 0;
    int threads = 0;  // never more than the bands
};

BandPlan PlanBands(std::int32_t height, std::int64_t rowBytes, int threads)
{
    std::int64_t rows = std::max<std::int64_t>(1, kBandBytes / rowBytes);
    // At least four bands a thread where the picture has the rows, so that a
    // thread that falls behind holds up the rest by little.
    const std::int64_t share = (std::int64_t{height} + 4 * threads - 1) / (4 * threads);
    rows = std::max<std::int64_t>(1, std::min(rows, share));
    BandPlan plan;
    plan.rows = static_cast<int>(rows);
    plan.bands = static_cast<int>((height + rows - 1) / rows);
    plan.threads = std::min(threads, plan.bands);
    return plan;
}

// The planes the colour mode's rule reads: the band buffers hold these only.
int PlanesDrawn(const PsdHeaderFields& header)
{
    switch (header.colourMode) {
        case kRgb:
        case kLab:
            return 3;
        case kCmyk:
            return 4;
        case kMultichannel:
            return header.channels >= 4 ? 4 : 3;
        default:
            return 1;  // grey, duotone, indexed
    }
}

// One buffer per worker, as many as the memory budget allows up to `count`;
// they are the file's to size, so they count against the budget too. Fewer
// buffers only mean fewer threads.
class CWorkerBuffers {
   public:
    CWorkerBuffers(int count, std::int64_t bytes)
    {
        try {
            m_buffers.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i) {
                m_buffers.push_back(AllocateFileSized(bytes));
            }
        } catch (const std::bad_alloc&) {
        }
    }
    ~CWorkerBuffers()
    {
        for (BYTE* buffer : m_buffers) {
            ReleaseFileSized(buffer);
        }
    }
    CWorkerBuffers(const CWorkerBuffers&) = delete;
    CWorkerBuffers& operator=(const CWorkerBuffers&) = delete;

    int Count() const { return static_cast<int>(m_buffers.size()); }
    BYTE* operator[](int worker) const { return m_buffers[static_cast<std::size_t>(worker)]; }

   private:
    std::vector<BYTE*> m_buffers;
};

// A Lab picture's colour cache for each worker, so that a band finds the
// colours the bands before it on the same thread worked out.
class CWorkerLabCaches {
   public:
    CWorkerLabCaches(int count, const PsdHeaderFields& header)
    {
        if (header.colourMode != kLab) {
            return;
        }
        try {
            for (int i = 0; i < count; ++i) {
                m_caches.push_back(std::make_unique<CLabColourCache>(LabTable()));
            }
        } catch (const std::bad_alloc&) {
            m_caches.clear();  // each band then makes its own
        }
    }
    CLabColourCache* operator[](int worker) const
    {
        return static_cast<std::size_t>(worker) < m_caches.size()
                   ? m_caches[static_cast<std::size_t>(worker)].get()
                   : nullptr;
    }

   private:
    std::vector<std::unique_ptr<CLabColourCache>> m_caches;
};

// The bitmap selected into a memory context for as long as the workers draw.
class CBandCanvas {
   public:
    explicit CBandCanvas(HBITMAP bitmap)
        : m_dc(CreateCompatibleDC(nullptr)), m_previous(SelectObject(m_dc, bitmap)), m_store(m_dc)
    {
    }
    ~CBandCanvas()
    {
        SelectObject(m_dc, m_previous);
        DeleteDC(m_dc);
    }
    CBandCanvas(const CBandCanvas&) = delete;
    CBandCanvas& operator=(const CBandCanvas&) = delete;

    const CPixelStore& Store() const { return m_store; }

   private:
    HDC m_dc;
    HGDIOBJ m_previous;
    CPixelStore m_store;
};

// What both paths check before they take an image, and where its data starts.
struct BandedImage {
    std::int64_t width;
    std::int64_t height;
    std::int64_t pixels;
    std::int64_t sampleBytes;
    std::uint64_t dataOffset;  // the first byte after the compression method
    std::uint64_t fileSize;
};

// `anyDepth` also lets through the depths of whole bytes that the renderer
// does not draw, for a caller that only needs the image's extent.
bool CanTakeInBands(const PsdHeaderFields& header, CPsdStream& stream, const CPositionalFile& input,
                    BandedImage& image, bool anyDepth = false)
{
    if (!input.Valid() || header.width <= 0 || header.height <= 0 || header.channels <= 0 ||
        header.depth < 8 || (!anyDepth && header.depth != 8 && header.depth != 16)) {
        return false;
    }
    image.width = header.width;
    image.height = header.height;
    image.pixels = image.width * image.height;
    image.sampleBytes = header.depth / 8;
    if (!stream.NextFileOffset(image.dataOffset)) {
        return false;
    }
    image.fileSize = input.Size();
    return image.dataOffset <= image.fileSize;
}

// The band's rows: the first one and how many.
void BandRows(const BandPlan& plan, const BandedImage& image, int band, int& firstRow, int& rows)
{
    firstRow = band * plan.rows;
    rows = static_cast<int>(std::min<std::int64_t>(plan.rows, image.height - firstRow));
}

// Run-length data that ends before the sequential decoder is done: it decodes
// whatever arrives into its planar buffer, which keeps the fill value 254
// past the last byte written, and draws the whole picture from there. Here
// one walk over the input finds where the decoder writes the first byte of
// each band's rows in each drawn plane, and each band's planes are decoded
// again from there, or filled where the decoder never reached, and drawn,
// without the full-size buffer. False when the decoder would have been done
// before the input ended after all (row counts that lie about complete
// data), or a read failed: the sequential path then runs.
bool DrawRunLengthThatEndsEarly(const CPositionalFile& file, const BandedImage& image, const BandPlan& plan,
                                std::uint64_t runsStart, const PsdHeaderFields& header,
                                const ColourTableBlock& colourData, const CBandCanvas& canvas)
{
    const std::int64_t channels = header.channels;
    const int planes = PlanesDrawn(header);
    const std::int64_t planeRowBytes = image.width * image.sampleBytes;
    const std::int64_t planeBytes = image.pixels * image.sampleBytes;
    const std::int64_t bandStarts = SizeProduct({planes, plan.bands});
    std::vector<std::uint64_t> targets;
    std::vector<PackBitsUnit> units;
    try {
        // The file decides how many there are.
        const CFileSizedCharge startsCharge(
            SizeProduct({bandStarts, sizeof(std::uint64_t) + sizeof(PackBitsUnit)}));
        targets.reserve(static_cast<std::size_t>(bandStarts));
        for (int plane = 0; plane < planes; ++plane) {
            for (int band = 0; band < plan.bands; ++band) {
                targets.push_back(static_cast<std::uint64_t>(plane * planeBytes +
                                                             std::int64_t{band} * plan.rows * planeRowBytes));
            }
        }
        units.resize(targets.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::unique_ptr<BYTE[]> walkWindow(new (std::nothrow) BYTE[kInputChunk]);
    if (walkWindow == nullptr) {
        return false;
    }
    PackBitsWalk walk;
    CPackBitsInput walkInput(file, image.fileSize, walkWindow.get(), kInputChunk);
    const std::uint64_t channelBytes = static_cast<std::uint64_t>(planeBytes);
    if (!WalkPackBits(walkInput, runsStart, channels, channelBytes, targets, units, walk) || walk.completed) {
        return false;
    }

    const std::int64_t bandBytes = std::int64_t{planes} * plan.rows * planeRowBytes;
    const CWorkerBuffers buffers(plan.threads, bandBytes + std::int64_t{kInputChunk});
    const CWorkerLabCaches caches(buffers.Count(), header);
    if (buffers.Count() == 0) {
        return false;
    }
    return RunBands(buffers.Count(), plan.bands, [&](int worker, int band) {
        int firstRow = 0;
        int rows = 0;
        BandRows(plan, image, band, firstRow, rows);
        BYTE* samples = buffers[worker];
        CPackBitsInput input(file, image.fileSize, samples + bandBytes, kInputChunk);
        const std::int64_t bandPlaneBytes = std::int64_t{rows} * planeRowBytes;
        for (int plane = 0; plane < planes; ++plane) {
            const std::size_t target =
                static_cast<std::size_t>(plane) * static_cast<std::size_t>(plan.bands) +
                static_cast<std::size_t>(band);
            if (!DecodePackBitsStretch(input, units[target], targets[target],
                                       static_cast<std::size_t>(bandPlaneBytes), walk.reached, kFill,
                                       samples + plane * bandPlaneBytes)) {
                return false;
            }
        }
        DrawSampleRows(canvas.Store(), samples,
                       SampleLayout::Planar(planes * bandPlaneBytes, rows * image.width, image.sampleBytes),
                       header, colourData, firstRow, rows, caches[worker]);
        return true;
    });
}

}  // namespace

int CPsdImageLoader::PictureThreads() const
{
    if (!m_bFitThreadsToPicture) {
        return m_threads;
    }
    const std::int64_t bitmapRowBytes = (std::int64_t{m_header.width} * 24 + 31) / 32 * 4;
    // One thread for each 2 MiB of the bitmap.
    const std::int64_t bitmapBytes = std::max<std::int64_t>(0, bitmapRowBytes * m_header.height);
    return ThreadsForWork(m_threads, static_cast<std::uint64_t>(bitmapBytes), std::uint64_t{2} << 20);
}

std::uint64_t CPsdImageLoader::CompositeBudgetBytes(const PsdHeaderFields& header, int threads)
{
    if (header.width <= 0 || header.height <= 0 || header.channels <= 0 || header.depth < 8) {
        return 0;
    }
    const std::int64_t width = header.width;
    const std::int64_t height = header.height;
    const std::int64_t sampleBytes = header.depth / 8;
    // What DecodeRaw and DecodeRunLength hold, and what the banded paths are
    // charged for in their place: every channel's samples, or for 16-bit RGB
    // their high bytes.
    const bool highBytesOnly = header.colourMode == kRgb && sampleBytes == 2;
    const std::int64_t held =
        SizeProduct({header.channels, width, height, highBytesOnly ? std::int64_t{1} : sampleBytes});
    const std::int64_t bitmap = SizeProduct({(width * 24 + 31) / 32 * 4, height});
    // The run-length path's buffers, the larger of the two banded paths':
    // each band's start in each channel, and a worker's band of samples, its
    // row counts and its input window.
    std::int64_t bands = 0;
    const std::int64_t rowBytes = SizeProduct({PlanesDrawn(header), width, sampleBytes});
    if (rowBytes > 0 && rowBytes <= kMaxRowBytes) {
        const BandPlan plan = PlanBands(header.height, rowBytes, std::clamp(threads, 1, kMaxThreads));
        const std::int64_t starts = SizeProduct({header.channels, plan.bands + std::int64_t{1}, 8});
        const std::int64_t worker =
            rowBytes * plan.rows + 2 * std::int64_t{plan.rows} + std::int64_t{kInputChunk};
        bands = starts < 0 ? -1 : starts + SizeProduct({plan.threads, worker});
    }
    if (held < 0 || bitmap < 0 || bands < 0) {
        return std::numeric_limits<std::uint64_t>::max();  // no budget holds it
    }
    return static_cast<std::uint64_t>(held) + static_cast<std::uint64_t>(std::max(bitmap, bands));
}

std::optional<int> CPsdImageLoader::DecodeRawInBands(CPsdStream& stream)
{
    BandedImage image{};
    // Short data is told at any depth: DecodeRaw reads whole bytes at all of
    // them from 8 bits up.
    if (!HasBandInput() || !CanTakeInBands(m_header, stream, Input(), image, true)) {
        return std::nullopt;
    }
    const std::int64_t channels = m_header.channels;
    const std::int64_t sampleBytes = image.sampleBytes;
    const std::int64_t imageBytes = SizeProduct({channels, image.pixels, sampleBytes});
    // What DecodeRaw would hold, read and draw from.
    std::int64_t heldBytes = imageBytes;
    std::int64_t readBytes = imageBytes;
    SampleLayout sequentialLayout = SampleLayout::Planar(imageBytes, image.pixels, sampleBytes);
    switch (m_header.colourMode) {
        case kGreyscale:
        case kDuotone:
        case kIndexed:
        case kCmyk:
        case kMultichannel:
            break;
        case kRgb:
        case kLab: {
            const std::int64_t planes = std::min<std::int64_t>(channels, 3);
            readBytes = SizeProduct({planes, image.pixels, sampleBytes});
            if (m_header.colourMode == kRgb && sampleBytes == 2) {
                // The high bytes side by side; every sample is read whole.
                heldBytes = SizeProduct({channels, image.pixels});
                sequentialLayout = SampleLayout::Interleaved(heldBytes, 3, 1);
            }
            break;
        }
        default:
            return std::nullopt;
    }
    if (heldBytes < 0 || readBytes < 0) {
        return std::nullopt;
    }
    // Data that ends before the planes DecodeRaw reads fails its count test:
    // it draws nothing, only its buffer decides the budget, and it reads
    // every byte there is, and one read past them. A 16-bit RGB buffer counts
    // only the high bytes, so there the very last low byte may be missing.
    const std::uint64_t available = image.fileSize - image.dataOffset;
    const bool highBytesOnly = m_header.colourMode == kRgb && sampleBytes == 2;
    if (available < static_cast<std::uint64_t>(readBytes) - (highBytesOnly ? 1 : 0)) {
        const CFileSizedCharge charge(heldBytes);
        stream.SkipBytes(available + 1);
        m_bDecodedInBands = true;
        return PSD_OK;
    }
    if ((m_header.depth != 8 && m_header.depth != 16) || static_cast<std::uint64_t>(readBytes) > available ||
        PixelsDrawn(sequentialLayout, m_header, m_colourData) != image.pixels) {
        return std::nullopt;
    }
    const int planes = PlanesDrawn(m_header);
    const std::int64_t rowBytes = SizeProduct({planes, image.width, sampleBytes});
    if (rowBytes <= 0 || rowBytes > kMaxRowBytes) {
        return std::nullopt;
    }

    // Every byte is there, so DecodeRaw's count test would pass and its
    // buffer decides the budget; from here on it would end as the bitmap does.
    CFileSizedCharge charge(heldBytes);
    const int status = MakeTargetBitmap(false);
    if (status != PSD_OK) {
        stream.SkipBytes(static_cast<std::uint64_t>(readBytes));
        return status;
    }
    const BandPlan plan = PlanBands(m_header.height, rowBytes, PictureThreads());
    bool drawn = false;
    {
        const CBandCanvas canvas(m_hBitmap);
        const CWorkerBuffers buffers(plan.threads, rowBytes * plan.rows);
        const CWorkerLabCaches caches(buffers.Count(), m_header);
        const CPositionalFile file = Input();
        if (canvas.Store().StoresDirectly() && buffers.Count() > 0 && file.Valid()) {
            drawn = RunBands(buffers.Count(), plan.bands, [&](int worker, int band) {
                int firstRow = 0;
                int rows = 0;
                BandRows(plan, image, band, firstRow, rows);
                const std::int64_t bandPixels = std::int64_t{rows} * image.width;
                const std::int64_t planeBytes = bandPixels * sampleBytes;
                BYTE* samples = buffers[worker];
                for (int plane = 0; plane < planes; ++plane) {
                    const std::int64_t at = (plane * image.pixels + firstRow * image.width) * sampleBytes;
                    if (!file.ReadAt(image.dataOffset + static_cast<std::uint64_t>(at),
                                     samples + plane * planeBytes, static_cast<std::size_t>(planeBytes))) {
                        return false;  // the file changed under us
                    }
                }
                DrawSampleRows(canvas.Store(), samples,
                               SampleLayout::Planar(planes * planeBytes, bandPixels, sampleBytes), m_header,
                               m_colourData, firstRow, rows, caches[worker]);
                return true;
            });
        }
    }
    if (!drawn) {
        ReplaceBitmap(nullptr);
        return std::nullopt;
    }
    stream.SkipBytes(static_cast<std::uint64_t>(readBytes));
    m_bDrewBitmap = true;
    m_bDecodedInBands = true;
    return PSD_OK;
}

std::optional<int> CPsdImageLoader::DecodeRunLengthInBands(CPsdStream& stream)
{
    BandedImage image{};
    if (!HasBandInput() || !CanTakeInBands(m_header, stream, Input(), image)) {
        return std::nullopt;
    }
    const std::int64_t channels = m_header.channels;
    const std::int64_t sampleBytes = image.sampleBytes;
    const std::int64_t imageBytes = SizeProduct({channels, image.pixels, sampleBytes});
    const std::int64_t countBytes = SizeProduct({2, channels, image.height});
    if (imageBytes < 0 || countBytes < 0 ||
        PixelsDrawn(SampleLayout::Planar(imageBytes, image.pixels, sampleBytes), m_header, m_colourData) !=
            image.pixels) {
        return std::nullopt;
    }
    const bool countsInFile = static_cast<std::uint64_t>(countBytes) <= image.fileSize - image.dataOffset;
    const int planes = PlanesDrawn(m_header);
    const std::int64_t planeRowBytes = image.width * sampleBytes;
    const std::int64_t rowBytes = planes * planeRowBytes;
    if (rowBytes > kMaxRowBytes) {
        return std::nullopt;
    }

    // DecodeRunLength's planar buffer decides the budget, then its bitmap.
    CFileSizedCharge charge(imageBytes);
    const int status = MakeTargetBitmap(false);
    if (status != PSD_OK) {
        return status;  // DecodeRunLength reads nothing either
    }
    const BandPlan plan = PlanBands(m_header.height, rowBytes, PictureThreads());
    const std::uint64_t runsStart = image.dataOffset + static_cast<std::uint64_t>(countBytes);
    std::uint64_t runsEnd = runsStart;
    // The no-op headers that end the last row of the last channel, which the
    // sequential decoder stops before.
    std::size_t lastRowNoOps = 0;
    bool drawn = false;
    // Whether the row counts show that the data ends early, and the picture
    // was drawn as the sequential decoder leaves it then.
    bool endsEarly = !countsInFile;
    {
        const CPositionalFile file = Input();
        // Where each band's runs start in each channel: the sums of the row
        // byte counts, one pass over them.
        const std::int64_t starts = SizeProduct({channels, plan.bands + std::int64_t{1}});
        std::vector<std::uint64_t> bandStart;
        std::unique_ptr<CFileSizedCharge> startsCharge;  // the file decides their number too
        bool counted = file.Valid() && countsInFile;
        if (counted) {
            try {
                startsCharge = std::make_unique<CFileSizedCharge>(SizeProduct({starts, 8}));
                bandStart.resize(static_cast<std::size_t>(starts));
            } catch (const std::bad_alloc&) {
                counted = false;
            }
        }
        if (counted) {
            BYTE counts[kCountChunk];
            std::int64_t row = 0;  // over all channels' rows
            const std::int64_t allRows = channels * image.height;
            while (counted && row < allRows) {
                const std::int64_t chunkRows = std::min<std::int64_t>(kCountChunk / 2, allRows - row);
                if (!file.ReadAt(image.dataOffset + static_cast<std::uint64_t>(2 * row), counts,
                                 static_cast<std::size_t>(2 * chunkRows))) {
                    counted = false;
                    break;
                }
                for (std::int64_t i = 0; i < chunkRows; ++i, ++row) {
                    const std::int64_t channel = row / image.height;
                    const std::int64_t y = row % image.height;
                    if (y % plan.rows == 0) {
                        bandStart[static_cast<std::size_t>(channel * (plan.bands + 1) + y / plan.rows)] =
                            runsEnd;
                    }
                    runsEnd += std::uint64_t{counts[2 * i]} << 8 | counts[2 * i + 1];
                    if (y == image.height - 1) {
                        bandStart[static_cast<std::size_t>(channel * (plan.bands + 1) + plan.bands)] =
                            runsEnd;
                    }
                }
            }
            // Runs that would go past the end of the file do not agree with
            // what the decoder meets there.
            endsEarly = counted && runsEnd > image.fileSize;
            counted = counted && !endsEarly;
        }

        const CBandCanvas canvas(m_hBitmap);
        if (endsEarly) {
            drawn = file.Valid() && canvas.Store().StoresDirectly() &&
                    DrawRunLengthThatEndsEarly(file, image, plan, runsStart, m_header, m_colourData, canvas);
        }
        const std::int64_t bandBytes = rowBytes * plan.rows;
        const std::int64_t workerBytes = bandBytes + 2 * std::int64_t{plan.rows} + std::int64_t{kInputChunk};
        const CWorkerBuffers buffers(counted ? plan.threads : 0, workerBytes);
        const CWorkerLabCaches caches(buffers.Count(), m_header);
        if (counted && canvas.Store().StoresDirectly() && buffers.Count() > 0) {
            drawn = RunBands(buffers.Count(), plan.bands, [&](int worker, int band) {
                int firstRow = 0;
                int rows = 0;
                BandRows(plan, image, band, firstRow, rows);
                BYTE* samples = buffers[worker];
                BYTE* rowCounts = samples + bandBytes;
                BYTE* input = rowCounts + 2 * plan.rows;
                const std::int64_t planeBytes = std::int64_t{rows} * planeRowBytes;
                // Every channel is decoded, or at least checked, so that the
                // whole stream is known to decode as the rows say.
                for (std::int64_t channel = 0; channel < channels; ++channel) {
                    const std::uint64_t countsAt =
                        image.dataOffset +
                        static_cast<std::uint64_t>(2 * (channel * image.height + firstRow));
                    if (!file.ReadAt(countsAt, rowCounts, static_cast<std::size_t>(2 * rows))) {
                        return false;
                    }
                    const std::size_t segment = static_cast<std::size_t>(channel * (plan.bands + 1) + band);
                    std::uint64_t at = bandStart[segment];
                    const std::uint64_t end = bandStart[segment + 1];
                    std::uint64_t windowStart = at;
                    std::uint64_t windowEnd = at;
                    BYTE* plane = channel < planes ? samples + channel * planeBytes : nullptr;
                    for (int r = 0; r < rows; ++r) {
                        const std::size_t count = std::size_t{rowCounts[2 * r]} << 8 | rowCounts[2 * r + 1];
                        if (at + count > windowEnd) {
                            const auto length =
                                static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, end - at));
                            if (!file.ReadAt(at, input, length)) {
                                return false;
                            }
                            windowStart = at;
                            windowEnd = at + length;
                        }
                        std::size_t trailingNoOps = 0;
                        if (!DecodePackBitsRow(input + (at - windowStart), count,
                                               plane != nullptr ? plane + r * planeRowBytes : nullptr,
                                               static_cast<std::size_t>(planeRowBytes), trailingNoOps)) {
                            return false;  // the counts do not agree with the runs
                        }
                        if (channel == channels - 1 && firstRow + r == image.height - 1) {
                            lastRowNoOps = trailingNoOps;  // one band only writes it
                        }
                        at += count;
                    }
                }
                DrawSampleRows(canvas.Store(), samples,
                               SampleLayout::Planar(planes * planeBytes, rows * image.width, sampleBytes),
                               m_header, m_colourData, firstRow, rows, caches[worker]);
                return true;
            });
        }
    }
    if (!drawn) {
        ReplaceBitmap(nullptr);
        return std::nullopt;
    }
    if (endsEarly) {
        // DecodeRunLength sought past the counts and read on until the data
        // ended: to the end of the file, and one read past it.
        stream.SeekForward(static_cast<std::uint64_t>(countBytes));
        stream.SkipBytes(image.fileSize - std::min(image.fileSize, runsStart) + 1);
        m_bDrewBitmap = true;
        m_bDecodedInBands = true;
        return PSD_OK;
    }
    // Every row agreed, so DecodeRunLength would have sought past the counts
    // and read exactly the runs, but for the no-ops that end the last row,
    // the last byte of which is in the file.
    stream.SkipBytes(runsEnd - lastRowNoOps - image.dataOffset);
    m_bDrewBitmap = true;
    m_bDecodedInBands = true;
    return PSD_OK;
}
