/*
 * Settles the thread count from ORVANE_THREADS, whose whole text must parse as a number, so "8x"
 * falls through to the hardware count.
 */
#include "psd/decode_threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

int DecodeThreadsFromEnvironment()
{
    const char* setting = std::getenv("ORVANE_THREADS");
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const long threads = std::strtol(setting, &end, 10);
        if (*end == '\0' && threads > 0) {
            return static_cast<int>(std::min<long>(threads, kMaxDecodeThreads));
        }
    }
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
    const unsigned hardware = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(hardware, 1, kMaxDecodeThreads));
}
