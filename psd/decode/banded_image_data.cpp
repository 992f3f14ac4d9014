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
#include "psd/colour/band_canvas.h"
#include "psd/colour/colour_tables.h"
#include "psd/colour/lab_colour_cache.h"
#include "psd/colour/pixel_renderer.h"
#include "psd/colour_modes.h"
#include "psd/decode/band_plan.h"
#include "psd/decode/band_workers.h"
#include "psd/decode/deep_capture.h"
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

// The plan for `rowBytes` bytes a row of band buffer.
BandPlan PlanDecodeBands(std::int32_t height, std::int64_t rowBytes, int threads)
{
    return PlanBands(height, kBandBytes / rowBytes, threads);
}

// One band buffer of `bytes` for each of up to `count` workers (see
// CBandWorkers: fewer buffers only mean fewer threads).
CBandWorkers<CFileSizedBuffer> MakeBandBuffers(int count, std::int64_t bytes)
{
    return CBandWorkers<CFileSizedBuffer>(count,
                                          [bytes] { return std::make_unique<CFileSizedBuffer>(bytes); });
}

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

// What both paths check before they take an image, and where its data starts.
struct BandedImage {
    std::int64_t width;
    std::int64_t height;
    std::int64_t pixels;
    std::int64_t sampleBytes;
    std::uint64_t dataOffset;  // the first byte after the compression method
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
    return input.Has(image.dataOffset);
}

