/*
 * Turns a millisecond interval into a periodic registration on the worker, whose handle is kept in
 * m_work; disabling cancels through that handle.
 */
#include "Threading/Poller.h"

#include "Threading/BackgroundWorker.h"

namespace Qyr::Oskel::Polling {

IPoller::~IPoller() = default;

Poller::Poller(Threading::BackgroundWorker& worker, const std::chrono::milliseconds& interval)
    : m_worker(worker), m_interval(interval)
{
}

Poller::~Poller() = default;

void Poller::Enable(std::function<void()> poll)
{
    // InternalEvery is given microseconds: 250 ms becomes 250 * 1000 = 250000.
    const std::chrono::microseconds interval(m_interval.count() * 1000);
    m_work = m_worker.InternalEvery(interval, std::move(poll));
}

void Poller::Disable()
{
    m_work.Cancel();
}

} // namespace Qyr::Oskel::Polling
