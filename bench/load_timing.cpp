// In-process load times, for comparisons where a whole process pays more
// than the load (under Wine, a process's start-up is most of a small load):
// one tool's loads of one file, each timed from the call to its return with
// the result freed, printed one per line in seconds.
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

bool LoadWithOrvane(const char* path)
{
    CPsdImageLoader loader;
    return loader.LoadFile(path) == PSD_OK && loader.DrewBitmap();
}

bool LoadWithStb(const char* path)
{
#ifdef ORVANE_BENCH_WITH_STB
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* pixels = stbi_load(path, &width, &height, &components, 3);
    stbi_image_free(pixels);
    return pixels != nullptr;
#else
    (void)path;
    return false;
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
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = orvane ? LoadWithOrvane(argv[2]) : LoadWithStb(argv[2]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (!loaded) {
            std::fprintf(stderr, "%s: not loaded\n", argv[2]);
            return 1;
        }
        std::printf("%.6f\n", took.count());
    }
    return 0;
}
