#pragma once
// Runs a stream of requests on a worker so that only the newest pending one matters: each Post
// cancels the previously posted function if it has not started yet. Waits for its work on demand
// and on destruction. Destroy it on a thread other than its worker's.

#include "Threading/BackgroundWorker.h"

#include <mutex>

namespace Qyr::Oskel::Threading {

class COMMON_EXPORT Asynchronizer {
public:
    // Uses the given worker, which must outlive the Asynchronizer.
    explicit Asynchronizer(BackgroundWorker& worker);
    // Creates its own worker of that name, without COM initialisation.
    Asynchronizer(BackgroundWorker::WarningHandler warningHandler, const std::string& threadName);
    ~Asynchronizer();
    Asynchronizer(const Asynchronizer&) = delete;
    Asynchronizer& operator=(const Asynchronizer&) = delete;

    // Dropped once destruction has begun.
    void Post(std::function<void()> work);
    // Waits until the most recently posted function finished or was cancelled.
    void Wait();

private:
    std::unique_ptr<BackgroundWorker> m_ownWorker;
    BackgroundWorker* m_worker;
    ScopedScheduledWork m_work;
    // Makes the destroying check and the scheduling in Post one step against the destructor.
    std::mutex m_postMutex;
    bool m_destroying = false;
};

} // namespace Qyr::Oskel::Threading
