#pragma once
// Thread pools of the imaging library. A pool runs one piece of work for every index of a
// half-open range of items, either on a fixed set of worker threads (MultiThreadedPool) or in
// the calling thread (SingleThreadedPool). The spectral-processing code calls pools only through
// the virtual operations of ThreadPool, in the order declared here.

#include "ImagingTypes/ImagingTypes.h"

#include <functional>
#include <memory>

namespace Qyr::Imaging::Thread {

// Implemented by the owner of a pool to see progress and ask for a stop. A pool never owns its
// reporter; calls may come from any thread, one at a time.
class ProgressReporter {
public:
    virtual bool WasCancelled() const = 0;
    virtual void SetProgress(double fraction) = 0;   // completed fraction of the run, 0 to 1
    virtual ~ProgressReporter() = default;
};

class ThreadPool {
public:
    virtual ~ThreadPool() = default;
    virtual int GetNumberOfThreads() = 0;
    // The index of the calling thread among the pool's workers, -1 for any other thread.
    virtual int GetThreadIndex() = 0;
    // Calls work(item, threadIndex) for every item in [items.begin, items.end) and returns when
    // every started item has finished. The copy of `work` is destroyed before it returns.
    virtual void parallel(range<int> items, std::function<void(int, int)> work) = 0;
};

// Runs the items in order in the caller's thread. After each item it reports progress and asks
// the reporter (when there is one) whether to stop.
class SingleThreadedPool final : public ThreadPool {
public:
    explicit SingleThreadedPool(ProgressReporter* reporter = nullptr) : m_reporter(reporter) {}

    int GetNumberOfThreads() override { return 1; }
    int GetThreadIndex() override { return 0; }
    void parallel(range<int> items, std::function<void(int, int)> work) override;

private:
    ProgressReporter* m_reporter;
};

// A fixed set of workers, started by the first run from outside the pool and kept until the
// pool is destroyed. Runs from threads outside the pool are served one after the other; a run
// started by one of the pool's own workers runs inline in that worker. An exception from an item
// stops the run and reaches the caller once every worker has finished.
class MultiThreadedPool final : public ThreadPool {
public:
    // threadCount <= 0 means one worker per logical processor.
    explicit MultiThreadedPool(int threadCount = 0, ProgressReporter* reporter = nullptr);
    ~MultiThreadedPool() override;
    MultiThreadedPool(const MultiThreadedPool&) = delete;
    MultiThreadedPool& operator=(const MultiThreadedPool&) = delete;

    // Win32 thread priority (THREAD_PRIORITY_*) that the workers apply at their next run; waits
    // for a run in progress.
    void SetPriority(int priority);

    int GetNumberOfThreads() override;
    int GetThreadIndex() override;
    void parallel(range<int> items, std::function<void(int, int)> work) override;

    struct SharedState;

private:
    ProgressReporter* m_reporter;
    std::unique_ptr<SharedState> m_state;
};

namespace Testing {
// Makes a later worker start fail with std::system_error, once: the start after `skipped`
// successful ones (counted over every pool of the process); -1 turns it off. For tests of the
// failed-start path.
void FailWorkerStart(int skipped);
} // namespace Testing

} // namespace Qyr::Imaging::Thread
