/*
 * Decodes chosen channels of a PSD's merged image, stored raw or PackBits-compressed, into
 * caller-owned pixel buffers. The request is checked first, then the start of each needed row is
 * worked out, and only then are the rows split among threads. Each thread reads through its own
 * file windows, unpacks a row if it is compressed and stores it with the target's stride and
 * sample size. The row offsets are complete before the threads start and are just read afterwards,
 * and the parts cover separate rows, so no locks are used.
 */
#include "psd/decode/composite_planes.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Data is read this much at a time.
constexpr std::size_t kChunk = 256 * 1024;
// Rows a thread takes at least: fewer cost more to start than to decode.
constexpr std::uint64_t kRowsPerPart = 64;

// Big-endian, whatever the host's byte order: bytes 1, 2 give 258.
std::uint16_t Be16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint8_t ToEightBits(const std::uint8_t* sample)
{
    const unsigned value = Be16(sample);
    // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1, 32768 gives 128 and
    // 65535 gives 255. The largest product still fits in 32 bits.
    return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u);
}

// One row of `width` samples of `sampleBytes` bytes stored as row y of the
// target.
void StoreRow(const std::uint8_t* samples, std::size_t sampleBytes, std::size_t width, const PlaneTarget& target,
              std::uint64_t y)
{
    std::uint8_t* out = target.first + static_cast<std::size_t>(y) * target.rowBytes;
    const std::size_t step = target.pixelBytes;
    // The two bytes are copied in file order, so the target receives big-endian samples. This
    // branch reads two bytes per sample whatever sampleBytes says; the caller refuses such targets
    // unless the depth is 16.
    if (target.sixteenBits) {
        for (std::size_t x = 0; x < width; ++x, out += step) {
            out[0] = samples[2 * x];
            out[1] = samples[2 * x + 1];
        }
    } else if (sampleBytes == 1 && step == 1) {
        std::memcpy(out, samples, width);
    } else if (sampleBytes == 1) {
        for (std::size_t x = 0; x < width; ++x, out += step) {
            *out = samples[x];
        }
    } else {
        for (std::size_t x = 0; x < width; ++x, out += step) {
            *out = ToEightBits(samples + 2 * x);
        }
    }
}

// One PackBits row of `rowBytes` bytes from `count` bytes; false when they
// do not give the whole row.
bool UnpackRow(const std::uint8_t* input, std::size_t count, std::uint8_t* row, std::size_t rowBytes)
{
    std::size_t in = 0;
    std::size_t out = 0;
    // Stops as soon as the row is full, so input bytes left over after that are ignored. A header
    // of 128 matches neither branch below: it is skipped and writes nothing.
    while (out < rowBytes && in < count) {
        const std::uint8_t header = input[in++];
        if (header < 128) {
            const std::size_t literal = std::size_t{header} + 1;
            // Both ends are checked before copying, so a damaged packet cannot read past the input
            // or write past the row.
            if (in + literal > count || out + literal > rowBytes) {
                return false;
            }
            std::memcpy(row + out, input + in, literal);
            in += literal;
            out += literal;
        } else if (header > 128) {
            // Header 255 repeats the next byte 2 times, 254 gives 3 and 129 gives 128.
            const std::size_t run = 257 - std::size_t{header};
            if (in >= count || out + run > rowBytes) {
                return false;
            }
            std::memset(row + out, input[in++], run);
            out += run;
        }
    }
    return out == rowBytes;
}

// Where each row of each channel asked for lies in the file: raw rows one
// after another in their plane, PackBits rows by the byte counts.
struct ChannelRows {
    bool packed = false;
    std::uint64_t planeOffset = 0;        // raw
    std::vector<std::uint64_t> starts;  // PackBits: rows + 1 offsets

    // Also valid for y equal to the number of rows, where it gives the end of the channel's data.
    // Callers rely on this to get a row's length as Start(y + 1) - Start(y).
    std::uint64_t Start(std::uint64_t y, std::size_t rowBytes) const
    {
        return packed ? starts[static_cast<std::size_t>(y)] : planeOffset + y * rowBytes;
    }
};

