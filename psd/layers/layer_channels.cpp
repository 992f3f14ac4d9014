#include "psd/layers/layer_channels.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "psd/file_sized_memory.h"

namespace {

constexpr int kRaw = 0;
constexpr int kRunLength = 1;
constexpr int kZip = 2;
constexpr int kZipPredicted = 3;

// Row byte counts are summed this many at a time.
constexpr std::size_t kCountChunk = 8192;

// One PackBits row of `rowBytes` decoded bytes, of which the bytes
// [keepBegin, keepEnd) are written to `out`. False when the input ends
// before the row is whole; bytes left over are ignored, as other readers do.
bool DecodeRowWindow(const std::uint8_t* input, std::size_t count, std::uint64_t rowBytes,
                     std::uint64_t keepBegin, std::uint64_t keepEnd, std::uint8_t* out)
{
    std::size_t in = 0;
    std::uint64_t at = 0;
    while (at < rowBytes) {
        if (in >= count) {
            return false;
        }
        const unsigned header = input[in++];
        if (header == 128) {
            continue;
        }
        const bool literal = header < 128;
        const std::uint64_t length = literal ? header + 1u : 257u - header;
        if (length > rowBytes - at || (literal ? length > count - in : in >= count)) {
            return false;
        }
        const std::uint64_t from = std::max(at, keepBegin);
        const std::uint64_t to = std::min(at + length, keepEnd);
        if (from < to) {
            if (literal) {
                std::memcpy(out + (from - keepBegin), input + in + (from - at),
                            static_cast<std::size_t>(to - from));
            } else {
                std::memset(out + (from - keepBegin), input[in], static_cast<std::size_t>(to - from));
            }
        }
        in += literal ? static_cast<std::size_t>(length) : 1;
        at += length;
    }
    return true;
}

// Undoes ZIP prediction over `part` inflated bytes of a row, in place: each
// sample is the difference from the one before it in its row; 16-bit
// samples are big-endian and differenced whole. `previous` is the sample
// before the first; returns the last.
unsigned UndoPrediction(std::uint8_t* bytes, std::size_t part, std::uint64_t sampleBytes, unsigned previous)
{
    if (sampleBytes == 1) {
        for (std::size_t i = 0; i < part; ++i) {
            previous = (previous + bytes[i]) & 0xFFu;
            bytes[i] = static_cast<std::uint8_t>(previous);
        }
    } else {
        for (std::size_t i = 0; i + 1 < part; i += 2) {
            previous = (previous + static_cast<unsigned>(bytes[i] << 8 | bytes[i + 1])) & 0xFFFFu;
            bytes[i] = static_cast<std::uint8_t>(previous >> 8);
            bytes[i + 1] = static_cast<std::uint8_t>(previous);
        }
    }
    return previous;
}

}  // namespace

CChannelScratch::~CChannelScratch()
{
    ReleaseFileSized(m_data);
}

std::uint8_t* CChannelScratch::Reserve(std::size_t bytes)
{
    if (bytes > m_size) {
        ReleaseFileSized(m_data);
        m_data = nullptr;
        m_size = 0;
        m_data = AllocateFileSized(static_cast<std::int64_t>(bytes));
        m_size = bytes;
    }
    return m_data;
}

// A ZIP channel's inflation, shared by the workers: the rows come out in
// order, each band's worker waiting until the band above it has taken its own.
struct CLayerChannel::ZipStream {
    std::mutex lock;
    std::condition_variable turn;
    z_stream zlib{};
    bool started = false;
    bool failed = false;
    std::int64_t nextRow = 0;  // of the rectangle
    std::uint64_t inflated = 0;
    std::atomic<int> waiting{0};  // workers in turn.wait
    // The rows last given, for a channel read twice in each band.
    bool repeat = false;
    std::int64_t keptRow = -1;
    int keptCount = 0;
    std::unique_ptr<CFileSizedBuffer> kept;
    std::uint64_t inputAt = 0;
    std::uint64_t inputLeft = 0;
    std::uint8_t input[16 * 1024];
    std::uint8_t output[8 * 1024];
    std::int64_t charged = 0;

