// libFuzzer entry point: every input is written to a file in memory (a
// memfd, a regular file to the loader) and loaded through LoadFile twice on
// each of three loaders: one held to the sequential path, one that runs the
// banded paths on the calling thread alone, and for one input in eight (its
// last byte 7 modulo 8) one on a thread count taken from that byte (0 for
// the machine's count fitted to the picture, otherwise 2 to 32), so that the
// banded paths run wherever they take the file and the band plan of every
// thread count is reached, while most inputs start no thread at all. The
// banded loaders must agree with the sequential one after each load in the
// status, every field, the bytes consumed, the end of file, the picture and
// which bitmap is current; any difference, like every sanitizer report, is a
// finding, and so is a layer composition whose work went past what its file
// allows. A PSD file's bytes after its image data are never read, so the
// last byte can steer the thread count without changing what is loaded.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/work_check.h"
#include "psd/psd_image_loader.h"
#include "tests/support/load_outcome.h"

namespace {

// The loader held to the sequential path.
constexpr int kSequential = -1;

// 1 (no loader beyond the one on the calling thread) for seven inputs in
// eight; for the others 0 (the machine's threads, fitted to the picture) or
// 2 to 32.
int ThreadsFromInput(const std::uint8_t* data, std::size_t size)
{
    const int last = size > 0 ? data[size - 1] : 0;
    if (last % 8 != 7) {
        return 1;
    }
    const int pick = last / 8;  // 0 to 31
    return pick == 0 ? 0 : pick + 1;
}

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
    loader.ForceSequentialPath(threads == kSequential);
    loader.SetThreadCount(threads == kSequential ? 1 : threads);
    TwoLoads loads;
    loads.first = psdtest::CaptureOutcome(loader, loader.LoadFile(g_path.c_str()), nullptr);
    AbortIfWorkPastBound(loader, "first load");
    const HBITMAP earlier = loader.TakeBitmap();
    loads.second = psdtest::CaptureOutcome(loader, loader.LoadFile(g_path.c_str()), earlier);
    AbortIfWorkPastBound(loader, "second load");
    if (earlier != nullptr) {
        DeleteObject(earlier);
    }
    return loads;
}

void ExpectSame(const TwoLoads& sequential, const TwoLoads& banded, int threads)
{
    const std::string first = psdtest::FirstDifference(sequential.first, banded.first);
    const std::string second = psdtest::FirstDifference(sequential.second, banded.second);
    if (!first.empty() || !second.empty()) {
        std::fprintf(stderr,
                     "%s load: the sequential path and the banded one on %d threads (0: fitted) differ: %s\n",
                     first.empty() ? "second" : "first", threads, (first.empty() ? second : first).c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As in the loader's other fuzzer: the budget bounds a hostile file.
    setenv("ORVANE_MAX_MEMORY_MB", "4", 0);
    // A thread count of 0 is the machine's, fitted to each picture.
    unsetenv("ORVANE_THREADS");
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
    const int threads = ThreadsFromInput(data, size);
    const TwoLoads sequential = LoadTwice(kSequential);
    ExpectSame(sequential, LoadTwice(1), 1);
    if (threads != 1) {
        ExpectSame(sequential, LoadTwice(threads), threads);
    }
    return 0;
}
