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

// ---- PeriodicScheduledWork ------------------------------------------------------------------

namespace Internal {

// Shared by the handle and the pending timer callback. The timer is used on the worker thread
// only, apart from its construction and first arming on the owner's thread before any callback
// can exist.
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

PeriodicScheduledWork::PeriodicScheduledWork(boost::asio::io_context& io, std::shared_ptr<PeriodicWork> work,
                                             std::chrono::microseconds interval)
    : ScheduledWork(work),
      m_timer(std::make_shared<Internal::PeriodicTimer>(io, std::move(work), interval))
{
    Rearm(m_timer);
}

PeriodicScheduledWork::PeriodicScheduledWork(PeriodicScheduledWork&& other) noexcept = default;

PeriodicScheduledWork& PeriodicScheduledWork::operator=(PeriodicScheduledWork&& other) noexcept
{
    if (this != &other) {
        ReleaseTimer();
        ScheduledWork::operator=(std::move(other));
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
    if (!m_timer)
        return;
    std::shared_ptr<Internal::PeriodicTimer> timer = std::move(m_timer);
    timer->released.store(true);
    // Cancel the pending wait on the worker thread, where the timer lives; the callback then
    // sees the abort and the last reference goes there.
    try {
        boost::asio::post(timer->timer.get_executor(), [timer] { timer->timer.cancel(); });
    } catch (...) {
        // Only memory exhaustion: the released flag still stops the next run.
    }
}

// ---- ScopedScheduledWork --------------------------------------------------------------------

ScopedScheduledWork::ScopedScheduledWork() = default;
ScopedScheduledWork::ScopedScheduledWork(std::unique_ptr<ScheduledWork> work) : m_current(std::move(work)) {}

ScopedScheduledWork::ScopedScheduledWork(ScopedScheduledWork&& other) noexcept
    : m_current(std::move(other.m_current)), m_previous(std::move(other.m_previous))
{
}

ScopedScheduledWork& ScopedScheduledWork::operator=(std::unique_ptr<ScheduledWork> work)
{
    std::unique_ptr<ScheduledWork> dropped;   // deleted after the lock is given up
    std::lock_guard lock(m_mutex);
    if (m_current && !m_current->Cancel()) {
        dropped = std::move(m_previous);
        m_previous = std::move(m_current);
    }
    std::unique_ptr<ScheduledWork> old = std::move(m_current);
    m_current = std::move(work);
    return *this;
}

ScopedScheduledWork& ScopedScheduledWork::operator=(ScopedScheduledWork&& other)
{
    if (this == &other)
        return *this;
    std::lock_guard lock(m_mutex);
    if (m_current && !m_current->Cancel()) {
        m_previous = std::move(m_current);
        if (other.m_previous && !other.m_previous->Cancel())
            other.m_previous->Wait();
    } else {
        m_previous = std::move(other.m_previous);
    }
    m_current = std::move(other.m_current);
    return *this;
}

ScopedScheduledWork::~ScopedScheduledWork()
{
    std::lock_guard lock(m_mutex);
    for (std::unique_ptr<ScheduledWork>* slot : {&m_current, &m_previous}) {
        try {
            if (*slot && !(*slot)->Cancel())
                (*slot)->Wait();
        } catch (...) {
            // Never throws: the handle is released regardless.
        }
    }
    m_previous.reset();
    m_current.reset();
}

bool ScopedScheduledWork::Cancel()
{
    std::lock_guard lock(m_mutex);
    return m_current ? m_current->Cancel() : true;
}

void ScopedScheduledWork::Wait()
{
    std::lock_guard lock(m_mutex);
    if (m_current)
        m_current->Wait();
}

} // namespace Qyr::Oskel::Threading