    ~ZipStream()
    {
        if (started) {
            inflateEnd(&zlib);
        }
        ReleaseFileSizedCharge(charged);
    }

    // The stream fails for every worker: false, for the read that found it.
    // The lock is held.
    bool Fail()
    {
        failed = true;
        turn.notify_all();
        return false;
    }
    // Memory that zlib could not have is the composition's shortage, not
    // data that does not decode: told as the budget's refusals are.
    [[noreturn]] void FailForMemory()
    {
        failed = true;
        turn.notify_all();
        throw std::bad_alloc();
    }

    // Starts inflating the channel's `length` bytes from `offset`. False
    // when zlib will not start; zlib's want of memory throws.
    bool Start(std::uint64_t offset, std::uint64_t length)
    {
        // About what zlib holds for a stream; counted as charged only once
        // the charge is made, so that a refused one is not given back.
        constexpr std::int64_t kZlibBytes = 64 * 1024;
        ChargeFileSized(kZlibBytes);
        charged = kZlibBytes;
        const int initialised = inflateInit(&zlib);
        if (initialised == Z_MEM_ERROR) {
            FailForMemory();  // zlib's own state did not fit
        }
        if (initialised != Z_OK) {
            return Fail();
        }
        started = true;
        inputAt = offset;
        inputLeft = length;
        return true;
    }

    // Inflates the stream's next `part` bytes into `output`, reading the
    // input as it goes. False when the input ends or cannot be read before
    // them, or does not inflate; zlib's want of memory throws.
    bool Inflate(const CLayerBytes& file, std::size_t part)
    {
        zlib.next_out = output;
        zlib.avail_out = static_cast<uInt>(part);
        while (zlib.avail_out > 0) {
            if (zlib.avail_in == 0) {
                const std::size_t chunk =
                    static_cast<std::size_t>(std::min<std::uint64_t>(sizeof input, inputLeft));
                if (chunk == 0 || !file.ReadAt(inputAt, input, chunk)) {
                    return Fail();
                }
                inputAt += chunk;
                inputLeft -= chunk;
                zlib.next_in = input;
                zlib.avail_in = static_cast<uInt>(chunk);
            }
            const int result = inflate(&zlib, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR) {
                FailForMemory();
            }
            if (result != Z_OK && !(result == Z_STREAM_END && zlib.avail_out == 0)) {
                return Fail();
            }
        }
        return true;
    }

    // Whether the read of `count` rows from `row` is the one whose rows
    // were kept, and the kept rows given to it.
    bool Again(std::int64_t row, int count) const { return repeat && keptRow == row && keptCount == count; }
    void GiveKept(std::uint8_t* out, std::size_t stride, std::size_t keepBytes, int count) const
    {
        for (int i = 0; i < count; ++i) {
            std::memcpy(out + static_cast<std::size_t>(i) * stride,
                        kept->Data() + static_cast<std::size_t>(i) * keepBytes, keepBytes);
        }
    }
    // Keeps the rows just given, to give them again.
    void Keep(const std::uint8_t* out, std::size_t stride, std::size_t keepBytes, std::int64_t row, int count)
    {
        const auto bytes = static_cast<std::int64_t>(keepBytes) * count;
        if (!kept || kept->Size() < static_cast<std::uint64_t>(bytes)) {
            kept.reset();
            kept = std::make_unique<CFileSizedBuffer>(std::max<std::int64_t>(bytes, 1));
        }
        for (int i = 0; i < count; ++i) {
            std::memcpy(kept->Data() + static_cast<std::size_t>(i) * keepBytes,
                        out + static_cast<std::size_t>(i) * stride, keepBytes);
        }
        keptRow = row;
        keptCount = count;
    }
};

CBandsFinished::CBandsFinished(int bands, int bandRows, std::int32_t height)
    : m_done(static_cast<std::size_t>(std::max(0, bands)), false), m_bandRows(bandRows), m_height(height)
{
}

