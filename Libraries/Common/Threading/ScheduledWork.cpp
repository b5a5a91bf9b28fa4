#include "Threading/ScheduledWork.h"

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>

namespace Qyr::Oskel::Threading {

// ---- WorkBase -------------------------------------------------------------------------------

WorkBase::WorkBase(std::function<void()> function) : m_function(std::move(function)) {}
WorkBase::~WorkBase() = default;

bool WorkBase::IsScheduled() const
{
    std::lock_guard lock(m_mutex);
    return m_state == WorkState::Scheduled;
}

WorkState WorkBase::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void WorkBase::Run()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != WorkState::Scheduled)
            return;
        m_state = WorkState::Running;
    }
    m_condition.notify_all();

    // Succeed when the call returns, Fail when it throws; the exception goes on to the caller.
    struct Outcome {
        WorkBase& work;
        int uncaught = std::uncaught_exceptions();
        ~Outcome()
        {
            if (std::uncaught_exceptions() > uncaught)
                work.Fail();
            else
                work.Succeed();
        }
    } outcome{*this};
    if (!m_function)
        throw std::bad_function_call();
    m_function();
}

// ---- Work -----------------------------------------------------------------------------------

Work::Work(std::function<void()> function) : WorkBase(std::move(function)) {}
Work::~Work() = default;

void Work::operator()()
{
    Run();
}

void Work::Succeed()
{
    m_function = nullptr;   // only the worker thread touches the function while Running
    {
        std::lock_guard lock(m_mutex);
        m_state = WorkState::Succeeded;
    }
    m_condition.notify_all();
}

void Work::Fail()
{
    m_function = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_state = WorkState::Failed;
    }
    m_condition.notify_all();
}

bool Work::Cancel()
{
    std::function<void()> released;   // destroyed after the lock is given up
    std::unique_lock lock(m_mutex);
    if (m_state == WorkState::Scheduled) {
        released.swap(m_function);
        m_state = WorkState::Cancelled;
        lock.unlock();
        m_condition.notify_all();
        return true;
    }
    return m_state == WorkState::Cancelled;
}

bool Work::Wait()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_state != WorkState::Scheduled && m_state != WorkState::Running; });
    return m_state == WorkState::Succeeded;
}

// ---- PeriodicWork ---------------------------------------------------------------------------

PeriodicWork::PeriodicWork(std::function<void()> function) : WorkBase(std::move(function)) {}
PeriodicWork::~PeriodicWork() = default;

void PeriodicWork::operator()()
{
    Run();
}

bool PeriodicWork::Cancel()
{
    std::function<void()> released;
    std::unique_lock lock(m_mutex);
    m_cancelRequested = true;
    if (m_state == WorkState::Scheduled) {
        released.swap(m_function);
        m_state = WorkState::Cancelled;
        lock.unlock();
        m_condition.notify_all();
        return true;
    }
    return m_state == WorkState::Cancelled;
}

void PeriodicWork::Succeed()
{
    {
        std::lock_guard lock(m_mutex);
        m_state = m_cancelRequested ? WorkState::Cancelled : WorkState::Scheduled;
    }
    m_condition.notify_all();
}

void PeriodicWork::Fail()
{
    {
        std::lock_guard lock(m_mutex);
        m_state = WorkState::Failed;
    }
    m_condition.notify_all();
}

bool PeriodicWork::Wait()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_state != WorkState::Scheduled && m_state != WorkState::Running; });
    return true;
}

// ---- ScheduledWork --------------------------------------------------------------------------

ScheduledWork::ScheduledWork() = default;
ScheduledWork::ScheduledWork(std::shared_ptr<WorkBase> work) : m_work(std::move(work)) {}
ScheduledWork::ScheduledWork(ScheduledWork&& other) noexcept = default;
ScheduledWork& ScheduledWork::operator=(ScheduledWork&& other) noexcept = default;
ScheduledWork::~ScheduledWork() = default;

bool ScheduledWork::Cancel()
{
    return m_work ? m_work->Cancel() : true;
}

bool ScheduledWork::Wait()
{
    return m_work ? m_work->Wait() : true;
}

std::shared_ptr<WorkBase> ScheduledWork::Item() const
{
    return m_work;
}

// ---- PeriodicScheduledWork ------------------------------------------------------------------

namespace Internal {

// Owned by the pending timer callback (and by a posted cancellation); the handle only observes it.
// The timer is used on the worker thread only, apart from its construction and first arming on
// the owner's thread before any callback can exist. When the worker goes, destroying its
// io_context destroys the pending callback and with it this state, while the context still exists.
struct PeriodicTimer {
    PeriodicTimer(boost::asio::io_context& io, std::shared_ptr<PeriodicWork> w, std::chrono::microseconds i)
        : timer(io), work(std::move(w)), interval(i)
    {
    }
    boost::asio::deadline_timer timer;
    std::shared_ptr<PeriodicWork> work;
    std::chrono::microseconds interval;
    std::atomic<bool> released{false};   // the handle has gone: no further run
};

} // namespace Internal

PeriodicScheduledWork::PeriodicScheduledWork() = default;

PeriodicScheduledWork::PeriodicScheduledWork(const std::shared_ptr<boost::asio::io_context>& io,
                                             std::shared_ptr<PeriodicWork> work, std::chrono::microseconds interval)
    : ScheduledWork(work), m_io(io)
{
    auto timer = std::make_shared<Internal::PeriodicTimer>(*io, std::move(work), interval);
    Rearm(timer);
    m_timer = timer;
}

PeriodicScheduledWork::PeriodicScheduledWork(PeriodicScheduledWork&& other) noexcept = default;

