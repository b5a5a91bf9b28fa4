#include "Threading/Asynchronizer.h"

namespace Qyr::Oskel::Threading {

Asynchronizer::Asynchronizer(BackgroundWorker& worker) : m_worker(&worker) {}

Asynchronizer::Asynchronizer(BackgroundWorker::WarningHandler warningHandler, const std::string& threadName)
    : m_ownWorker(std::make_unique<BackgroundWorker>(threadName, std::move(warningHandler),
                                                     BackgroundWorker::NO_COM_INITIALIZATION)),
      m_worker(m_ownWorker.get())
{
}

Asynchronizer::~Asynchronizer()
{
    {
        // A Post that has passed its check finishes scheduling first; later ones are dropped.
        std::lock_guard lock(m_postMutex);
        m_destroying = true;
    }
    // Cancels the newest function if it has not started, else waits for it; the same for the
    // displaced one. Then the own worker (if any) stops and joins.
    { ScopedScheduledWork finishing(std::move(m_work)); }
    m_ownWorker.reset();
}

void Asynchronizer::Post(std::function<void()> work)
{
    std::lock_guard lock(m_postMutex);
    if (m_destroying)
        return;
    m_work = m_worker->Schedule(std::move(work));
}

void Asynchronizer::Wait()
{
    {
        std::lock_guard lock(m_postMutex);
        if (m_destroying)
            return;
    }
    m_work.Wait();
}

} // namespace Qyr::Oskel::Threading
