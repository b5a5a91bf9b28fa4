#pragma once
// Work items and the handles through which code that hands work to a BackgroundWorker cancels it
// or waits for it. A work item (Work for one run, PeriodicWork for repeated runs) holds the
// function and a small state machine; the worker's queue holds one shared reference and calls it,
// a handle (ScheduledWork, PeriodicScheduledWork) holds another. ScopedScheduledWork owns a handle
// and cancels it - or waits for it when it can no longer be cancelled - when it is reassigned or
// destroyed.

#include "CommonExport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace Qyr::Oskel::Threading {

// A finished item has a state of 2 or more.
enum class WorkState : std::int32_t { Scheduled = 0, Running = 1, Succeeded = 2, Failed = 3, Cancelled = 4 };

class COMMON_EXPORT WorkBase {
public:
    explicit WorkBase(std::function<void()> function);
    virtual ~WorkBase();
    WorkBase(const WorkBase&) = delete;
    WorkBase& operator=(const WorkBase&) = delete;

    virtual bool Cancel() = 0;
    virtual bool Wait() = 0;
    // Runs the item once if it is still Scheduled; an exception of the function marks it Failed
    // and propagates.
    virtual void operator()() = 0;

    bool IsScheduled() const;
    WorkState GetState() const;

protected:
    virtual void Succeed() = 0;
    virtual void Fail() = 0;
    // The shared body of operator() for both kinds of item.
    void Run();

    mutable std::mutex m_mutex;
    WorkState m_state = WorkState::Scheduled;
    std::condition_variable m_condition;
    std::function<void()> m_function;
};

// One run. Cancel succeeds only before the run starts; the function is released when the item
// finishes or is cancelled, so that what it captured does not outlive the job.
class COMMON_EXPORT Work : public WorkBase {
public:
    explicit Work(std::function<void()> function);
    ~Work() override;

    bool Cancel() override;
    // Waits until the item finished or was cancelled; true when it succeeded.
    bool Wait() override;
    void operator()() override;

private:
    void Succeed() override;
    void Fail() override;
};

// Repeated runs until cancelled or until a run throws.
class COMMON_EXPORT PeriodicWork : public WorkBase {
public:
    explicit PeriodicWork(std::function<void()> function);
    ~PeriodicWork() override;

    bool Cancel() override;
    // Waits until the item was cancelled or failed; always true.
    bool Wait() override;
    void operator()() override;

protected:
    void Succeed() override;
    void Fail() override;

private:
    bool m_cancelRequested = false;
};

class COMMON_EXPORT ScheduledWork {
public:
    ScheduledWork();
    explicit ScheduledWork(std::shared_ptr<WorkBase> work);
    ScheduledWork(ScheduledWork&& other) noexcept;
    ScheduledWork& operator=(ScheduledWork&& other) noexcept;
    ScheduledWork(const ScheduledWork&) = delete;
    ScheduledWork& operator=(const ScheduledWork&) = delete;
    // Only drops the reference: neither cancels nor waits.
    virtual ~ScheduledWork();

    // True when there is no item.
    bool Cancel();
    bool Wait();
    // The item this handle refers to (null for an empty handle); lets an owner wait for it
    // without holding on to the handle.
    std::shared_ptr<WorkBase> Item() const;

protected:
    std::shared_ptr<WorkBase> m_work;
};

namespace Internal {
struct PeriodicTimer;
}

// The handle of periodic work: also controls the timer on the worker's io_context. The timer lives
// in a state owned by its pending callback and is only touched on the worker thread, so that a
// handle destroyed on its owner's thread never races with a callback that is due. The handle
// holds the timer and the io_context only weakly: releasing a handle after its worker is gone
// does nothing.
class COMMON_EXPORT PeriodicScheduledWork : public ScheduledWork {
public:
    PeriodicScheduledWork();
    // The first run comes one interval after construction.
    PeriodicScheduledWork(const std::shared_ptr<boost::asio::io_context>& io, std::shared_ptr<PeriodicWork> work,
                          std::chrono::microseconds interval);
    PeriodicScheduledWork(PeriodicScheduledWork&& other) noexcept;
    PeriodicScheduledWork& operator=(PeriodicScheduledWork&& other) noexcept;
    ~PeriodicScheduledWork() override;

private:
    static void Rearm(const std::shared_ptr<Internal::PeriodicTimer>& timer);
    static void OnTimer(const std::shared_ptr<Internal::PeriodicTimer>& timer, bool aborted);
    void ReleaseTimer() noexcept;

    std::weak_ptr<boost::asio::io_context> m_io;
    std::weak_ptr<Internal::PeriodicTimer> m_timer;
};

// Owns a handle and cancels it - or waits for it when it can no longer be cancelled - when it is
// reassigned or destroyed. Its lock guards only the two slots: nothing blocks while holding it, so
// the running work may reassign, cancel or wait on the very object its owner is waiting in.
class COMMON_EXPORT ScopedScheduledWork {
public:
    ScopedScheduledWork();
    ScopedScheduledWork(std::unique_ptr<ScheduledWork> work);   // NOLINT: converting on purpose
    ScopedScheduledWork(ScopedScheduledWork&& other) noexcept;
    ScopedScheduledWork& operator=(std::unique_ptr<ScheduledWork> work);
    ScopedScheduledWork& operator=(ScopedScheduledWork&& other);
    ScopedScheduledWork(const ScopedScheduledWork&) = delete;
    ScopedScheduledWork& operator=(const ScopedScheduledWork&) = delete;
    // Cancels both handles, waiting for those whose work can no longer be cancelled.
    ~ScopedScheduledWork();

    bool Cancel();
    void Wait();

private:
    std::mutex m_mutex;
    std::unique_ptr<ScheduledWork> m_current;
    std::unique_ptr<ScheduledWork> m_previous;
};

} // namespace Qyr::Oskel::Threading