PeriodicScheduledWork& PeriodicScheduledWork::operator=(PeriodicScheduledWork&& other) noexcept
{
    if (this != &other) {
        ReleaseTimer();
        ScheduledWork::operator=(std::move(other));
        m_io = std::move(other.m_io);
        m_timer = std::move(other.m_timer);
    }
    return *this;
}

PeriodicScheduledWork::~PeriodicScheduledWork()
{
    ReleaseTimer();
}

void PeriodicScheduledWork::Rearm(const std::shared_ptr<Internal::PeriodicTimer>& timer)
{
    // A 64-bit count of microseconds: intervals of hours do not overflow.
    timer->timer.expires_from_now(boost::posix_time::microseconds(timer->interval.count()));
    timer->timer.async_wait([timer](const boost::system::error_code& error) {
        OnTimer(timer, error == boost::asio::error::operation_aborted);
    });
}

void PeriodicScheduledWork::OnTimer(const std::shared_ptr<Internal::PeriodicTimer>& timer, bool aborted)
{
    if (aborted || timer->released.load())
        return;
    if (!timer->work->IsScheduled())
        return;   // cancelled or failed: the periodic work ends here
    Rearm(timer);   // the next run is due one interval after this moment
    (*timer->work)();
}

void PeriodicScheduledWork::ReleaseTimer() noexcept
{
    // The io_context first: held, it cannot go while the timer is touched; the timer reference
    // (declared after it) is dropped before it.
    std::shared_ptr<boost::asio::io_context> io = m_io.lock();
    m_io.reset();
    std::weak_ptr<Internal::PeriodicTimer> observed = std::move(m_timer);
    if (!io)
        return;   // the worker is gone, and its pending callback with it
    std::shared_ptr<Internal::PeriodicTimer> timer = observed.lock();
    if (!timer)
        return;   // the runs have ended already
    timer->released.store(true);
    // Cancel the pending wait on the worker thread, where the timer lives; the callback then
    // sees the abort and the last reference goes there.
    try {
        boost::asio::post(*io, [timer] { timer->timer.cancel(); });
    } catch (...) {
        // Only memory exhaustion: the released flag still stops the next run.
    }
}

// ---- ScopedScheduledWork --------------------------------------------------------------------

namespace Internal {

// Cancels a handle taken out of a ScopedScheduledWork and waits for it when it can no longer be
// cancelled. Called without the owner's lock: the running work may use that owner meanwhile.
void FinishScopedHandle(std::unique_ptr<ScheduledWork>& handle) noexcept
{
    try {
        if (handle && !handle->Cancel())
            handle->Wait();
    } catch (...) {
        // Never throws: the handle is released regardless.
    }
    handle.reset();
}

} // namespace Internal

ScopedScheduledWork::ScopedScheduledWork() = default;
ScopedScheduledWork::ScopedScheduledWork(std::unique_ptr<ScheduledWork> work) : m_current(std::move(work)) {}

ScopedScheduledWork::ScopedScheduledWork(ScopedScheduledWork&& other) noexcept
{
    std::lock_guard lock(other.m_mutex);
    m_current = std::move(other.m_current);
    m_previous = std::move(other.m_previous);
}

ScopedScheduledWork& ScopedScheduledWork::operator=(std::unique_ptr<ScheduledWork> work)
{
    // Declared before the lock: deleted after it is given up (a handle's last reference may
    // release the work's function and whatever it captured).
    std::unique_ptr<ScheduledWork> dropped;
    std::unique_ptr<ScheduledWork> old;
    std::lock_guard lock(m_mutex);
    if (m_current && !m_current->Cancel()) {
        dropped = std::move(m_previous);
        m_previous = std::move(m_current);
    }
    old = std::move(m_current);
    m_current = std::move(work);
    return *this;
}

ScopedScheduledWork& ScopedScheduledWork::operator=(ScopedScheduledWork&& other)
{
    if (this == &other)
        return *this;
    // What this object held and what cannot stay is finished after both locks are given up.
    std::unique_ptr<ScheduledWork> displaced[2];
    {
        std::scoped_lock lock(m_mutex, other.m_mutex);
        if (m_current && !m_current->Cancel()) {
            displaced[0] = std::move(m_previous);
            displaced[1] = std::move(other.m_previous);
            m_previous = std::move(m_current);
        } else {
            displaced[0] = std::move(m_previous);
            displaced[1] = std::move(m_current);
            m_previous = std::move(other.m_previous);
        }
        m_current = std::move(other.m_current);
    }
    for (auto& handle : displaced)
        Internal::FinishScopedHandle(handle);
    return *this;
}

ScopedScheduledWork::~ScopedScheduledWork()
{
    std::unique_ptr<ScheduledWork> current;
    std::unique_ptr<ScheduledWork> previous;
    {
        std::lock_guard lock(m_mutex);
        current = std::move(m_current);
        previous = std::move(m_previous);
    }
    Internal::FinishScopedHandle(current);
    Internal::FinishScopedHandle(previous);
}

bool ScopedScheduledWork::Cancel()
{
    std::shared_ptr<WorkBase> item;
    {
        std::lock_guard lock(m_mutex);
        if (m_current)
            item = m_current->Item();
    }
    return item ? item->Cancel() : true;
}

void ScopedScheduledWork::Wait()
{
    // The item is taken under the lock and waited for without it: the running work may post a
    // follow-up into this object, or cancel it, while its owner waits here.
    std::shared_ptr<WorkBase> item;
    {
        std::lock_guard lock(m_mutex);
        if (m_current)
            item = m_current->Item();
    }
    if (item)
        item->Wait();
}

} // namespace Qyr::Oskel::Threading
