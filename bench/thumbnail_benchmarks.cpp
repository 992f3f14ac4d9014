// Google Benchmark of the thumbnail scaler alone: the 8192 x 6144 bitmap the
// loader draws from the RGB bench input, shrunk to 256 x 192 as
// `orvane-cli thumbnail` does, with the machine's threads and with one, and
// the plain reference path for scale.
//
// The bitmap comes from ORVANE_BENCH_INPUTS/rgb8_rle_8192x6144.psd when it
// is there, otherwise from a picture of noise of the same size made here.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "psd/psd_image_loader.h"
#include "imaging/dib_view.h"
#include "imaging/thumbnail_scale.h"

namespace {

constexpr std::int32_t kWidth = 8192;
constexpr std::int32_t kHeight = 6144;
constexpr std::int32_t kThumbnailSize = 256;

// The source bitmap, made once and kept for every benchmark.
struct Source {
    std::unique_ptr<CPsdImageLoader> loader;
    std::vector<BYTE> noise;
    DibView view;
};

const Source& TheSource()
{
    static const Source source = [] {
        Source made;
        if (const char* inputs = std::getenv("ORVANE_BENCH_INPUTS")) {
            made.loader = std::make_unique<CPsdImageLoader>();
            const std::string path = std::string(inputs) + "/rgb8_rle_8192x6144.psd";
            if (made.loader->LoadFile(path.c_str()) == PSD_OK && made.loader->DrewBitmap() &&
                ReadDib(made.loader->m_hBitmap, made.view)) {
                return made;
            }
        }
        made.view.width = kWidth;
        made.view.height = kHeight;
        made.view.stride = static_cast<std::size_t>(kWidth) * 3;
        made.noise.resize(made.view.stride * kHeight);
        std::mt19937 random(1);
        for (BYTE& byte : made.noise) {
            byte = static_cast<BYTE>(random() & 0xFF);
        }
        made.view.bits = made.noise.data();
        return made;
    }();
    return source;
}

void Scale(benchmark::State& state, unsigned threads)
{
    const DibView& source = TheSource().view;
    const PictureSize size = FitWithin(source.width, source.height, kThumbnailSize);
    for (auto _ : state) {
        ScaledPicture scaled = ScaleByAreaAverage(source, size, threads);
        benchmark::DoNotOptimize(scaled.bits.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(source.stride) * source.height);
    state.counters["threads"] = threads != 0 ? threads : std::thread::hardware_concurrency();
}

void ScalePlain(benchmark::State& state)
{
    const DibView& source = TheSource().view;
    const PictureSize size = FitWithin(source.width, source.height, kThumbnailSize);
    for (auto _ : state) {
        ScaledPicture scaled = ScaleByAreaAveragePlain(source, size);
        benchmark::DoNotOptimize(scaled.bits.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(source.stride) * source.height);
}

}  // namespace

// As orvane-cli runs it: as many threads as the machine has.
BENCHMARK_CAPTURE(Scale, MachineThreads, 0u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scale, FourThreads, 4u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scale, EightThreads, 8u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Scale, OneThread, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScalePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
