#include "psd/decode/band_workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

bool RunBands(int threads, int bands, const std::function<bool(int worker, int band)>& task)
{
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    // The workers start together, once every thread has been made. Making a
    // thread maps its stack, which waits for every page fault in progress in
    // the process, and the bands fault in the bitmap's fresh pages all the
    // time: under Wine, where making a thread takes longest, threads started
    // while the first ones already drew took several times as long to make.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    const auto work = [&](int worker) {
        if (worker > 0) {
            std::unique_lock<std::mutex> lock(gate);
            opened.wait(lock, [&] { return open; });
        }
        while (!failed.load(std::memory_order_relaxed)) {
            const int band = next.fetch_add(1, std::memory_order_relaxed);
            if (band >= bands) {
                return;
            }
            bool done = false;
            try {
                done = task(worker, band);
            } catch (...) {
                done = false;
            }
            if (!done) {
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
        for (int worker = 1; worker < threads && worker < bands; ++worker) {
            workers.emplace_back(work, worker);
        }
    } catch (...) {
        // Fewer threads than asked for: the ones running share the bands.
    }
    {
        const std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    work(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return !failed.load();
}
