/*
 * Settles a thread count in two steps: ThreadsToUse picks the number from the request, the
 * environment or the machine, and ThreadsForWork lowers it for small work.
 */
#include "platform/os/thread_count.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

int ThreadsSetting()
{
    const char* setting = std::getenv("ORVANE_THREADS");
    if (setting != nullptr && *setting != '\0') {
        char* end = nullptr;
        const long threads = std::strtol(setting, &end, 10);
        // Trailing text voids the setting: "8x" gives 0, as "0" does.
        if (*end == '\0' && threads > 0) {
            return static_cast<int>(std::min<long>(threads, kMaxThreads));
        }
    }
    return 0;
}

int MachineThreads()
{
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown.
    return static_cast<int>(std::clamp<unsigned>(hardware, 1, kMaxThreads));
}

int ThreadsToUse(int asked)
{
    if (asked > 0) {
        return std::min(asked, kMaxThreads);
    }
    const int setting = ThreadsSetting();
    return setting > 0 ? setting : MachineThreads();
}

int ThreadsForWork(int threads, std::uint64_t work, std::uint64_t workPerThread)
{
    // Division rounds down: 10 units at 4 each pay for 2 threads.
    const std::uint64_t paying = std::max<std::uint64_t>(1, work / std::max<std::uint64_t>(workPerThread, 1));
    return static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), paying));
}
