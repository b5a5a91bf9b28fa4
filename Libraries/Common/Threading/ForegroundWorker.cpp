/*
 * Keeps posted work in a mutex-guarded queue and runs it on the thread that drains it. Posting
 * only appends; waiting, calling and destruction all go through ExecuteWork, so a call first runs
 * what was queued before it.
 */
#include "Threading/ForegroundWorker.h"

#include "Diagnostics/Exception.h"

namespace Qyr::Oskel::Threading {

ForegroundWorker::ForegroundWorker(const WarningHandler& warningHandler)
    : BackgroundWorker(false, std::string(), warningHandler, NONE)
{
}

ForegroundWorker::~ForegroundWorker()
{
    try {
        ExecuteWork();
    } catch (...) {
        // A destructor must not throw; what the failing function left queued is dropped.
    }
}

ScopedScheduledWork ForegroundWorker::Every(const std::chrono::seconds&, std::function<void()> work)
{
    return ScopedScheduledWork(Schedule(std::move(work)));
}

void ForegroundWorker::Wait()
{
    ExecuteWork();
}

void ForegroundWorker::InternalPost(const std::function<void()>& work)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(work);
}

void ForegroundWorker::InternalCall(const std::function<void()>& work)
{
    Wait();
    work();
}

void ForegroundWorker::ExecuteWork()
{
    // The batch is swapped out so that work runs without the mutex and may post again. With A and
    // B queued, a C posted by A stays in m_queue until the next drain.
    std::deque<std::function<void()>> queue;
    {
        std::lock_guard lock(m_queueMutex);
        queue.swap(m_queue);
    }
    const WarningHandler& handler = GetWarningHandler();
    while (!queue.empty()) {
        std::function<void()> work = std::move(queue.front());
        queue.pop_front();
        if (handler) {
            try {
                work();
            } catch (const Exception::Warning& warning) {
                handler(warning);
            }
        } else {
            work();
        }
    }
}

} // namespace Qyr::Oskel::Threading