// The row offsets of every channel a target asks for, from one pass over
// the PackBits byte counts.
bool LocateRunLengthRows(const CPositionalFile& file, std::uint64_t imageData, const PsdHeaderFields& header,
                         const std::vector<PlaneTarget>& targets, std::vector<ChannelRows>& located)
{
    const std::uint64_t rows = static_cast<std::uint64_t>(header.height);
    const auto channels = static_cast<std::uint64_t>(header.channels);
    const std::uint64_t tableOffset = imageData + 2;
    // Row lengths must be summed from channel 0 on to find where a later channel begins, but
    // counts after the last channel asked for are not needed.
    int lastAsked = 0;
    for (const PlaneTarget& target : targets) {
        lastAsked = std::max(lastAsked, target.channel);
    }
    std::vector<std::uint8_t> counts(
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, 2 * rows * static_cast<std::uint64_t>(lastAsked + 1))));
    // The data follows the counts of all the channels in the file, not just those asked for.
    std::uint64_t at = tableOffset + 2 * rows * channels;  // the first row's data
    const std::uint64_t total = rows * static_cast<std::uint64_t>(lastAsked + 1);
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t take = std::min<std::uint64_t>(counts.size() / 2, total - done);
        if (!file.ReadAt(tableOffset + 2 * done, counts.data(), static_cast<std::size_t>(2 * take))) {
            return false;
        }
        for (std::uint64_t i = 0; i < take; ++i) {
            const std::uint64_t row = done + i;
            // Counts run channel by channel: with 100 rows, entry 250 is row 50 of channel 2.
            const auto channel = static_cast<int>(row / rows);
            const std::uint64_t y = row % rows;
            // Several targets may ask for the same channel, so the search does not stop at the
            // first match.
            for (std::size_t k = 0; k < targets.size(); ++k) {
                if (targets[k].channel != channel) {
                    continue;
                }
                std::vector<std::uint64_t>& starts = located[k].starts;
                starts[static_cast<std::size_t>(y)] = at;
                // The next row overwrites this with the same value; after the last row it stays as
                // the end offset.
                starts[static_cast<std::size_t>(y) + 1] = at + Be16(counts.data() + 2 * i);
            }
            at += Be16(counts.data() + 2 * i);
        }
        done += take;
    }
    return true;
}

// One channel's input as a part of the rows reads it: a window of the file
// up to a chunk long, moved on as the rows need.
struct RowInput {
    std::vector<std::uint8_t> window;
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    // The `count` bytes at `at`, reading ahead as far as `limit`; null when
    // a read failed.
    const std::uint8_t* At(const CPositionalFile& file, std::uint64_t at, std::size_t count, std::uint64_t limit)
    {
        // The returned pointer holds until the next call on this object, which may refill or
        // reallocate the window.
        if (at < start || at + count > end) {
            // A row longer than a chunk is still read whole, as callers need its bytes contiguous.
            // Otherwise the limit keeps the read from running past the rows of this part.
            const std::uint64_t length = std::max<std::uint64_t>(count, std::min<std::uint64_t>(kChunk, limit - at));
            window.resize(static_cast<std::size_t>(length));
            if (length > 0 && !file.ReadAt(at, window.data(), window.size())) {
                return nullptr;
            }
            start = at;
            end = at + length;
        }
        return window.data() + (at - start);
    }
};

}  // namespace

