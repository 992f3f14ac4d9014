/*
 * Compresses an input into one zlib stream by cutting it into bands that several threads can
 * deflate at once. Workers take band numbers from a shared counter, fetch the bytes through source
 * and write each band's output to its own slot in pieces. The first piece starts with the zlib
 * header and the last ends with the Adler-32 of the whole input, so the pieces joined in order
 * form the stream. That checksum is combined from the bands' own once the helper threads have been
 * joined.
 */
#include "imaging/banded_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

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
        // Later bands only reset the stream, so the level and strategy of the first call stay in
        // force for this object's life.
        if (!m_started) {
            // Negative window bits ask for raw deflate with a 32 KiB window; a header or trailer
            // on every band would break the joined stream.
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
        // A full flush ends on a byte boundary, so the next band's piece can follow directly.
        const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
        for (;;) {
            // Set again on each pass because resizing may move the buffer. total_out counts this
            // band alone, so start keeps the header already in the first piece from being
            // overwritten.
            m_stream.next_out = out.data() + start + m_stream.total_out;
            m_stream.avail_out = static_cast<uInt>(out.size() - start - m_stream.total_out);
            const int result = deflate(&m_stream, flush);
            // A flush is complete only when output space is left over. A full buffer may mean more
            // is pending, so it grows by 64 KiB and the same call is repeated.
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
    // Rounds up: 100 bytes in bands of 40 give (100 + 39) / 40 = 3. Empty input still gets one
    // band, to carry the header, the stream's end and the checksum.
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, (totalBytes + bandBytes - 1) / bandBytes));
}

bool DeflateInBands(std::uint64_t totalBytes, const DataSource& source, const DeflateSettings& settings,
                    int threads, std::vector<std::vector<std::uint8_t>>& pieces, std::string& error,
                    const PieceDone& pieceDone)
{
    const std::uint64_t bandBytes = std::max<std::uint64_t>(settings.bandBytes, 1);
    const std::size_t bands = DeflateBandCount(totalBytes, settings);
    const std::uint64_t bandCount = bands;
    std::vector<std::uint32_t> checks;
    try {
        pieces.assign(bands, {});
        checks.assign(bands, 0);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::string firstError;
    std::atomic_flag errorTaken = ATOMIC_FLAG_INIT;

    auto work = [&](int worker) {
        BandDeflater deflater;
        std::string why;
        for (std::size_t band = next++; band < bands && !failed; band = next++) {
            const std::uint64_t begin = band * bandBytes;
            const std::uint64_t end = std::min(totalBytes, begin + bandBytes);
            // With bands of 100000 bytes, band 1 begins at 100000 but is read from 67232, so that
            // it can refer back to the 32768 bytes before it.
            const std::uint64_t dictionary = std::min(begin, kWindowBytes);
            const auto count = static_cast<std::size_t>(end - begin);
            bool done = false;
            try {
                deflater.input.resize(static_cast<std::size_t>(dictionary) + count);
                source(begin - dictionary, end, deflater.input.data(), worker);
                const std::uint8_t* data = deflater.input.data() + dictionary;
                checks[band] = static_cast<std::uint32_t>(adler32(1, data, static_cast<uInt>(count)));
                std::vector<std::uint8_t>& piece = pieces[band];
                if (band == 0) {
                    PutZlibHeader(settings.level, piece);
                }
                done = deflater.Deflate(settings, data, count, static_cast<std::size_t>(dictionary),
                                        band + 1 == bands, piece, why);
                // Runs on the worker's own thread, so calls may overlap and come out of band
                // order. The last piece does not have its checksum yet.
                if (done && pieceDone) {
                    pieceDone(band, piece);
                }
            } catch (const std::bad_alloc&) {
                why = "out of memory";
            }
            if (!done) {
                failed = true;
                // Only the first worker to fail writes firstError, which is read after the joins.
                if (!errorTaken.test_and_set()) {
                    firstError = why;
                }
            }
        }
    };

    const int wanted = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), bandCount));
    std::vector<std::thread> helpers;
    for (int worker = 1; worker < wanted; ++worker) {
        try {
            helpers.emplace_back(work, worker);
        } catch (const std::system_error&) {
            break;  // the threads already started take the rest
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    // The calling thread works too, as worker 0, so the bands get done even if no helper could
    // start.
    work(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failed) {
        error = firstError;
        pieces.clear();
        return false;
    }
    uLong check = adler32(0, nullptr, 0);
    for (std::size_t band = 0; band < bands; ++band) {
        const std::uint64_t begin = band * bandBytes;
        const std::uint64_t count = std::min(totalBytes, begin + bandBytes) - begin;
        // Each band's checksum started afresh, so combining needs the band's length to give the
        // value for the whole input.
        check = adler32_combine(check, checks[band], static_cast<z_off_t>(count));
    }
    std::vector<std::uint8_t>& last = pieces.back();
    for (int shift = 24; shift >= 0; shift -= 8) {
        last.push_back(static_cast<std::uint8_t>(check >> shift));
    }
    return true;
}
