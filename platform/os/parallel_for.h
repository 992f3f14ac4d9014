// The one way work is fanned out over threads: a few threads that start and
// end inside one call, the calling thread being one of them.
#pragma once

#include <functional>

// When the threads made for a call begin their work.
enum class ThreadStart {
    // Each as soon as it is made: the first ones are at work while the
    // rest are being made (the PNG encoder's bands: measured 8 % faster for
    // an 8k export than starting together).
    kAtOnce,
    // All together, once every thread has been made. Making a thread maps
    // its stack, which waits for every page fault in progress in the
    // process, and work that faults in a fresh bitmap's pages all the time
    // (the banded decode, the layer composer) would slow down the making of
    // the rest: under Wine, threads started while the first ones already
    // drew took several times as long to make.
    kTogether,
};

// Runs body(worker) once on each of up to `threads` threads, worker 0 on the
// calling thread, and returns when every one has returned. A thread that
// cannot be made is left out; the body must let the others do its share.
void RunOnThreads(int threads, const std::function<void(int worker)>& body,
                  ThreadStart start = ThreadStart::kAtOnce);

// Runs task(worker, index) once for each index 0 .. tasks - 1 on up to
// `threads` threads (RunOnThreads), each thread taking the next index not yet
// taken, until every task is done or one returns false (or throws); then the
// tasks not yet started are left undone. `worker` tells a task whose scratch
// memory it may use: no two tasks with the same worker run at once. Returns
// whether every task returned true.
bool ParallelFor(int threads, int tasks, const std::function<bool(int worker, int index)>& task,
                 ThreadStart start = ThreadStart::kAtOnce);