// The band's rows: the first one and how many.
void BandRows(const BandPlan& plan, const BandedImage& image, int band, int& firstRow, int& rows)
{
    firstRow = plan.FirstRow(band);
    rows = plan.RowsOf(band, image.height);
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
    const std::uint64_t fileSize = file.Size();
    PackBitsWalk walk;
    CPackBitsInput walkInput(file, fileSize, walkWindow.get(), kInputChunk);
    const std::uint64_t channelBytes = static_cast<std::uint64_t>(planeBytes);
    if (!WalkPackBits(walkInput, runsStart, channels, channelBytes, targets, units, walk) || walk.completed) {
        return false;
    }

    const std::int64_t bandBytes = std::int64_t{planes} * plan.rows * planeRowBytes;
    const CBandWorkers<CFileSizedBuffer> buffers =
        MakeBandBuffers(plan.threads, bandBytes + std::int64_t{kInputChunk});
    const CWorkerLabCaches caches(buffers.Count(), header);
    if (buffers.Count() == 0) {
        return false;
    }
    return RunBands(buffers.Count(), plan.bands, [&](int worker, int band) {
        int firstRow = 0;
        int rows = 0;
        BandRows(plan, image, band, firstRow, rows);
        BYTE* samples = buffers[worker].Data();
        CPackBitsInput input(file, fileSize, samples + bandBytes, kInputChunk);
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

// What DecodeRaw would hold, read and draw from: every channel's samples, of
// which it reads only the first three planes of RGB and Lab, and of 16-bit
// RGB holds only the high bytes, side by side (every sample is still read
// whole). False for the modes it does not take, and for sizes past the
// budget's arithmetic.
struct RawFootprint {
    std::int64_t heldBytes = 0;
    std::int64_t readBytes = 0;
    SampleLayout layout = SampleLayout::Planar(0, 0, 1);
};

bool SequentialRawFootprint(const PsdHeaderFields& header, const BandedImage& image, RawFootprint& footprint)
{
    const std::int64_t channels = header.channels;
    const std::int64_t sampleBytes = image.sampleBytes;
    const std::int64_t imageBytes = SizeProduct({channels, image.pixels, sampleBytes});
    footprint.heldBytes = imageBytes;
    footprint.readBytes = imageBytes;
    footprint.layout = SampleLayout::Planar(imageBytes, image.pixels, sampleBytes);
    switch (header.colourMode) {
        case kGreyscale:
        case kDuotone:
        case kIndexed:
        case kCmyk:
        case kMultichannel:
            break;
        case kRgb:
        case kLab: {
            const std::int64_t planes = std::min<std::int64_t>(channels, 3);
            footprint.readBytes = SizeProduct({planes, image.pixels, sampleBytes});
            if (header.colourMode == kRgb && sampleBytes == 2) {
                footprint.heldBytes = SizeProduct({channels, image.pixels});
                footprint.layout = SampleLayout::Interleaved(footprint.heldBytes, 3, 1);
            }
            break;
        }
        default:
            return false;
    }
    return footprint.heldBytes >= 0 && footprint.readBytes >= 0;
}

// Reads the `rows` rows from `firstRow` of each of the first `planes` planes
// of raw data into `samples`, one plane after another. False when a read
// failed.
bool ReadRawBand(const CPositionalFile& file, const BandedImage& image, int planes, int firstRow, int rows,
                 BYTE* samples)
{
    const std::int64_t planeBytes = std::int64_t{rows} * image.width * image.sampleBytes;
    for (int plane = 0; plane < planes; ++plane) {
        const std::int64_t at = (plane * image.pixels + firstRow * image.width) * image.sampleBytes;
        if (!file.ReadAt(image.dataOffset + static_cast<std::uint64_t>(at), samples + plane * planeBytes,
                         static_cast<std::size_t>(planeBytes))) {
            return false;
        }
    }
    return true;
}

// Keeps a raw band's 16-bit samples: the planes drawn as they were read,
// and the extra channel (where there is one) read after them. Data that
// ends within that channel leaves the capture unused, as reading it again
// would find it short.
void StoreRawBandSamples(const CPositionalFile& file, const BandedImage& image, int extraChannel, int planes,
                         int firstRow, int rows, BYTE* samples, CDeepCapture& capture)
{
    const std::int64_t planeBytes = std::int64_t{rows} * image.width * image.sampleBytes;
    if (extraChannel >= 0) {
        const std::int64_t at = (extraChannel * image.pixels + firstRow * image.width) * image.sampleBytes;
        if (!file.ReadAt(image.dataOffset + static_cast<std::uint64_t>(at), samples + planes * planeBytes,
                         static_cast<std::size_t>(planeBytes))) {
            capture.Fail();
            return;
        }
    }
    capture.StoreBand(samples, planeBytes, planes, firstRow, rows);
}

// Where each band's runs start in each channel, from one pass over the row
// byte counts: bandStart[channel * (bands + 1) + band], and after each
// channel's last band where its runs end; `runsEnd` moves on from the first
// run to where the last channel's runs end. False when a read failed.
bool SumRowCounts(const CPositionalFile& file, const BandedImage& image, const BandPlan& plan,
                  std::int64_t channels, std::vector<std::uint64_t>& bandStart, std::uint64_t& runsEnd)
{
    BYTE counts[kCountChunk];
    std::int64_t row = 0;  // over all channels' rows
    const std::int64_t allRows = channels * image.height;
    while (row < allRows) {
        const std::int64_t chunkRows = std::min<std::int64_t>(kCountChunk / 2, allRows - row);
        if (!file.ReadAt(image.dataOffset + static_cast<std::uint64_t>(2 * row), counts,
                         static_cast<std::size_t>(2 * chunkRows))) {
            return false;
        }
        for (std::int64_t i = 0; i < chunkRows; ++i, ++row) {
            const std::int64_t channel = row / image.height;
            const std::int64_t y = row % image.height;
            if (y % plan.rows == 0) {
                bandStart[static_cast<std::size_t>(channel * (plan.bands + 1) + y / plan.rows)] = runsEnd;
            }
            runsEnd += std::uint64_t{counts[2 * i]} << 8 | counts[2 * i + 1];
            if (y == image.height - 1) {
                bandStart[static_cast<std::size_t>(channel * (plan.bands + 1) + plan.bands)] = runsEnd;
            }
        }
    }
    return true;
}

// What every band of run-length data is decoded from: the file, where each
// band's runs start (SumRowCounts), and the shape of a band's planes. A
// worker's buffer holds the band's planes drawn and the 16-bit samples'
// extra plane where there is one (bandBytes), then its row counts, then its
// input window.
struct RunLengthBands {
    const CPositionalFile& file;
    const BandedImage& image;
    const BandPlan& plan;
    const std::vector<std::uint64_t>& bandStart;
    std::int64_t channels;
    int planes;
    std::int64_t planeRowBytes;
    std::int64_t bandBytes;
    // Where the 16-bit samples are kept as the bands are decoded (null
    // where they are not), and the channel decoded into the extra plane
    // for them (-1 for none).
    CDeepCapture* capture;
    int extraChannel;
};

// Decodes the `rows` rows from `firstRow` of band `band` in every channel
// into `samples`, the planes drawn one after another; the other channels are
// checked only, so that the whole stream is known to decode as the rows say.
// The band that holds the last row of the last channel sets `lastRowNoOps`
// to the no-op headers that end it. False when a read failed or a row's
// count does not agree with its runs.
bool DecodeRunLengthBand(const RunLengthBands& bands, int band, int firstRow, int rows, BYTE* samples,
                         std::size_t& lastRowNoOps)
{
    const BandedImage& image = bands.image;
    BYTE* rowCounts = samples + bands.bandBytes;
    BYTE* input = rowCounts + 2 * bands.plan.rows;
    const std::int64_t planeBytes = std::int64_t{rows} * bands.planeRowBytes;
    for (std::int64_t channel = 0; channel < bands.channels; ++channel) {
        const std::uint64_t countsAt =
            image.dataOffset + static_cast<std::uint64_t>(2 * (channel * image.height + firstRow));
        if (!bands.file.ReadAt(countsAt, rowCounts, static_cast<std::size_t>(2 * rows))) {
            return false;
        }
        const std::size_t segment = static_cast<std::size_t>(channel * (bands.plan.bands + 1) + band);
        std::uint64_t at = bands.bandStart[segment];
        const std::uint64_t end = bands.bandStart[segment + 1];
        std::uint64_t windowStart = at;
        std::uint64_t windowEnd = at;
        BYTE* plane = channel < bands.planes ? samples + channel * planeBytes : nullptr;
        if (channel == bands.extraChannel) {
            plane = samples + bands.planes * planeBytes;
        }
        for (int r = 0; r < rows; ++r) {
            const std::size_t count = std::size_t{rowCounts[2 * r]} << 8 | rowCounts[2 * r + 1];
            if (at + count > windowEnd) {
                const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, end - at));
                if (!bands.file.ReadAt(at, input, length)) {
                    return false;
                }
                windowStart = at;
                windowEnd = at + length;
            }
            std::size_t trailingNoOps = 0;
            if (!DecodePackBitsRow(input + (at - windowStart), count,
                                   plane != nullptr ? plane + r * bands.planeRowBytes : nullptr,
                                   static_cast<std::size_t>(bands.planeRowBytes), trailingNoOps)) {
                return false;  // the counts do not agree with the runs
            }
            if (channel == bands.channels - 1 && firstRow + r == image.height - 1) {
                lastRowNoOps = trailingNoOps;  // one band only writes it
            }
            at += count;
        }
    }
    return true;
}

// What the run-length path checks before it takes an image, and the shape of
// its data: every channel's runs after the row byte counts of all channels.
struct RunLengthImage {
    BandedImage image;
    std::int64_t channels;
    std::int64_t imageBytes;  // what DecodeRunLength's planar buffer holds
    std::int64_t countBytes;
    bool countsInFile;
    int planes;
    std::int64_t planeRowBytes;
    std::int64_t rowBytes;  // of the planes drawn
};

bool CanTakeRunLengthInBands(const PsdHeaderFields& header, const ColourTableBlock& colourData,
                             CPsdStream& stream, const CPositionalFile& input, RunLengthImage& data)
{
    BandedImage& image = data.image;
    if (!CanTakeInBands(header, stream, input, image)) {
        return false;
    }
    data.channels = header.channels;
    data.imageBytes = SizeProduct({data.channels, image.pixels, image.sampleBytes});
    data.countBytes = SizeProduct({2, data.channels, image.height});
    if (data.imageBytes < 0 || data.countBytes < 0 ||
        PixelsDrawn(SampleLayout::Planar(data.imageBytes, image.pixels, image.sampleBytes), header,
                    colourData) != image.pixels) {
        return false;
    }
    data.countsInFile = input.Has(image.dataOffset + static_cast<std::uint64_t>(data.countBytes));
    data.planes = PlanesDrawn(header);
    data.planeRowBytes = image.width * image.sampleBytes;
    data.rowBytes = data.planes * data.planeRowBytes;
    return data.rowBytes <= kMaxRowBytes;
}

// Where each band's runs start in each channel (see SumRowCounts), with the
// charge for them: the file decides their number too.
struct BandStarts {
    std::vector<std::uint64_t> at;
    std::unique_ptr<CFileSizedCharge> charge;
};

// Sums the row byte counts into `starts`, moving `runsEnd` on to where the
// last channel's runs end. False when they could not be held or read, or
// when the runs they give go past the end of the file, which do not agree
// with what the decoder meets there: then `endsEarly` is set. Where the
// file's bytes are still arriving, that is left to the caller to tell once
// the bands are drawn, so that they need not wait for the last run.
bool CountRunsOfBands(const CPositionalFile& file, const RunLengthImage& data, const BandPlan& plan,
                      BandStarts& starts, std::uint64_t& runsEnd, bool& endsEarly)
{
    const std::int64_t count = SizeProduct({data.channels, plan.bands + std::int64_t{1}});
    try {
        starts.charge = std::make_unique<CFileSizedCharge>(SizeProduct({count, 8}));
        starts.at.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!SumRowCounts(file, data.image, plan, data.channels, starts.at, runsEnd)) {
        return false;
    }
    if (!file.Arriving()) {
        endsEarly = !file.Has(runsEnd);
    }
    return !endsEarly;
}

// Decodes every band of run-length data whose row counts were summed, and
// draws it on `canvas`; the band that holds the last row of the last channel
// sets `lastRowNoOps` (see DecodeRunLengthBand). False when a row does not
// agree with its count, a read failed, or no band buffer could be had.
bool DrawRunLengthBands(const RunLengthBands& bands, const PsdHeaderFields& header,
                        const ColourTableBlock& colourData, const CBandCanvas& canvas,
                        std::size_t& lastRowNoOps)
{
    const BandedImage& image = bands.image;
    const std::int64_t workerBytes =
        bands.bandBytes + 2 * std::int64_t{bands.plan.rows} + std::int64_t{kInputChunk};
    const CBandWorkers<CFileSizedBuffer> buffers = MakeBandBuffers(bands.plan.threads, workerBytes);
    const CWorkerLabCaches caches(buffers.Count(), header);
    if (!canvas.Store().StoresDirectly() || buffers.Count() == 0) {
        return false;
    }
    return RunBands(buffers.Count(), bands.plan.bands, [&](int worker, int band) {
        int firstRow = 0;
        int rows = 0;
        BandRows(bands.plan, image, band, firstRow, rows);
        BYTE* samples = buffers[worker].Data();
        if (!DecodeRunLengthBand(bands, band, firstRow, rows, samples, lastRowNoOps)) {
            return false;
        }
        const std::int64_t planeBytes = std::int64_t{rows} * bands.planeRowBytes;
        if (bands.capture != nullptr) {
            bands.capture->StoreBand(samples, planeBytes, bands.planes, firstRow, rows);
        }
        DrawSampleRows(canvas.Store(), samples,
                       SampleLayout::Planar(bands.planes * planeBytes, rows * image.width, image.sampleBytes),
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
        const BandPlan plan =
            PlanDecodeBands(header.height, rowBytes, std::clamp(threads, 1, kMaxThreads));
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
    const std::int64_t sampleBytes = image.sampleBytes;
    RawFootprint sequential;
    if (!SequentialRawFootprint(m_header, image, sequential)) {
        return std::nullopt;
    }
    const std::int64_t heldBytes = sequential.heldBytes;
    const std::int64_t readBytes = sequential.readBytes;
    // Data that ends before the planes DecodeRaw reads fails its count test:
    // it draws nothing, only its buffer decides the budget, and it reads
    // every byte there is, and one read past them. A 16-bit RGB buffer counts
    // only the high bytes, so there the very last low byte may be missing.
    // (Bytes still arriving are waited for up to the data's end only. The
    // reader at offsets goes before the stream reads on.)
    const std::uint64_t dataEnd = image.dataOffset + static_cast<std::uint64_t>(readBytes);
    const bool highBytesOnly = m_header.colourMode == kRgb && sampleBytes == 2;
    bool shortData = false;
    bool wholeData = false;
    std::uint64_t available = 0;
    {
        const CPositionalFile input = Input();
        shortData = !input.Has(dataEnd - (highBytesOnly ? 1 : 0));
        wholeData = input.Has(dataEnd);
        available = shortData ? input.Size() - image.dataOffset : 0;
    }
    if (shortData) {
        const CFileSizedCharge charge(heldBytes);
        stream.SkipBytes(available + 1);
        m_bDecodedInBands = true;
        return PSD_OK;
    }
    if ((m_header.depth != 8 && m_header.depth != 16) || !wholeData ||
        PixelsDrawn(sequential.layout, m_header, m_colourData) != image.pixels) {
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
    const BandPlan plan = PlanDecodeBands(m_header.height, rowBytes, PictureThreads());
    bool drawn = false;
    {
        // The 16-bit samples are kept from the bands where they are asked
        // for, with the channel they keep beyond the ones drawn read into
        // one more plane of the band.
        CDeepCapture* capture = m_deepCapture.Begin(m_header.width, m_header.height) ? &m_deepCapture : nullptr;
        const int extraChannel = capture != nullptr ? capture->ExtraChannel(planes) : -1;
        const std::int64_t extraRowBytes = extraChannel >= 0 ? image.width * sampleBytes : 0;
        const CBandCanvas canvas(m_hBitmap);
        const CBandWorkers<CFileSizedBuffer> buffers =
            MakeBandBuffers(plan.threads, (rowBytes + extraRowBytes) * plan.rows);
        const CWorkerLabCaches caches(buffers.Count(), m_header);
        const CPositionalFile file = Input();
        if (canvas.Store().StoresDirectly() && buffers.Count() > 0 && file.Valid()) {
            drawn = RunBands(buffers.Count(), plan.bands, [&](int worker, int band) {
                int firstRow = 0;
                int rows = 0;
                BandRows(plan, image, band, firstRow, rows);
                const std::int64_t bandPixels = std::int64_t{rows} * image.width;
                const std::int64_t planeBytes = bandPixels * sampleBytes;
                BYTE* samples = buffers[worker].Data();
                if (!ReadRawBand(file, image, planes, firstRow, rows, samples)) {
                    return false;  // the file changed under us
                }
                if (capture != nullptr) {
                    StoreRawBandSamples(file, image, extraChannel, planes, firstRow, rows, samples, *capture);
                }
                DrawSampleRows(canvas.Store(), samples,
                               SampleLayout::Planar(planes * planeBytes, bandPixels, sampleBytes), m_header,
                               m_colourData, firstRow, rows, caches[worker]);
                return true;
            });
        }
    }
    m_deepCapture.Finish(drawn);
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
    RunLengthImage data{};
    if (!HasBandInput() || !CanTakeRunLengthInBands(m_header, m_colourData, stream, Input(), data)) {
        return std::nullopt;
    }
    const BandedImage& image = data.image;

    // DecodeRunLength's planar buffer decides the budget, then its bitmap.
    CFileSizedCharge charge(data.imageBytes);
    const int status = MakeTargetBitmap(false);
    if (status != PSD_OK) {
        return status;  // DecodeRunLength reads nothing either
    }
    const BandPlan plan = PlanDecodeBands(m_header.height, data.rowBytes, PictureThreads());
    const std::uint64_t runsStart = image.dataOffset + static_cast<std::uint64_t>(data.countBytes);
    std::uint64_t runsEnd = runsStart;
    // The no-op headers that end the last row of the last channel, which the
    // sequential decoder stops before.
    std::size_t lastRowNoOps = 0;
    bool drawn = false;
    // Whether the row counts show that the data ends early, and the picture
    // was drawn as the sequential decoder leaves it then.
    bool endsEarly = !data.countsInFile;
    {
        const CPositionalFile file = Input();
        BandStarts starts;
        const bool counted = file.Valid() && data.countsInFile &&
                             CountRunsOfBands(file, data, plan, starts, runsEnd, endsEarly);
        const CBandCanvas canvas(m_hBitmap);
        if (counted) {
            CDeepCapture* capture =
                m_deepCapture.Begin(m_header.width, m_header.height) ? &m_deepCapture : nullptr;
            const int extraChannel = capture != nullptr ? capture->ExtraChannel(data.planes) : -1;
            const RunLengthBands bands{file,
                                       image,
                                       plan,
                                       starts.at,
                                       data.channels,
                                       data.planes,
                                       data.planeRowBytes,
                                       (data.rowBytes + (extraChannel >= 0 ? data.planeRowBytes : 0)) * plan.rows,
                                       capture,
                                       extraChannel};
            drawn = DrawRunLengthBands(bands, m_header, m_colourData, canvas, lastRowNoOps);
            // Bytes still arriving are drawn before it is known whether the
            // runs end in the file (CountRunsOfBands), each band as soon as
            // its runs are there; where they do not end in it, a band's read
            // failed or what was drawn goes, and the data ends early after
            // all.
            if (file.Arriving() && !file.Has(runsEnd)) {
                endsEarly = true;
                drawn = false;
            }
        }
        if (endsEarly) {
            // Nothing caught is kept from data that ends early: its memory
            // goes before the bands are drawn again.
            m_deepCapture.Finish(false);
            drawn = file.Valid() && canvas.Store().StoresDirectly() &&
                    DrawRunLengthThatEndsEarly(file, image, plan, runsStart, m_header, m_colourData, canvas);
        }
    }
    m_deepCapture.Finish(drawn && !endsEarly);
    if (!drawn) {
        ReplaceBitmap(nullptr);
        return std::nullopt;
    }
    if (endsEarly) {
        // DecodeRunLength sought past the counts and read on until the data
        // ended: to the end of the file, and one read past it.
        const std::uint64_t fileSize = Input().Size();
        stream.SeekForward(static_cast<std::uint64_t>(data.countBytes));
        stream.SkipBytes(fileSize - std::min(fileSize, runsStart) + 1);
    } else {
        // Every row agreed, so DecodeRunLength would have sought past the
        // counts and read exactly the runs, but for the no-ops that end the
        // last row, the last byte of which is in the file.
        stream.SkipBytes(runsEnd - lastRowNoOps - image.dataOffset);
    }
    m_bDrewBitmap = true;
    m_bDecodedInBands = true;
    return PSD_OK;
}