bool CBandsFinished::Finish(int band)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_done[static_cast<std::size_t>(band)] = true;
    if (band != m_next) {
        return false;
    }
    while (m_next < static_cast<int>(m_done.size()) && m_done[static_cast<std::size_t>(m_next)]) {
        ++m_next;
    }
    m_rows.store(static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{m_next} * m_bandRows, m_height)));
    return true;
}

CLayerChannel::CLayerChannel() = default;
CLayerChannel::~CLayerChannel() = default;

LayerProblem CLayerChannel::Prepare(const CLayerBytes& file, const LayerChannelData& data,
                                    const LayerRect& rect, int sampleBytes, const LayerRect& window,
                                    LayerSectionInfo& section)
{
    m_sampleBytes = static_cast<std::uint64_t>(sampleBytes);
    ClipToWindow(rect, window);
    if (data.length == 0 && (m_width == 0 || m_height == 0)) {
        // Some writers (ibisPaint) give an empty layer's channels no
        // compression field at all.
        m_compression = kRaw;
        m_dataOffset = data.offset;
        m_dataLength = 0;
        return LayerProblem::kNone;
    }
    if (data.length < 2) {
        return LayerProblem::kChannelLength;
    }
    std::uint8_t method[2];
    if (!file.ReadAt(data.offset, method, 2)) {
        return LayerProblem::kChannelLength;
    }
    m_compression = method[0] << 8 | method[1];
    m_dataOffset = data.offset + 2;
    m_dataLength = data.length - 2;
    if (m_width == 0 || m_height == 0) {
        return m_compression <= kZipPredicted ? LayerProblem::kNone : LayerProblem::kCompression;
    }
    const std::int64_t rowBytes = SizeProduct({m_width, sampleBytes});
    switch (m_compression) {
        case kRaw: {
            const std::int64_t bytes = SizeProduct({rowBytes, m_height});
            if (bytes < 0 || static_cast<std::uint64_t>(bytes) > m_dataLength) {
                return LayerProblem::kChannelLength;
            }
            return LayerProblem::kNone;
        }
        case kRunLength:
            return FindRowStarts(file, section);
        case kZip:
        case kZipPredicted:
            if (rowBytes < 0 || SizeProduct({rowBytes, m_height}) < 0) {
                return LayerProblem::kChannelLength;
            }
            if (Visible()) {
                m_zip = std::make_unique<ZipStream>();
            }
            return LayerProblem::kNone;
        default:
            return LayerProblem::kCompression;
    }
}

void CLayerChannel::ClipToWindow(const LayerRect& rect, const LayerRect& window)
{
    m_width = std::max<std::int64_t>(0, rect.Width());
    m_height = std::max<std::int64_t>(0, rect.Height());
    m_rectTop = rect.top;
    m_rectLeft = rect.left;
    const std::int32_t windowBottom = std::max(window.top, window.bottom);
    const std::int32_t windowRight = std::max(window.left, window.right);
    m_top = static_cast<std::int32_t>(std::clamp<std::int64_t>(rect.top, window.top, windowBottom));
    m_bottom = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{rect.top} + m_height, window.top, windowBottom));
    m_left = static_cast<std::int32_t>(std::clamp<std::int64_t>(rect.left, window.left, windowRight));
    m_right = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{rect.left} + m_width, window.left, windowRight));
}

