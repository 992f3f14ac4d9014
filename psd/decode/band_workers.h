// A few worker threads that share out the bands of one picture: the banded
// decode's and the layer composer's, on the parallel-for beneath everything
// that fans out (platform/os/parallel_for.h), each worker with scratch
// memory of its own.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/os/parallel_for.h"

// Runs task(worker, band) once for each band 0 .. bands - 1 on up to
// `threads` threads, worker 0 being the calling thread, until every band is
// done or a task returns false (or throws); then the bands not yet started
// are left undone. `worker` tells a task whose scratch memory it may use: no
// two tasks with the same worker run at once. A thread that cannot be started
// leaves its share to the others. Returns whether every band's task returned
// true. The threads start together (ThreadStart::kTogether): the bands fault
// in the bitmap's fresh pages all the time.
inline bool RunBands(int threads, int bands, const std::function<bool(int worker, int band)>& task)
{
    return ParallelFor(threads, bands, task, ThreadStart::kTogether);
}

// Each worker's scratch, made by `make` (which returns a std::unique_ptr of
// it) up to `count` times, as many as memory allows: their buffers are the
// file's to size and count against the budget, and fewer of them only mean
// fewer threads (RunBands on Count()).
template <typename Worker>
class CBandWorkers {
   public:
    template <typename Make>
    CBandWorkers(int count, Make make)
    {
        try {
            m_workers.reserve(static_cast<std::size_t>(std::max(0, count)));
            for (int i = 0; i < count; ++i) {
                m_workers.push_back(make());
            }
        } catch (const std::bad_alloc&) {
        }
    }

    int Count() const { return static_cast<int>(m_workers.size()); }
    Worker& operator[](int worker) const { return *m_workers[static_cast<std::size_t>(worker)]; }

   private:
    std::vector<std::unique_ptr<Worker>> m_workers;
};
