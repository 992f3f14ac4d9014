/*
 * Works out thread counts from an environment override, the hardware and the bitmap's size; no
 * function here calls another, so callers combine the results.
 */
#include "platform/os/decode_threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

constexpr std::int64_t kBitmapBytesPerThread = std::int64_t{2} << 20;

}  // namespace

int DecodeThreadsSetting()
{
    const char* setting = std::getenv("ORVANE_THREADS");
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const long threads = std::strtol(setting, &end, 10);
        // The whole string must parse: "8x" and "-2" give 0, "100" gives 32.
        if (*end == '\0' && threads > 0) {
            return static_cast<int>(std::min<long>(threads, kMaxDecodeThreads));
        }
    }
    return 0;
}

int MachineDecodeThreads()
{
    // May be 0 when unknown, which the clamp raises to 1.
    const unsigned hardware = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(hardware, 1, kMaxDecodeThreads));
}

int DecodeThreadsForPicture(int threads, std::int64_t bitmapBytes)
{
    // 5 MiB gives 2; under 2 MiB the quotient 0 becomes 1.
    const std::int64_t work = std::max<std::int64_t>(1, bitmapBytes / kBitmapBytesPerThread);
    return static_cast<int>(std::min<std::int64_t>(threads, work));
}
