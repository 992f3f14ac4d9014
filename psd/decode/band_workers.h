// A few worker threads that share out the bands of one picture: the banded
// decode's and the layer composer's, on the parallel-for beneath everything
// that fans out (platform/os/parallel_for.h).
#pragma once

#include <functional>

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
