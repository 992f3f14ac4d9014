// libFuzzer entry point: every input is written to a file in memory (a
// memfd, a regular file to the loader) and loaded through LoadFile twice on
// one loader single-threaded and twice on another with several threads, so
// that the banded threaded paths run wherever they take the file. The two
// loaders must agree after each load in the status, every field, the bytes
// consumed, the end of file, the picture and which bitmap is current; any
// difference, like every sanitizer report, is a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "psd/psd_image_loader.h"
#include "tests/support/load_outcome.h"

namespace {

constexpr int kThreads = 4;

int g_file = -1;
std::string g_path;

void WriteInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_file, 0) != 0) {
        std::abort();
    }
    for (std::size_t written = 0; written < size;) {
        const ssize_t step = pwrite(g_file, data + written, size - written, static_cast<off_t>(written));
        if (step <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(step);
    }
}

// Two loads, as the viewer loads file after file: the second starts from
// whatever the first left, its bitmap taken.
struct TwoLoads {
    psdtest::LoadOutcome first;
    psdtest::LoadOutcome second;
};

TwoLoads LoadTwice(int threads)
{
    CPsdImageLoader loader;
    loader.SetThreadCount(threads);
    TwoLoads loads;
    loads.first = psdtest::CaptureOutcome(loader, loader.LoadFile(g_path.c_str()), nullptr);
    const HBITMAP earlier = loader.TakeBitmap();
    loads.second = psdtest::CaptureOutcome(loader, loader.LoadFile(g_path.c_str()), earlier);
    if (earlier != nullptr) {
        DeleteObject(earlier);
    }
    return loads;
}

void ExpectSame(const psdtest::LoadOutcome& single, const psdtest::LoadOutcome& banded, const char* which)
{
    const std::string difference = psdtest::FirstDifference(single, banded);
    if (!difference.empty()) {
        std::fprintf(stderr, "%s load: one thread and %d threads differ: %s\n", which, kThreads,
                     difference.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As in the loader's other fuzzer: the budget bounds a hostile file.
    setenv("ORVANE_MAX_MEMORY_MB", "16", 0);
    g_file = memfd_create("orvane-psd", MFD_CLOEXEC);
    if (g_file < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WriteInput(data, size);
    const TwoLoads single = LoadTwice(1);
    const TwoLoads banded = LoadTwice(kThreads);
    ExpectSame(single.first, banded.first, "first");
    ExpectSame(single.second, banded.second, "second");
    return 0;
}
