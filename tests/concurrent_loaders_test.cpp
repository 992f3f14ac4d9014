// Several loaders loading at once on several threads share nothing that one
// load can spoil for another: every load gives what the same file gives when
// it is loaded alone. The files take both paths (banded, and the
// single-threaded one that run-length rows whose counts lie fall back on) in
// every colour mode, or are composed from their layers; each load runs on
// one thread or on three, and each thread loads them in its own order, so
// that loads of different files and paths overlap and a bitmap made by one
// load is deleted while another load selects its band canvas. Under
// ThreadSanitizer a race in anything shared (the graphics handle table, the
// memory budget, the colour tables) fails the run.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixture_set.h"
#include "tests/support/layer_cases.h"
#include "tests/support/load_outcome.h"
#include "tests/support/psd_builder.h"

using namespace psdtest;

namespace {

struct Input {
    std::string name;
    std::shared_ptr<TempFile> file;
    int threads;
    LoadOutcome alone;
};

// Every row byte count of a run-length file set to 65535: the rows no longer
// fit them, so the load leaves the banded path.
Bytes WithLyingCounts(Bytes file, const PsdHeader& header)
{
    const std::size_t counts = MapFields(file).method + 2;
    const auto rows = static_cast<std::size_t>(header.channels) * static_cast<std::size_t>(header.height);
    for (std::size_t row = 0; row < rows; ++row) {
        file[counts + 2 * row] = 0xFF;
        file[counts + 2 * row + 1] = 0xFF;
    }
    return file;
}

LoadOutcome LoadOnce(const Input& input)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(input.threads);
    const int status = loader.LoadFile(input.file->Path().c_str());
    return CaptureOutcome(loader, status, nullptr);
}

TEST(ConcurrentLoaders, EachLoadGivesWhatItGivesAlone)
{
    std::vector<Input> inputs;
    for (const int mode : {1, 8, 2, 3, 4, 7, 9}) {
        for (const std::int16_t depth : {std::int16_t{8}, std::int16_t{16}}) {
            if (depth == 16 && mode == 2) {
                continue;  // indexed pictures are 8-bit only
            }
            const PsdHeader header{static_cast<std::int16_t>(mode == 4 ? 5 : 4), 67, 45, depth,
                                   static_cast<std::int16_t>(mode)};
            const std::string what = "mode " + std::to_string(mode) + ", depth " + std::to_string(depth);
            const Bytes runLength = PatternFile(header, true);
            const std::pair<std::string, Bytes> files[] = {
                {what + ", raw", PatternFile(header, false)},
                {what + ", run-length", runLength},
                {what + ", lying counts", WithLyingCounts(runLength, header)},
            };
            // Bands drawn on the loading thread alone, and on three.
            for (const auto& [name, bytes] : files) {
                const auto file = std::make_shared<TempFile>(bytes);
                for (const int threads : {1, 3}) {
                    inputs.push_back({name + ", " + std::to_string(threads) + " threads", file, threads, {}});
                }
            }
        }
    }
    // Documents without a real composite, drawn by composing their layers.
    const Case composed[] = {
        {"composed RGB", Header(3, 3, 8), TwoLayers()},
        {"composed grey 16-bit", Header(1, 1, 16), {Backdrop(1, 16), Overlay(1, 16)}},
        {"composed CMYK", Header(4, 4, 8), {Backdrop(4, 8), Overlay(4, 8)}},
    };
    for (const Case& test : composed) {
        const auto file = std::make_shared<TempFile>(WithoutRealComposite(test));
        for (const int threads : {1, 3}) {
            inputs.push_back({test.name + ", " + std::to_string(threads) + " threads", file, threads, {}});
        }
    }
    int banded = 0;
    for (Input& input : inputs) {
        input.alone = LoadOnce(input);
        banded += input.alone.inBands ? 1 : 0;
        if (input.name.rfind("composed", 0) == 0) {
            EXPECT_TRUE(input.alone.drew) << input.name;
        }
    }
    // Both paths are in the mix.
    ASSERT_GT(banded, 0);
    ASSERT_LT(banded, static_cast<int>(inputs.size()));

    constexpr int kLoaders = 6;
    constexpr int kRounds = 3;
    std::vector<std::vector<std::string>> differences(kLoaders);
    std::vector<std::thread> loaders;
    for (int t = 0; t < kLoaders; ++t) {
        loaders.emplace_back([&, t] {
            // Each thread starts at its own place, half of them walking backwards.
            const std::size_t count = inputs.size();
            for (std::size_t i = 0; i < kRounds * count; ++i) {
                const std::size_t step = t % 2 == 0 ? i : kRounds * count - i;
                const Input& input = inputs[(static_cast<std::size_t>(t) * 7 + step) % count];
                const std::string difference = FirstDifference(input.alone, LoadOnce(input));
                if (!difference.empty()) {
                    differences[static_cast<std::size_t>(t)].push_back(input.name + ": " + difference);
                }
            }
        });
    }
    for (std::thread& loader : loaders) {
        loader.join();
    }
    for (int t = 0; t < kLoaders; ++t) {
        for (const std::string& difference : differences[static_cast<std::size_t>(t)]) {
            ADD_FAILURE() << "loader " << t << ", " << difference;
        }
    }
}

}  // namespace