LayerProblem CLayerChannel::FindRowStarts(const CLayerBytes& file, LayerSectionInfo& section)
{
    const std::uint64_t tableBytes = 2 * static_cast<std::uint64_t>(m_height);
    if (tableBytes > m_dataLength) {
        return LayerProblem::kRunLengthCounts;
    }
    const std::int64_t firstVisible = m_top - std::int64_t{m_rectTop};
    const std::int64_t endVisible = m_bottom - std::int64_t{m_rectTop};
    if (Visible()) {
        section.Charge((endVisible - firstVisible + 1) * static_cast<std::int64_t>(sizeof(std::uint64_t)));
        m_rowStarts.reserve(static_cast<std::size_t>(endVisible - firstVisible + 1));
    }
    std::uint64_t at = m_dataOffset + tableBytes;
    const std::uint64_t end = m_dataOffset + m_dataLength;
    std::uint64_t visibleEnd = at;
    std::uint8_t counts[2 * kCountChunk];
    for (std::int64_t row = 0; row < m_height;) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(kCountChunk, m_height - row));
        if (!file.ReadAt(m_dataOffset + 2 * static_cast<std::uint64_t>(row), counts, 2 * chunk)) {
            return LayerProblem::kRunLengthCounts;
        }
        for (std::size_t i = 0; i < chunk; ++i, ++row) {
            const bool visible = Visible() && row >= firstVisible && row < endVisible;
            if (visible) {
                m_rowStarts.push_back(at);
            }
            at += static_cast<std::uint64_t>(counts[2 * i] << 8 | counts[2 * i + 1]);
            if (visible) {
                visibleEnd = at;
            }
        }
        if (at > end) {
            return LayerProblem::kRunLengthCounts;
        }
    }
    if (Visible()) {
        m_rowStarts.push_back(visibleEnd);
    }
    return LayerProblem::kNone;
}

std::uint64_t CLayerChannel::InflateEstimate() const
{
    if (!m_zip) {
        return 0;
    }
    // Deflate stores at most 258 bytes in a little over two bits.
    constexpr std::uint64_t kMostInflatedPerByte = 1033;
    const std::uint64_t rows = static_cast<std::uint64_t>(std::int64_t{m_bottom} - m_rectTop);
    const std::uint64_t asked = rows * RowBytes();
    return std::min(asked, kMostInflatedPerByte * m_dataLength + RowBytes());
}

bool CLayerChannel::ReadRows(const CLayerBytes& file, std::int32_t first, int count, std::uint8_t* out,
                             std::size_t stride, CChannelScratch& scratch, const BandTurn& turn) const
{
    const std::int64_t row = std::int64_t{first} - m_rectTop;
    switch (m_compression) {
        case kRaw:
            return ReadRawRows(file, row, count, out, stride);
        case kRunLength:
            return ReadRunLengthRows(file, row, count, out, stride, scratch);
        case kZip:
        case kZipPredicted:
            return ReadZipRows(file, row, count, out, stride, turn);
        default:
            return false;
    }
}

bool CLayerChannel::ReadRawRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                                std::size_t stride) const
{
    const std::uint64_t rowBytes = RowBytes();
    const std::uint64_t skip = KeepBegin();
    const auto keep = static_cast<std::size_t>(KeepBytes());
    const auto rows = static_cast<std::size_t>(count);
    if (keep == rowBytes && keep == stride) {
        return file.ReadAt(m_dataOffset + static_cast<std::uint64_t>(row) * rowBytes, out, keep * rows);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        if (!file.ReadAt(m_dataOffset + (static_cast<std::uint64_t>(row) + i) * rowBytes + skip,
                         out + i * stride, keep)) {
            return false;
        }
    }
    return true;
}

bool CLayerChannel::ReadRunLengthRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                                      std::size_t stride, CChannelScratch& scratch) const
{
    const auto index = static_cast<std::size_t>(row - (m_top - std::int64_t{m_rectTop}));
    const std::uint64_t begin = m_rowStarts[index];
    const std::uint64_t end = m_rowStarts[index + static_cast<std::size_t>(count)];
    if (end < begin) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(end - begin);
    std::uint8_t* input = scratch.Reserve(std::max<std::size_t>(bytes, 1));
    if (!file.ReadAt(begin, input, bytes)) {
        return false;
    }
    const std::uint64_t rowBytes = RowBytes();
    const std::uint64_t keepBegin = KeepBegin();
    const std::uint64_t keepEnd = keepBegin + KeepBytes();
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const std::uint64_t from = m_rowStarts[index + i] - begin;
        const std::uint64_t to = m_rowStarts[index + i + 1] - begin;
        if (!DecodeRowWindow(input + from, static_cast<std::size_t>(to - from), rowBytes, keepBegin, keepEnd,
                             out + i * stride)) {
            return false;
        }
    }
    return true;
}

