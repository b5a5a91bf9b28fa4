#pragma once
// BackgroundWorker: one named thread running one boost.asio io_context for as long as the worker
// lives. Work reaches it fire-and-forget (Post), run-and-block (Call), as a cancellable handle
// (Schedule) or periodically (Every). Owners destroy a worker from another thread than its own.

#include "CommonExport.h"
#include "Threading/ScheduledWork.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace Qyr::Oskel::Exception {
class Warning;
}

namespace Qyr::Oskel::Polling {
class Poller;
}

namespace Qyr::Oskel::Threading {

// COM apartment the worker thread enters; every non-zero value other than 1 means multithreaded.
enum ComInitializationType : std::int32_t { NONE = 0, APARTMENT_THREADED = 1, MULTI_THREADED = 2 };

class COMMON_EXPORT BackgroundWorkerException : public std::runtime_error {
public:
    explicit BackgroundWorkerException(const std::string& message);
    ~BackgroundWorkerException() override;
};

namespace Internal {
struct WorkerIo;
}

class COMMON_EXPORT BackgroundWorker {
public:
    using WarningHandler = std::function<void(const Exception::Warning&)>;

    static const std::string DEFAULT_THREAD_NAME;
    static const WarningHandler NO_WARNING_HANDLER;
    static const ComInitializationType NO_COM_INITIALIZATION;

    // Starts the thread. A COM initialisation that fails on the new thread is reported here: the
    // constructor throws the failure (HResultException) after the thread has ended.
    explicit BackgroundWorker(const std::string& threadName = DEFAULT_THREAD_NAME,
                              const WarningHandler& warningHandler = NO_WARNING_HANDLER,
                              ComInitializationType comInitializationType = NO_COM_INITIALIZATION);
    // Stops the loop (the running function completes, queued ones are dropped) and joins. When
    // the last owner lets go inside work running on the worker's own thread, the thread cannot be
    // joined: it is detached, finishes the running function and frees the loop itself.
    virtual ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues a copy of the work behind everything posted before; never runs it inline.
    void Post(const std::function<void()>& work);
    // Runs the work on the worker and returns when it has run; rethrows its std::exception.
    void Call(const std::function<void()>& work);

    template <typename R>
    R Call(const std::function<R()>& work)
    {
        // The promise stays on this stack: InternalCall returns only after the wrapper has run,
        // or without it ever running (then the loop stopped and the wrapper is dropped).
        std::promise<R> promise;
        std::future<R> future = promise.get_future();
        auto wrapper = [&promise, &work] {
            try {
                promise.set_value(work());
            } catch (const std::exception&) {
                promise.set_exception(std::current_exception());
            }
        };
        if (HasThread())
            CheckBackgroundWorkerThread();
        InternalCall(wrapper);
        return future.get();
    }

    // Queues the work as a Work item and returns its handle; no delay. A Warning thrown by the
    // work goes to the warning handler (the item is Failed); any other exception marks the item
    // Failed and then leaves the worker's loop: with the process-wide handling enabled the
    // diagnostics' handler reports it and the worker stops, otherwise the process terminates.
    // Code that wants to survive an error catches it inside the work.
    std::unique_ptr<ScheduledWork> Schedule(std::function<void()> work);
    // Runs the work every interval (first run one interval from now) until the handle cancels it.
    // Exceptions as with Schedule: a Warning goes to the handler and the runs go on; any other
    // ends the runs (Failed) and leaves the worker's loop.
    virtual ScopedScheduledWork Every(const std::chrono::seconds& interval, std::function<void()> work);
    // Returns when every function posted before the call has run.
    virtual void Wait();

    bool IsRunning() const;
    bool IsOnBackgroundThread() const;
    std::thread::id GetThreadId() const;

protected:
    BackgroundWorker(bool spawnThread, const std::string& threadName, const WarningHandler& warningHandler,
                     ComInitializationType comInitializationType);

    virtual void InternalPost(const std::function<void()>& work);
    virtual void InternalCall(const std::function<void()>& work);
    virtual void ExecuteWork();

    ScopedScheduledWork InternalEvery(const std::chrono::microseconds& interval, std::function<void()> work);
    void RunIOContext();
    void StopIOContext();

    const WarningHandler& GetWarningHandler() const { return m_warningHandler; }
    bool HasThread() const;

private:
    friend class Polling::Poller;

    void CheckBackgroundWorkerThread() const;
    void SpawnBackgroundThread();
    void StopAll();
    void SetThreadNameInVS(const std::string& name);
    void ThreadEntry();
    static void RunLoop(const std::shared_ptr<Internal::WorkerIo>& io);
    std::function<void()> WithWarningHandler(const std::function<void()>& work) const;

    WarningHandler m_warningHandler;
    // Shared with the worker thread, which keeps it until its loop has ended: a worker destroyed
    // by work running on its own thread leaves the loop's state to the thread, which frees it.
    std::shared_ptr<Internal::WorkerIo> m_io;
    std::thread::id m_threadId;
    std::unique_ptr<std::thread> m_thread;
    mutable std::mutex m_mutex;
    ComInitializationType m_comInitializationType;
};

} // namespace Qyr::Oskel::Threading
