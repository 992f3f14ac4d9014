#include "imaging/banded_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/os/parallel_for.h"

namespace {

constexpr std::uint64_t kWindowBytes = 32768;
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
    flg += 31 - (cmf * 256 + flg) % 31;
    out.push_back(static_cast<std::uint8_t>(cmf));
    out.push_back(static_cast<std::uint8_t>(flg));
}

// One thread's deflater and input buffer, kept from band to band.
class BandDeflater {
   public:
    BandDeflater() = default;
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;
    ~BandDeflater()
    {
        if (m_started) {
            deflateEnd(&m_stream);
        }
    }

    // Deflates `count` bytes at `data` after `dictionary` bytes just before
    // them, ending on a full flush or, for the last band, on the stream's end.
    bool Deflate(const DeflateSettings& settings, const std::uint8_t* data, std::size_t count,
                 std::size_t dictionary, bool last, std::vector<std::uint8_t>& out, std::string& error)
    {
        if (!m_started) {
            if (deflateInit2(&m_stream, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) {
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
        const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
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

    std::vector<std::uint8_t> input;

   private:
    z_stream m_stream{};
    bool m_started = false;
};

}  // namespace

std::size_t DeflateBandCount(std::uint64_t totalBytes, const DeflateSettings& settings)
{
    const std::uint64_t bandBytes = std::max<std::uint64_t>(settings.bandBytes, 1);
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (totalBytes + bandBytes - 1) / bandBytes));
}

int PiecesInFlight(int threads)
{
    // Two a thread: one being made, and one made that waits for a slower
    // thread's piece before it to be written.
    return 2 * std::max(threads, 1);
}

bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, const PieceWrite& write, std::string& error, const PieceDone& pieceDone)
{
    const std::uint64_t bandBytes = std::max<std::uint64_t>(settings.bandBytes, 1);
    const std::size_t bands = DeflateBandCount(totalBytes, settings);
    const int wanted = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), std::uint64_t{bands}));
    const std::size_t window = static_cast<std::size_t>(PiecesInFlight(wanted));
    // Band b's piece is made in slot b % window, which the piece `window`
    // bands before it has left by then, so that each slot's buffer is made
    // once and reused.
    std::vector<std::vector<std::uint8_t>> slots;
    std::vector<char> ready;
    std::vector<std::uint32_t> checks;
    try {
        slots.resize(std::min(window, bands));
        ready.assign(slots.size(), 0);
        checks.assign(bands, 0);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    std::mutex mutex;
    std::condition_variable moved;  // a piece written, or a failure
    std::size_t nextToStart = 0;
    std::size_t nextToWrite = 0;
    bool writing = false;  // a thread is writing pieces in order
    bool failed = false;
    std::string firstError;

    const auto fail = [&](const std::string& why) {
        // Called with the mutex held.
        if (!failed) {
            failed = true;
            firstError = why;
        }
        moved.notify_all();
    };
    // The trailer: the stream's Adler-32, joined from the bands' own.
    const auto putTrailer = [&](std::vector<std::uint8_t>& last) {
        uLong check = adler32(0, nullptr, 0);
        for (std::size_t band = 0; band < bands; ++band) {
            const std::uint64_t begin = band * bandBytes;
            const std::uint64_t count = std::min(totalBytes, begin + bandBytes) - begin;
            check = adler32_combine(check, checks[band], static_cast<z_off_t>(count));
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            last.push_back(static_cast<std::uint8_t>(check >> shift));
        }
    };
    // Called with the mutex held by a thread that has just made a piece:
    // unless another thread is at it, writes every piece that is next in
    // order, the mutex let go around each write.
    const auto writeReady = [&](std::unique_lock<std::mutex>& lock) {
        if (writing) {
            return;
        }
        writing = true;
        while (!failed && nextToWrite < bands && ready[nextToWrite % slots.size()] != 0) {
            const std::size_t band = nextToWrite;
            std::vector<std::uint8_t>& piece = slots[band % slots.size()];
            lock.unlock();
            bool written = false;
            try {
                if (band + 1 == bands) {
                    putTrailer(piece);
                }
                written = write(band, piece);
            } catch (const std::bad_alloc&) {
            }
            lock.lock();
            if (!written) {
                fail("the output stopped");
                break;
            }
            ready[band % slots.size()] = 0;
            ++nextToWrite;
            moved.notify_all();
        }
        writing = false;
    };

    auto work = [&](int worker) {
        BandDeflater deflater;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            moved.wait(lock,
                       [&] { return failed || nextToStart >= bands || nextToStart < nextToWrite + window; });
            if (failed || nextToStart >= bands) {
                return;
            }
            const std::size_t band = nextToStart++;
            std::vector<std::uint8_t>& piece = slots[band % slots.size()];
            lock.unlock();
            const std::uint64_t begin = band * bandBytes;
            const std::uint64_t end = std::min(totalBytes, begin + bandBytes);
            const std::uint64_t dictionary = std::min(begin, kWindowBytes);
            const auto count = static_cast<std::size_t>(end - begin);
            std::string why;
            bool done = false;
            try {
                deflater.input.resize(static_cast<std::size_t>(dictionary) + count);
                source(begin - dictionary, end, deflater.input.data(), worker);
                const std::uint8_t* data = deflater.input.data() + dictionary;
                checks[band] = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(count)));
                piece.clear();  // the slot's buffer is kept
                if (band == 0) {
                    PutZlibHeader(settings.level, piece);
                }
                done = deflater.Deflate(settings, data, count, static_cast<std::size_t>(dictionary),
                                        band + 1 == bands, piece, why);
                if (done && pieceDone) {
                    pieceDone(band, piece);
                }
            } catch (const std::bad_alloc&) {
                why = "out of memory";
            }
            lock.lock();
            if (!done) {
                fail(why);
                return;
            }
            ready[band % slots.size()] = 1;
            writeReady(lock);
        }
    };

    // A thread that cannot be made leaves its bands to the others.
    RunOnThreads(wanted, work);
    if (failed) {
        error = firstError;
        return false;
    }
    return true;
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
