// The one thread rule and the one parallel-for that every fan-out runs on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/parallel_for.h"
#include "platform/os/thread_count.h"

namespace {

// Sets ORVANE_THREADS for the life of the object, and unsets it after.
class ThreadsVariable {
   public:
    explicit ThreadsVariable(const char* value) { Set(value); }
    ~ThreadsVariable() { Set(""); }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

   private:
    static void Set(const char* value)
    {
#ifdef _WIN32
        _putenv_s("ORVANE_THREADS", value);
#else
        if (*value == '\0') {
            unsetenv("ORVANE_THREADS");
        } else {
            setenv("ORVANE_THREADS", value, 1);
        }
#endif
    }
};

TEST(ThreadRule, AskedThenSettingThenMachineAndNoMoreThanTheWorkRepays)
{
    const ThreadsVariable unset("");
    const int machine = MachineThreads();
    EXPECT_GE(machine, 1);
    EXPECT_LE(machine, kMaxThreads);
    EXPECT_EQ(ThreadsSetting(), 0);
    EXPECT_EQ(ThreadsToUse(), machine);
    EXPECT_EQ(ThreadsToUse(3), 3);
    EXPECT_EQ(ThreadsToUse(1000), kMaxThreads);
    struct Case {
        const char* value;
        int setting;
    };
    // What the variable holds, and the setting it gives: a positive whole
    // number, at most kMaxThreads; anything else is no setting.
    const Case cases[] = {{"1", 1}, {"7", 7},  {"32", 32}, {"33", 32}, {"999999", 32},
                          {"0", 0}, {"-4", 0}, {"4x", 0},  {"x", 0}};
    for (const Case& c : cases) {
        const ThreadsVariable variable(c.value);
        EXPECT_EQ(ThreadsSetting(), c.setting) << c.value;
        EXPECT_EQ(ThreadsToUse(), c.setting > 0 ? c.setting : machine) << c.value;
        EXPECT_EQ(ThreadsToUse(2), 2) << c.value;  // what a caller asks for comes first
    }
    const std::uint64_t mib = std::uint64_t{1} << 20;
    EXPECT_EQ(ThreadsForWork(15, 0, 2 * mib), 1);
    EXPECT_EQ(ThreadsForWork(15, 2 * mib - 1, 2 * mib), 1);
    EXPECT_EQ(ThreadsForWork(15, 7 * mib, 2 * mib), 3);
    EXPECT_EQ(ThreadsForWork(15, 1000 * mib, 2 * mib), 15);
    EXPECT_EQ(ThreadsForWork(0, 1000 * mib, 2 * mib), 1);
}

// Every index runs exactly once, on workers below the thread count, and no
// two tasks share a worker at once, on one thread and on many.
TEST(ParallelFor, EveryTaskRunsOnceAndAWorkerRunsOneTaskAtATime)
{
    for (const int threads : {1, 3, 8, 40}) {
        for (const int tasks : {0, 1, 5, 200}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(tasks));
            std::vector<std::atomic<int>> busy(static_cast<std::size_t>(threads));
            std::atomic<bool> shared{false};
            std::atomic<bool> outside{false};
            const bool done = ParallelFor(threads, tasks, [&](int worker, int index) {
                if (worker < 0 || worker >= threads) {
                    outside = true;
                    return true;
                }
                if (busy[static_cast<std::size_t>(worker)].fetch_add(1) != 0) {
                    shared = true;
                }
                std::this_thread::yield();
                ++runs[static_cast<std::size_t>(index)];
                busy[static_cast<std::size_t>(worker)].fetch_sub(1);
                return true;
            });
            EXPECT_TRUE(done) << threads << " threads, " << tasks << " tasks";
            EXPECT_FALSE(shared) << threads << " threads, " << tasks << " tasks";
            EXPECT_FALSE(outside) << threads << " threads, " << tasks << " tasks";
            for (int index = 0; index < tasks; ++index) {
                EXPECT_EQ(runs[static_cast<std::size_t>(index)].load(), 1) << index;
            }
        }
    }
}

// A task that fails or throws fails the whole, and the tasks not yet
// started are left undone.
TEST(ParallelFor, AFailingOrThrowingTaskStopsTheRest)
{
    for (const bool throws : {false, true}) {
        std::atomic<int> started{0};
        const bool done = ParallelFor(1, 100, [&](int, int index) {
            ++started;
            if (index == 3) {
                if (throws) {
                    throw std::runtime_error("task 3");
                }
                return false;
            }
            return true;
        });
        EXPECT_FALSE(done) << throws;
        EXPECT_EQ(started.load(), 4) << throws;
    }
    std::atomic<int> started{0};
    EXPECT_FALSE(ParallelFor(4, 10000, [&](int, int index) {
        ++started;
        return index != 0;
    }));
    EXPECT_LT(started.load(), 10000);
}

TEST(RunOnThreads, EveryWorkerRunsOnceAndWorkerZeroIsTheCallingThread)
{
    for (const int threads : {0, 1, 6}) {
        std::vector<std::atomic<int>> runs(6);
        std::thread::id first;
        RunOnThreads(threads, [&](int worker) {
            ++runs[static_cast<std::size_t>(worker)];
            if (worker == 0) {
                first = std::this_thread::get_id();
            }
        });
        EXPECT_EQ(first, std::this_thread::get_id());
        for (int worker = 0; worker < 6; ++worker) {
            EXPECT_EQ(runs[static_cast<std::size_t>(worker)].load(), worker < std::max(threads, 1) ? 1 : 0)
                << threads << " threads, worker " << worker;
        }
    }
}

}  // namespace
