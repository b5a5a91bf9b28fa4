#pragma once
// A BackgroundWorker without a thread: work handed to it is queued and runs on whichever thread
// drains the queue (Wait, Call, or the destructor). Code written against BackgroundWorker& can so
// be driven synchronously, step by step, on one thread.

#include "Threading/BackgroundWorker.h"

#include <deque>

namespace Qyr::Oskel::Threading {

class COMMON_EXPORT ForegroundWorker : public BackgroundWorker {
public:
    explicit ForegroundWorker(const WarningHandler& warningHandler = BackgroundWorker::NO_WARNING_HANDLER);
    // Runs the work still queued, on the destroying thread.
    ~ForegroundWorker() override;

    // Queues the work once, like Schedule; the interval is not used.
    ScopedScheduledWork Every(const std::chrono::seconds& interval, std::function<void()> work) override;
    // Runs the work queued up to now, in posting order, on the calling thread.
    void Wait() override;

protected:
    void InternalPost(const std::function<void()>& work) override;
    void InternalCall(const std::function<void()>& work) override;
    void ExecuteWork() override;

private:
    std::mutex m_queueMutex;
    std::deque<std::function<void()>> m_queue;
};

} // namespace Qyr::Oskel::Threading
