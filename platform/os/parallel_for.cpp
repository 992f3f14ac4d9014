/*
 * Fans work out over threads that are joined before the call returns, so they can use its locals
 * by reference. ParallelFor runs one loop per worker through RunOnThreads, and the loops share an
 * index counter and a failure flag.
 */
#include "platform/os/parallel_for.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void RunOnThreads(int threads, const std::function<void(int worker)>& body, ThreadStart start)
{
    std::mutex gate;
    std::condition_variable opened;
    bool open = start == ThreadStart::kAtOnce;
    const auto run = [&](int worker) {
        if (start == ThreadStart::kTogether) {
            std::unique_lock<std::mutex> lock(gate);
            opened.wait(lock, [&] { return open; });
        }
        body(worker);
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
        for (int worker = 1; worker < threads; ++worker) {
            workers.emplace_back(run, worker);
        }
    } catch (...) {
        // Fewer threads than asked for: the ones running share the work.
    }
    {
        // Reached even when making a thread failed, or those already waiting would never wake and
        // the joins would hang. Holding the mutex keeps a waiter from missing the change between
        // its check and its sleep.
        const std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    body(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
}

bool ParallelFor(int threads, int tasks, const std::function<bool(int worker, int index)>& task,
                 ThreadStart start)
{
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    RunOnThreads(
        threads < tasks ? threads : tasks,
        [&](int worker) {
            while (!failed.load(std::memory_order_relaxed)) {
                // Relaxed order is enough: the atomic add hands out each index once, and the joins
                // make the tasks' writes visible to the caller.
                const int index = next.fetch_add(1, std::memory_order_relaxed);
                if (index >= tasks) {
                    return;
                }
                bool done = false;
                // An exception leaving a std::thread's function would terminate the program.
                try {
                    done = task(worker, index);
                } catch (...) {
                    done = false;
                }
                if (!done) {
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        },
        start);
    return !failed.load();
}
