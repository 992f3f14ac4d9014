#include "imaging/banded_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "imaging/row_deflate.h"
#include "platform/os/parallel_for.h"

namespace {

constexpr std::uint64_t kWindowBytes = 32768;
// settings.strategy goes to zlib as it stands, so the numbers must match zlib's own.
static_assert(Z_DEFAULT_STRATEGY == 0 && Z_FILTERED == 1 && Z_RLE == 3,
              "the strategies DeflateSettings names");

// The two header bytes of a zlib stream with a 32 KiB window: the level
// class the decoder may read as a hint, and the check bits that make the
// pair a multiple of 31.
void PutZlibHeader(int level, std::vector<std::uint8_t>& out)
{
    const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = levelClass << 6;
    // Level 6 gives class 2 and flg 128; 0x78 * 256 + 128 = 30848 leaves 3 when divided by 31, so
    // 28 is added and the bytes are 78 9C. At most 31 is added, which fits the five bits below the
    // class.
    flg += 31 - (cmf * 256 + flg) % 31;
    out.push_back(static_cast<std::uint8_t>(cmf));
    out.push_back(static_cast<std::uint8_t>(flg));
}

// A zlib deflater of one strategy for raw streams, started on first use and
// reset for each use after.
class Deflater {
   public:
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater()
    {
        if (m_started) {
            deflateEnd(&m_stream);
        }
    }

    // Deflates `count` bytes at `data` after `dictionary` bytes just before
    // them (none: 0), appended to `out`, ending with `flush`.
    bool Deflate(int level, int strategy, const std::uint8_t* data, std::size_t count, std::size_t dictionary,
                 int flush, std::vector<std::uint8_t>& out, std::string& error)
    {
        if (!m_started) {
            if (deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
                error = "zlib could not start";
                return false;
            }
            m_started = true;
        } else if (deflateReset(&m_stream) != Z_OK) {
            error = "zlib could not start again";
            return false;
        }
        if (dictionary > 0 &&
            deflateSetDictionary(&m_stream, data - dictionary, static_cast<uInt>(dictionary)) != Z_OK) {
            error = "zlib refused the dictionary";
            return false;
        }
        const std::size_t start = out.size();
        out.resize(start + deflateBound(&m_stream, static_cast<uLong>(count)) + 16);
        m_stream.next_in = const_cast<Bytef*>(data);  // zlib only reads it
        m_stream.avail_in = static_cast<uInt>(count);
        const bool last = flush == Z_FINISH;
        for (;;) {
            m_stream.next_out = out.data() + start + m_stream.total_out;
            m_stream.avail_out = static_cast<uInt>(out.size() - start - m_stream.total_out);
            const int result = deflate(&m_stream, flush);
            if (result == Z_STREAM_END || (result == Z_OK && !last && m_stream.avail_out > 0)) {
                break;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                error = "zlib failed";
                return false;
            }
            out.resize(out.size() + 65536);
        }
        out.resize(start + m_stream.total_out);
        return true;
    }

   private:
    z_stream m_stream{};
    bool m_started = false;
};

// One thread's deflaters and buffers, kept from band to band.
class BandDeflater {
   public:
    // Deflates `count` bytes at `data` after `dictionary` bytes just before
    // them, ending on a full flush or, for the last band, on the stream's end.
    bool Deflate(const DeflateSettings& settings, const std::uint8_t* data, std::size_t count,
                 std::size_t dictionary, bool last, std::vector<std::uint8_t>& out, std::string& error)
    {
        if (settings.rowPixelBytes > 0) {
            return m_rows.Deflate(data, count, dictionary, settings.rowPixelBytes, last, out, error);
        }
        return m_settings.Deflate(settings.level, settings.strategy, data, count, dictionary,
                                  last ? Z_FINISH : Z_FULL_FLUSH, out, error);
    }

    std::vector<std::uint8_t> input;

