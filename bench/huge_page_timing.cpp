// The first touch of a bitmap-sized block of fresh memory, in the ways a
// block can be mapped on Linux, interleaved round by round: what a load pays
// before it has drawn a pixel, and how much of that is the kernel (or the
// hypervisor beneath it) making huge pages inside the page faults.
//
//   orvane_bench_huge_pages [ROUNDS] [--pause SECONDS]
//
// Every round maps, writes (one thread, memset, as a band of the loader
// writes its rows) and unmaps one 8192 x 6144 x 3 block per way, in a
// shuffled order, and prints the free 2 MiB blocks the kernel had before the
// round (from /proc/buddyinfo). --pause waits before every way: on a virtual
// machine whose balloon is told of free memory, 2 MiB blocks free for more
// than about two seconds have been handed back to the host, as a program
// finds them that starts after others ended, and a huge page made of one
// costs a host fault for every 4 KiB.
//
// The ways: "small" (no advice: 4 KiB pages under the madvise policy),
// "huge" (MADV_HUGEPAGE on the whole block, as the bitmaps were mapped
// before), "huge+populate" and "small+populate" (the same, prefaulted by
// MADV_POPULATE_WRITE before the write), "zeroed" (AllocateZeroedMemory:
// huge pages faulted in by a few threads, each slice going over to small
// pages at its first slow fault), and "reuse" (memory already touched,
// cleared with memset: what a pool of kept blocks would pay instead of the
// faults). "collapse" is the small pages' write followed by MADV_COLLAPSE,
// whose time is printed apart: what a background thread would spend making
// huge pages after the fact.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/huge_page_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = std::size_t{8192} * 6144 * 3;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The free blocks of 2 MiB and more, in 2 MiB units, over all zones.
long FreeHugeBlocks()
{
    std::ifstream in("/proc/buddyinfo");
    std::string line;
    long blocks = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word;
        fields >> word >> word >> word >> word;  // "Node 0, zone NAME"
        long count = 0;
        for (int order = 0; fields >> count; ++order) {
            if (order >= 9) {
                blocks += count << (order - 9);
            }
        }
    }
    return blocks;
}

void* MapAligned(std::size_t bytes)
{
    const std::size_t reserved = bytes + kHugePage;
    void* mapping = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned > start) {
        munmap(mapping, aligned - start);
    }
    const std::uintptr_t end = start + reserved;
    if (end > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    }
    return reinterpret_cast<void*>(aligned);
}

double MappedTouch(bool huge, bool populate)
{
    const auto start = Clock::now();
    void* block = MapAligned(kBytes);
    if (huge) {
        madvise(block, kBytes, MADV_HUGEPAGE);
    }
    if (populate) {
        madvise(block, kBytes, MADV_POPULATE_WRITE);
    }
    std::memset(block, 1, kBytes);
    const double took = Seconds(start);
    munmap(block, kBytes);
    return took;
}

double ZeroedTouch()
{
    const auto start = Clock::now();
    void* block = AllocateZeroedMemory(kBytes);
    if (block == nullptr) {
        std::exit(1);
    }
    std::memset(block, 1, kBytes);
    const double took = Seconds(start);
    ReleaseZeroedMemory(block, kBytes);
    return took;
}

double ReuseTouch(void* kept)
{
    const auto start = Clock::now();
    std::memset(kept, 0, kBytes);
    std::memset(kept, 1, kBytes);
    return Seconds(start);
}

double CollapseAfterTouch(double& collapse)
{
    const auto start = Clock::now();
    void* block = MapAligned(kBytes);
    std::memset(block, 1, kBytes);
    const double took = Seconds(start);
    const auto collapseStart = Clock::now();
    madvise(block, kBytes, MADV_COLLAPSE);
    collapse = Seconds(collapseStart);
    munmap(block, kBytes);
    return took;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 20;
    double pause = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
            pause = std::strtod(argv[++i], nullptr);
        } else {
            rounds = std::atoi(argv[i]);
        }
    }
    std::printf("free 2 MiB blocks at the start: %ld\n", FreeHugeBlocks());
    void* kept = MapAligned(kBytes);
    madvise(kept, kBytes, MADV_HUGEPAGE);
    std::memset(kept, 1, kBytes);

    const std::vector<std::string> ways = {"small",  "huge",  "huge+populate", "small+populate",
                                           "zeroed", "reuse", "collapse"};
    std::map<std::string, std::vector<double>> times;
    std::vector<double> collapses;
    std::mt19937 shuffle(12345);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> order = ways;
        std::shuffle(order.begin(), order.end(), shuffle);
        const long free = FreeHugeBlocks();
        std::printf("round %d (free 2 MiB blocks %ld):", round, free);
        for (const std::string& way : order) {
            if (pause > 0) {
                usleep(static_cast<useconds_t>(pause * 1e6));
            }
            double took = 0;
            if (way == "small") {
                took = MappedTouch(false, false);
            } else if (way == "huge") {
                took = MappedTouch(true, false);
            } else if (way == "huge+populate") {
                took = MappedTouch(true, true);
            } else if (way == "small+populate") {
                took = MappedTouch(false, true);
            } else if (way == "zeroed") {
                took = ZeroedTouch();
            } else if (way == "reuse") {
                took = ReuseTouch(kept);
            } else {
                double collapse = 0;
                took = CollapseAfterTouch(collapse);
                collapses.push_back(collapse);
            }
            times[way].push_back(took);
            std::printf(" %s %.3f", way.c_str(), took);
        }
        std::printf("\n");
    }
    munmap(kept, kBytes);
    std::printf("\n%-16s %8s %8s %8s\n", "way", "median", "worst", "best");
    for (const std::string& way : ways) {
        std::vector<double>& all = times[way];
        std::sort(all.begin(), all.end());
        std::printf("%-16s %8.3f %8.3f %8.3f\n", way.c_str(), all[all.size() / 2], all.back(), all.front());
    }
    std::sort(collapses.begin(), collapses.end());
    std::printf("%-16s %8.3f %8.3f %8.3f  (MADV_COLLAPSE after the small pages' write)\n", "collapse itself",
                collapses[collapses.size() / 2], collapses.back(), collapses.front());
    return 0;
}