// Calls part with half-open row ranges that together cover all rows once, and returns true when
// every call succeeded. One failing part does not stop the others. The part function must bear
// being run on several threads at once.
bool ForRowParts(int threads, std::uint64_t rows, const std::function<bool(std::uint64_t, std::uint64_t)>& part)
{
    // With 200 rows and 8 threads, 200 / 64 allows 3 parts: 0 to 66, 66 to 133 and 133 to 200.
    // Under 128 rows everything runs on the calling thread.
    const std::uint64_t parts = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), rows / kRowsPerPart));
    // Char rather than bool, because vector<bool> packs flags into shared bytes and threads
    // writing neighbouring ones would race.
    std::vector<char> done(static_cast<std::size_t>(parts), 0);
    const auto run = [&](std::uint64_t k) {
        done[static_cast<std::size_t>(k)] = part(rows * k / parts, rows * (k + 1) / parts) ? 1 : 0;
    };
    std::vector<std::thread> workers;
    std::uint64_t started = 1;
    for (; started < parts; ++started) {
        try {
            workers.emplace_back(run, started);
        } catch (const std::system_error&) {
            // If the system gives no more threads, the parts without one are run on the calling
            // thread below.
            break;
        }
    }
    run(0);
    for (std::uint64_t k = started; k < parts; ++k) {
        run(k);
    }
    // The workers use this function's locals by reference, so they must finish before the flags
    // are read and the function returns.
    for (std::thread& worker : workers) {
        worker.join();
    }
    return std::all_of(done.begin(), done.end(), [](char ok) { return ok != 0; });
}

// On false, the targets may already hold some decoded rows, since rows are stored as they are
// read. file.ReadAt is called from several threads at once.
bool ReadCompositeChannels(const CPositionalFile& file, const PsdHeaderFields& header, std::uint64_t imageData,
                           const std::vector<PlaneTarget>& targets, int threads)
{
    if (header.width <= 0 || header.height <= 0 || (header.depth != 8 && header.depth != 16) || targets.empty()) {
        return false;
    }
    for (const PlaneTarget& target : targets) {
        if (target.channel < 0 || target.channel >= header.channels || (target.sixteenBits && header.depth != 16)) {
            return false;
        }
    }
    std::uint8_t method[2];
    if (!file.ReadAt(imageData, method, 2)) {
        return false;
    }
    const std::size_t sampleBytes = header.depth == 16 ? 2 : 1;
    const auto width = static_cast<std::size_t>(header.width);
    const auto rows = static_cast<std::uint64_t>(header.height);
    const std::size_t rowBytes = width * sampleBytes;
    std::vector<ChannelRows> located(targets.size());
    switch (Be16(method)) {
        case 0:
            for (std::size_t k = 0; k < targets.size(); ++k) {
                // Planes follow the two method bytes: at width 10, depth 16 and 4 rows, a plane
                // takes 80 bytes, so channel 2 starts at imageData + 162.
                located[k].planeOffset = imageData + 2 + rows * rowBytes * static_cast<std::uint64_t>(targets[k].channel);
            }
            break;
        case 1:
            for (ChannelRows& channel : located) {
                channel.packed = true;
                // One entry more than there are rows, for the end of the last one.
                channel.starts.resize(static_cast<std::size_t>(rows) + 1);
            }
            if (!LocateRunLengthRows(file, imageData, header, targets, located)) {
                return false;
            }
            break;
        default:
            return false;
    }
    return ForRowParts(threads, rows, [&](std::uint64_t first, std::uint64_t last) {
        // One window per target, since channels lie far apart in the file and a shared window
        // would be refilled at nearly every row.
        std::vector<RowInput> inputs(targets.size());
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint64_t y = first; y < last; ++y) {
            for (std::size_t k = 0; k < targets.size(); ++k) {
                const ChannelRows& channel = located[k];
                const std::uint64_t at = channel.Start(y, rowBytes);
                const std::uint64_t next = channel.Start(y + 1, rowBytes);
                const auto count = static_cast<std::size_t>(next - at);
                // Passing the end of this part's rows as the limit lets one read serve many
                // following rows of the channel.
                const std::uint8_t* bytes = inputs[k].At(file, at, count, channel.Start(last, rowBytes));
                if (bytes == nullptr) {
                    return false;
                }
                if (channel.packed) {
                    if (!UnpackRow(bytes, count, row.data(), rowBytes)) {
                        return false;
                    }
                    bytes = row.data();
                }
                StoreRow(bytes, sampleBytes, width, targets[k], y);
            }
        }
        return true;
    });
}
