// The PNG encoder's compression, measured on a real picture: the filtered
// rows of a PSD file's drawn bitmap deflated in bands with zlib at several
// levels and strategies (on one thread and on every core), and, where the
// build found them, libdeflate and ISA-L's igzip over the same bands.
// Prints size and time for each, so that the writer's settings are chosen by
// measurement. The writer itself (WritePng into a temporary file) on one
// thread and on every core comes first. --deep takes the picture as an
// export writes it (the picture service's, with its transparency and, from
// a 16-bit document, its 16-bit samples) instead of the 24-bit bitmap;
// --writer stops after the writer; --few measures only the row coder and
// zlib's run-length and Huffman-only coding.
//   orvane_bench_png_settings FILE.psd [BAND_KIB] [--deep] [--writer] [--few]
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "imaging/banded_deflate.h"
#include "imaging/dib_view.h"
#include "imaging/image_writers.h"
#include "imaging/png_row_filters.h"
#include "imaging/row_deflate.h"
#include "picture/picture_service.h"
#include "psd/psd_image_loader.h"

#ifdef ORVANE_BENCH_WITH_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef ORVANE_BENCH_WITH_ISAL
#include <isa-l.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// This is wall time rather than processor time, so for a run on several threads it gives how long
// the caller waited, not the sum of what the threads did.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Megabytes here are 10^6 bytes, while bands are counted in KiB. For example, 25,000,000 bytes out
// of 100,000,000 raw prints 25.00 MB and 0.250 of raw. `raw` is the size of the filtered rows, not
// of the bitmap or the PSD file.
void Report(const char* name, std::size_t bytes, std::size_t raw, double seconds, double allSeconds)
{
    std::printf("%-28s %10.2f MB  %5.3f of raw  1 thread %6.3f s  all %6.3f s\n", name,
                static_cast<double>(bytes) / 1e6, static_cast<double>(bytes) / static_cast<double>(raw),
                seconds, allSeconds);
}

