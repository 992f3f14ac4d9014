// The pixel walk per colour mode, timed without Google Benchmark so that the
// Windows build can run it too: the fastest of REPEATS walks over a 4096 x
// 4096 scene (bench/walk_scene.h), in nanoseconds per pixel.
//
//   orvane_bench_walk_timing [REPEATS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/walk_scene.h"

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    for (const WalkMode& mode : kWalkModes) {
        const CWalkScene scene(mode, 4096);
        double fastest = 1e9;
        for (int i = 0; i < repeats; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!scene.Draw()) {
                std::fprintf(stderr, "%s: not drawn\n", mode.name);
                return 1;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            fastest = std::min(fastest, took.count());
        }
        std::printf("%-14s %.2f ns/pixel\n", mode.name, fastest * 1e9 / static_cast<double>(scene.Pixels()));
    }
    return 0;
}