   private:
    RowDeflater m_rows;   // where the settings ask for the row coder
    Deflater m_settings;  // the settings' strategy
};

}  // namespace

std::size_t DeflateBandCount(std::uint64_t totalBytes, const DeflateSettings& settings)
{
    const std::uint64_t bandBytes = std::max<std::uint64_t>(settings.bandBytes, 1);
    // Rounds up: 100 bytes in bands of 40 give (100 + 39) / 40 = 3. Empty input still gets one
    // band, to carry the header, the stream's end and the checksum.
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (totalBytes + bandBytes - 1) / bandBytes));
}

int PiecesInFlight(int threads)
{
    // Two a thread: one being made, and one made that waits for a slower
    // thread's piece before it to be written.
    return 2 * std::max(threads, 1);
}

namespace {

// One stream's bands on their way through the threads: which band starts
// next and which is written next, the slots the pieces are made in, and the
// first failure. Band b's piece is made in slot b % window, which the piece
// `window` bands before it has left by then, so that each slot's buffer is
// made once and reused.
class BandedStream {
   public:
    BandedStream(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                 std::size_t window, const PieceWrite& write, const PieceDone& pieceDone)
        : m_totalBytes(totalBytes),
          m_bandBytes(std::max<std::uint64_t>(settings.bandBytes, 1)),
          m_bands(DeflateBandCount(totalBytes, settings)),
          m_window(window),
          m_source(source),
          m_settings(settings),
          m_write(write),
          m_pieceDone(pieceDone)
    {
        m_slots.resize(std::min(m_window, m_bands));
        m_ready.assign(m_slots.size(), 0);
        m_checks.assign(m_bands, 0);
    }

    // One thread's share: bands taken in order, each deflated and then
    // written with any that follow it, until none is left or one failed.
    void Work(int worker)
    {
        BandDeflater deflater;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_moved.wait(lock, [&] {
                return m_failed || m_nextToStart >= m_bands || m_nextToStart < m_nextToWrite + m_window;
            });
            if (m_failed || m_nextToStart >= m_bands) {
                return;
            }
            const std::size_t band = m_nextToStart++;
            lock.unlock();
            std::string why;
            const bool done = MakePiece(band, worker, deflater, why);
            lock.lock();
            if (!done) {
                Fail(why);
                return;
            }
            m_ready[band % m_slots.size()] = 1;
            WriteReady(lock);
        }
    }

    // The first failure's words, or none.
    bool Failed(std::string& error) const
    {
        if (m_failed) {
            error = m_firstError;
        }
        return m_failed;
    }