// Runs `one(band)` over every band, on `threads` threads.
template <typename Work>
double Timed(std::size_t bands, int threads, Work one)
{
    // The clock starts before the threads do, so the cost of creating and joining them is part of
    // the result.
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pool;
    // The counter gives each band index to exactly one thread, and a thread that gets cheap bands
    // simply takes more. Every thread ends by drawing one index past the last band, which matches
    // no work.
    std::atomic<std::size_t> next{0};
    auto loop = [&] {
        for (std::size_t band = next++; band < bands; band = next++) {
            one(band);
        }
    };
    // Counting starts at 1 because the calling thread runs the loop too. With `threads` at 1 no
    // thread is created and all bands run on the caller.
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(loop);
    }
    loop();
    // The joins must come before the return: the clock may stop only when the last band is
    // finished, and the threads use `next` and `one` by reference.
    for (std::thread& t : pool) {
        t.join();
    }
    return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.psd [BAND_KIB] [--deep] [--writer] [--few]\n", argv[0]);
        return 2;
    }
    bool deep = false;
    bool writerOnly = false;
    bool few = false;
    std::size_t bandBytes = std::size_t{1024} * 1024;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--deep") {
            deep = true;
        } else if (argument == "--writer") {
            writerOnly = true;
        } else if (argument == "--few") {
            few = true;
        } else {
            bandBytes = std::strtoul(argv[i], nullptr, 10) * 1024;
        }
    }
    CPsdImageLoader loader;
    loader.KeepTransparency(deep);
    loader.KeepDeepSamples(deep);
    const Clock::time_point loadStart = Clock::now();
    PictureLoad load = LoadPicture(loader, PictureInput::FromPath(argv[1]));
    const double loadSeconds = SecondsSince(loadStart);
    if (!load.Drawn()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const DibView& picture = load.picture.View();
    std::printf("load%s: %.3f s\n", deep ? " with 16-bit samples and transparency kept" : "", loadSeconds);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto raw = static_cast<std::size_t>(FilteredRowBytes(picture) * static_cast<std::uint64_t>(picture.height));
    std::vector<std::uint8_t> filtered(raw);
    FilterScratch scratch;
    Clock::time_point start = Clock::now();
    FilterRange(picture, 0, raw, filtered.data(), scratch);
    std::printf(
        "%s: %d x %d, filtered rows %.2f MB, filtering on 1 thread %.3f s; bands of %zu KiB, %d cores\n",
        argv[1], picture.width, picture.height, static_cast<double>(raw) / 1e6, SecondsSince(start),
        bandBytes / 1024, cores);

    // The writer itself, filtering included, into a file.
    for (const int threads : {1, cores}) {
        std::FILE* file = std::tmpfile();
        PngWriteOptions options;
        options.threads = threads;
        std::string error;
        start = Clock::now();
        const bool written = file != nullptr && WritePng(picture, file, options, error);
        const double seconds = SecondsSince(start);
        const long bytes = file != nullptr ? std::ftell(file) : 0;
        if (file != nullptr) {
            std::fclose(file);
        }
        std::printf("WritePng on %2d threads: %.3f s, %.2f MB%s\n", threads, seconds,
                    static_cast<double>(bytes) / 1e6, written ? "" : " (failed)");
    }

    if (writerOnly) {
        return 0;
    }
    const DataSource source = [&](std::uint64_t begin, std::uint64_t end, std::uint8_t* out, int) {
        std::copy(filtered.begin() + static_cast<std::ptrdiff_t>(begin),
                  filtered.begin() + static_cast<std::ptrdiff_t>(end), out);
    };
    const auto measure = [&](const std::string& name, const DeflateSettings& settings) {
        std::vector<std::vector<std::uint8_t>> pieces;
        std::string error;
        Clock::time_point begun = Clock::now();
        DeflateInBands(raw, source, settings, 1, pieces, error);
        const double one = SecondsSince(begun);
        begun = Clock::now();
        DeflateInBands(raw, source, settings, cores, pieces, error);
        const double all = SecondsSince(begun);
        std::size_t bytes = 0;
        for (const auto& piece : pieces) {
            bytes += piece.size();
        }
        Report(name.c_str(), bytes, raw, one, all);
    };
    // The row coder, as the writer uses it for pictures with alpha or 16
    // bits a sample, and zlib's Huffman coding where smaller, as it was.
    DeflateSettings rows;
    rows.bandBytes = bandBytes;
    rows.rowPixelBytes = picture.WrittenPixelBytes();
    measure("row coder", rows);
    {
        // The coder alone on each band in place, without the copies, the
        // Adler-32 and the piece hand-over around it.
        const std::size_t bandCount = (raw + bandBytes - 1) / bandBytes;
        std::vector<std::size_t> sizes(bandCount);
        const auto code = [&](std::size_t band) {
            thread_local RowDeflater coder;
            thread_local std::vector<std::uint8_t> out;
            const std::size_t begin = band * bandBytes;
            const std::size_t count = std::min(raw, begin + bandBytes) - begin;
            out.clear();
            std::string error;
            coder.Deflate(filtered.data() + begin, count, begin, rows.rowPixelBytes, band + 1 == bandCount, out,
                          error);
            sizes[band] = out.size();
        };
        const double one = Timed(bandCount, 1, code);
        const double all = Timed(bandCount, cores, code);
        std::size_t bytes = 0;
        for (const std::size_t size : sizes) {
            bytes += size;
        }
        Report("row coder alone", bytes, raw, one, all);
    }
    struct Strategy {
        const char* name;
        int value;
    };
    for (const Strategy strategy : {Strategy{"default", Z_DEFAULT_STRATEGY}, Strategy{"filtered", Z_FILTERED},
                                    Strategy{"rle", Z_RLE}, Strategy{"huffman only", Z_HUFFMAN_ONLY}}) {
        if (few && strategy.value != Z_RLE && strategy.value != Z_HUFFMAN_ONLY) {
            continue;
        }
        for (int level = 1; level <= 9; ++level) {
            if ((strategy.value == Z_RLE || strategy.value == Z_HUFFMAN_ONLY) && level > 1) {
                break;  // run-length matching and Huffman codes alone are the same at every level
            }
            if (level > 6 && strategy.value != Z_DEFAULT_STRATEGY) {
                break;
            }
            const DeflateSettings settings{level, strategy.value, bandBytes};
            measure("zlib " + std::to_string(level) + " " + strategy.name, settings);
        }
    }

    const std::size_t bands = (raw + bandBytes - 1) / bandBytes;
#ifdef ORVANE_BENCH_WITH_LIBDEFLATE
    // libdeflate takes whole buffers without a dictionary: each band alone.
    for (int level : {1, 2, 3, 4, 6}) {
        std::vector<std::size_t> sizes(bands);
        auto compress = [&](std::size_t band) {
            thread_local libdeflate_compressor* compressor = nullptr;
            thread_local int compressorLevel = 0;
            if (compressor == nullptr || compressorLevel != level) {
                if (compressor != nullptr) {
                    libdeflate_free_compressor(compressor);
                }
                compressor = libdeflate_alloc_compressor(level);
                compressorLevel = level;
            }
            const std::size_t begin = band * bandBytes;
            const std::size_t count = std::min(raw, begin + bandBytes) - begin;
            std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, count));
            sizes[band] = libdeflate_deflate_compress(compressor, filtered.data() + begin, count, out.data(),
                                                      out.size());
        };
        const double one = Timed(bands, 1, compress);
        const double all = Timed(bands, cores, compress);
        std::size_t bytes = 0;
        for (std::size_t size : sizes) {
            bytes += size;
        }
        const std::string name = "libdeflate " + std::to_string(level) + " (no dict)";
        Report(name.c_str(), bytes, raw, one, all);
    }
