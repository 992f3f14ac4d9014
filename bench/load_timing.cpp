// In-process load times, for comparisons where a whole process pays more
// than the load (under Wine, a process's start-up is most of a small load):
// one tool's loads of one file, each timed from the call to its return,
// printed one per line in seconds.
//
//   orvane_bench_load_timing orvane|stb FILE [REPEATS]
//
// "orvane" is LoadFile on a fresh loader, bitmap made and drawn; "stb" is
// stbi_load to 24-bit RGB, where the build has stb_image. Whole processes,
// start-up included, are timed with orvane-cli and orvane_stb_peer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32_gdi.h"
#include "psd/psd_image_loader.h"

#ifdef ORVANE_BENCH_WITH_STB
#include <stb/stb_image.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from the call to its return; what it made is freed after the clock
// stops, as a viewer keeps a picture for as long as it shows it. A negative
// time when the file did not load.
double TimeOrvane(const char* path)
{
    CPsdImageLoader loader;
    const auto start = Clock::now();
    const bool loaded = loader.LoadFile(path) == PSD_OK && loader.DrewBitmap();
    const std::chrono::duration<double> took = Clock::now() - start;
    return loaded ? took.count() : -1.0;
}

double TimeStb(const char* path)
{
#ifdef ORVANE_BENCH_WITH_STB
    int width = 0;
    int height = 0;
    int components = 0;
    const auto start = Clock::now();
    stbi_uc* pixels = stbi_load(path, &width, &height, &components, 3);
    const std::chrono::duration<double> took = Clock::now() - start;
    stbi_image_free(pixels);
    return pixels != nullptr ? took.count() : -1.0;
#else
    (void)path;
    return -1.0;
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "orvane") != 0 && std::strcmp(argv[1], "stb") != 0)) {
        std::fprintf(stderr, "usage: orvane_bench_load_timing orvane|stb FILE [REPEATS]\n");
        return 2;
    }
    const bool orvane = std::strcmp(argv[1], "orvane") == 0;
    const int repeats = argc == 4 ? std::atoi(argv[3]) : 1;
    // GDI's first use in a process starts the graphics driver (under Wine
    // 12-19 ms, most of a small load); the viewer has paid that before any
    // load, when it made its window, so it is paid here before the timing.
    ReleaseDC(nullptr, GetDC(nullptr));
    for (int i = 0; i < repeats; ++i) {
        const double took = orvane ? TimeOrvane(argv[2]) : TimeStb(argv[2]);
        if (took < 0) {
            std::fprintf(stderr, "%s: not loaded\n", argv[2]);
            return 1;
        }
        std::printf("%.6f\n", took);
    }
    return 0;
}