   private:
    // Band `band`'s data read and deflated into its slot (the first with the
    // zlib header), its Adler-32 kept for the trailer. Runs without the
    // mutex: the slot is this thread's until it is marked ready.
    bool MakePiece(std::size_t band, int worker, BandDeflater& deflater, std::string& why)
    {
        std::vector<std::uint8_t>& piece = m_slots[band % m_slots.size()];
        const std::uint64_t begin = band * m_bandBytes;
        const std::uint64_t end = std::min(m_totalBytes, begin + m_bandBytes);
        // The row coder reaches back one pixel at most, zlib its window.
        const std::uint64_t dictionary =
            std::min<std::uint64_t>(begin, m_settings.rowPixelBytes > 0 ? m_settings.rowPixelBytes : kWindowBytes);
        const auto count = static_cast<std::size_t>(end - begin);
        try {
            deflater.input.resize(static_cast<std::size_t>(dictionary) + count);
            m_source(begin - dictionary, end, deflater.input.data(), worker);
            const std::uint8_t* data = deflater.input.data() + dictionary;
            m_checks[band] = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(count)));
            piece.clear();  // the slot's buffer is kept
            if (band == 0) {
                PutZlibHeader(m_settings.level, piece);
            }
            if (!deflater.Deflate(m_settings, data, count, static_cast<std::size_t>(dictionary),
                                  band + 1 == m_bands, piece, why)) {
                return false;
            }
            if (m_pieceDone) {
                m_pieceDone(band, piece);
            }
            return true;
        } catch (const std::bad_alloc&) {
            why = "out of memory";
            return false;
        }
    }

    // Called with the mutex held by a thread that has just made a piece:
    // unless another thread is at it, writes every piece that is next in
    // order, the mutex let go around each write.
    void WriteReady(std::unique_lock<std::mutex>& lock)
    {
        if (m_writing) {
            return;
        }
        m_writing = true;
        while (!m_failed && m_nextToWrite < m_bands && m_ready[m_nextToWrite % m_slots.size()] != 0) {
            const std::size_t band = m_nextToWrite;
            std::vector<std::uint8_t>& piece = m_slots[band % m_slots.size()];
            lock.unlock();
            bool written = false;
            try {
                if (band + 1 == m_bands) {
                    PutTrailer(piece);
                }
                written = m_write(band, piece);
            } catch (const std::bad_alloc&) {
            }
            lock.lock();
            if (!written) {
                Fail("the output stopped");
                break;
            }
            m_ready[band % m_slots.size()] = 0;
            ++m_nextToWrite;
            m_moved.notify_all();
        }
        m_writing = false;
    }

    // The trailer: the stream's Adler-32, joined from the bands' own.
    void PutTrailer(std::vector<std::uint8_t>& last) const
    {
        uLong check = adler32(0, nullptr, 0);
        for (std::size_t band = 0; band < m_bands; ++band) {
            const std::uint64_t begin = band * m_bandBytes;
            const std::uint64_t count = std::min(m_totalBytes, begin + m_bandBytes) - begin;
            check = adler32_combine(check, m_checks[band], static_cast<z_off_t>(count));
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            last.push_back(static_cast<std::uint8_t>(check >> shift));
        }
    }

    // Called with the mutex held.
    void Fail(const std::string& why)
    {
        if (!m_failed) {
            m_failed = true;
            m_firstError = why;
        }
        m_moved.notify_all();
    }

    const std::uint64_t m_totalBytes;
    const std::uint64_t m_bandBytes;
    const std::size_t m_bands;
    const std::size_t m_window;
    const DataSource& m_source;
    const DeflateSettings& m_settings;
    const PieceWrite& m_write;
    const PieceDone& m_pieceDone;

    std::vector<std::vector<std::uint8_t>> m_slots;
    std::vector<char> m_ready;
    std::vector<std::uint32_t> m_checks;
    std::mutex m_mutex;
    std::condition_variable m_moved;  // a piece written, or a failure
    std::size_t m_nextToStart = 0;
    std::size_t m_nextToWrite = 0;
    bool m_writing = false;  // a thread is writing pieces in order
    bool m_failed = false;
    std::string m_firstError;
};

}  // namespace

bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, const PieceWrite& write, std::string& error, const PieceDone& pieceDone)
{
    const std::size_t bands = DeflateBandCount(totalBytes, settings);
    const int wanted = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), std::uint64_t{bands}));
    std::optional<BandedStream> stream;
    try {
        stream.emplace(totalBytes, source, settings, static_cast<std::size_t>(PiecesInFlight(wanted)), write,
                       pieceDone);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // A thread that cannot be made leaves its bands to the others.
    RunOnThreads(wanted, [&](int worker) { stream->Work(worker); });
    return !stream->Failed(error);
}

bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, std::vector<std::vector<std::uint8_t>>& pieces, std::string& error,
                    const PieceDone& pieceDone)
{
    try {
        pieces.assign(DeflateBandCount(totalBytes, settings), {});
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    const PieceWrite keep = [&](std::size_t band, const std::vector<std::uint8_t>& piece) {
        pieces[band] = piece;
        return true;
    };
    if (!DeflateInBands(totalBytes, source, settings, threads, keep, error, pieceDone)) {
        pieces.clear();
        return false;
    }
    return true;
}