#endif
#ifdef ORVANE_BENCH_WITH_ISAL
    // igzip with the 32 KiB before each band as its dictionary, full flush.
    for (int level : {1, 2, 3}) {
        std::vector<std::size_t> sizes(bands);
        auto compress = [&](std::size_t band) {
            const std::size_t begin = band * bandBytes;
            const std::size_t count = std::min(raw, begin + bandBytes) - begin;
            const std::size_t dictionary = std::min<std::size_t>(begin, 32768);
            isal_zstream stream;
            isal_deflate_init(&stream);
            stream.level = static_cast<std::uint32_t>(level);
            std::vector<std::uint8_t> levelBuffer(level == 1   ? ISAL_DEF_LVL1_DEFAULT
                                                  : level == 2 ? ISAL_DEF_LVL2_DEFAULT
                                                               : ISAL_DEF_LVL3_DEFAULT);
            stream.level_buf = levelBuffer.data();
            stream.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
            if (dictionary > 0) {
                isal_deflate_set_dict(&stream, filtered.data() + begin - dictionary,
                                      static_cast<std::uint32_t>(dictionary));
            }
            std::vector<std::uint8_t> out(count + count / 8 + 1024);
            stream.next_in = filtered.data() + begin;
            stream.avail_in = static_cast<std::uint32_t>(count);
            stream.next_out = out.data();
            stream.avail_out = static_cast<std::uint32_t>(out.size());
            stream.flush = FULL_FLUSH;
            stream.end_of_stream = band + 1 == bands;
            isal_deflate(&stream);
            sizes[band] = stream.total_out;
        };
        const double one = Timed(bands, 1, compress);
        const double all = Timed(bands, cores, compress);
        std::size_t bytes = 0;
        for (std::size_t size : sizes) {
            bytes += size;
        }
        const std::string name = "igzip " + std::to_string(level) + " (dict)";
        Report(name.c_str(), bytes, raw, one, all);
    }
#endif
    return 0;
}