bool CLayerChannel::ReadZipRows(const CLayerBytes& file, std::int64_t row, int count, std::uint8_t* out,
                                std::size_t stride, const BandTurn& turn) const
{
    ZipStream& zip = *m_zip;
    std::unique_lock<std::mutex> hold(zip.lock);
    const std::int64_t firstVisible = m_top - std::int64_t{m_rectTop};
    const auto aboveFinished = [&] { return turn.finished == nullptr || turn.finished->Rows() >= turn.bandTop; };
    const auto mine = [&] {
        return (zip.nextRow == row || (!zip.started && row == firstVisible)) && (!zip.repeat || aboveFinished());
    };
    // Counted before the bands' progress is looked at, so that a worker
    // that finds the bands above unfinished is seen by the one that
    // finishes them (CBandsFinished::Finish, then WakeWaiting).
    zip.waiting.fetch_add(1);
    zip.turn.wait(hold, [&] { return zip.failed || zip.Again(row, count) || mine() || aboveFinished(); });
    zip.waiting.fetch_sub(1);
    if (zip.failed) {
        return false;
    }
    const std::size_t keepBytes = static_cast<std::size_t>(KeepBytes());
    if (zip.Again(row, count)) {
        zip.GiveKept(out, stride, keepBytes, count);
        return true;
    }
    if (!mine()) {
        return zip.Fail();  // the rows before these were never asked for: they never will be
    }
    if (!zip.started && !zip.Start(m_dataOffset, m_dataLength)) {
        return false;
    }
    if (!InflateRows(file, zip, row, count, out, stride)) {
        return false;
    }
    if (zip.repeat) {
        zip.Keep(out, stride, keepBytes, row, count);
    }
    zip.turn.notify_all();
    return true;
}

bool CLayerChannel::InflateRows(const CLayerBytes& file, ZipStream& zip, std::int64_t row, int count,
                                std::uint8_t* out, std::size_t stride) const
{
    const std::uint64_t rowBytes = RowBytes();
    const std::uint64_t keepBegin = KeepBegin();
    const std::uint64_t keepEnd = keepBegin + KeepBytes();
    const bool predicted = m_compression == kZipPredicted;
    // Rows above the canvas are inflated and dropped.
    while (zip.nextRow < row + count) {
        const bool kept = zip.nextRow >= row;
        std::uint8_t* target = kept ? out + static_cast<std::size_t>(zip.nextRow - row) * stride : nullptr;
        std::uint64_t at = 0;
        unsigned previous = 0;
        while (at < rowBytes) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zip.output, rowBytes - at));
            if (!zip.Inflate(file, part)) {
                return false;
            }
            if (predicted) {
                previous = UndoPrediction(zip.output, part, m_sampleBytes, previous);
            }
            if (target != nullptr) {
                const std::uint64_t from = std::max(at, keepBegin);
                const std::uint64_t to = std::min(at + part, keepEnd);
                if (from < to) {
                    std::memcpy(target + (from - keepBegin), zip.output + (from - at),
                                static_cast<std::size_t>(to - from));
                }
            }
            at += part;
            zip.inflated += part;
        }
        ++zip.nextRow;
    }
    return true;
}

void CLayerChannel::RepeatRows()
{
    if (m_zip) {
        m_zip->repeat = true;
    }
}

void CLayerChannel::WakeWaiting() const
{
    if (m_zip && m_zip->waiting.load() > 0) {
        const std::lock_guard<std::mutex> hold(m_zip->lock);
        m_zip->turn.notify_all();
    }
}

void CLayerChannel::Abort() const
{
    if (m_zip) {
        const std::lock_guard<std::mutex> hold(m_zip->lock);
        m_zip->failed = true;
        m_zip->turn.notify_all();
    }
}

std::uint64_t CLayerChannel::Inflated() const
{
    if (!m_zip) {
        return 0;
    }
    const std::lock_guard<std::mutex> hold(m_zip->lock);
    return m_zip->inflated;
}
