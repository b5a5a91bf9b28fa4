#include "Threading/BackgroundWorker.h"

#include "Diagnostics/Exception.h"
#include "Diagnostics/Handler.h"
#include "Threading/ThreadWaits.h"

#include <ComErrors/ComHelpers.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <processthreadsapi.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Threading {

using Qyr::ComInitializer;

namespace {
const char* const kNotRunning = "Background Worker is not running";
const char* const kWillDeadlock = "Call from BackgroundWorker thread will deadlock";
const char* const kNoThreadForPeriodic = "Cannot schedule periodic tasks without a thread";
} // namespace

namespace Internal {

// The io_context with its work guard, and the items scheduled on it that have not finished yet.
// When the loop ends the items still waiting are cancelled: nothing would ever run them, and a
// Wait on them must not hang.
struct WorkerIo {
    boost::asio::io_context context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};

    bool hasThread = false;

    // Mirrors the io_context's stopped state for the hot paths: io_context::stopped() takes the
    // scheduler's lock, which Post would otherwise contend with the worker thread for. Only this
    // worker stops its io_context, always through Stop().
    std::atomic<bool> stopped{false};
    void Stop()
    {
        stopped.store(true, std::memory_order_release);
        context.stop();
    }
    bool Stopped() const { return stopped.load(std::memory_order_acquire); }

    std::promise<void> started;   // set by the thread once it is ready for the loop

    // Callers inside InternalCall. The destructor waits for them to leave: they notice the
    // stopped loop within one 100-microsecond slice and must not outlive the worker.
    std::atomic<int> callers{0};

    // Posted and called functions wait here in the order they came, and reach the loop in runs:
    // one handler on the io_context takes the functions queued when it starts (a function costs a
    // copy into the queue, not a handler of its own with its allocation and, when the loop is
    // idle, its wake). Functions queued meanwhile wait for the next run, behind the handlers the
    // io_context was given in between (timers). A function runs only while the loop
    // is not stopped; the ones a stop or an escaping exception leaves behind stay queued, as
    // handlers left in the io_context do.
    std::mutex queueMutex;
    std::vector<std::function<void()>> queued;   // under queueMutex
    bool runPosted = false;                      // a run handler is on its way (under queueMutex)
    std::vector<std::function<void()>> running;  // the current run's functions (worker thread)

    // A queue keeps at most this many entries' room between runs; a larger burst's is given back.
    static constexpr std::size_t KeptRoom = 16384;

    // The queue's lock is held for a few instructions: it is taken by spinning a little before
    // sleeping, as a sleep on it and the wake that ends it cost far more than the wait.
    std::unique_lock<std::mutex> LockQueue()
    {
        for (int attempt = 0; attempt < 128; ++attempt) {
            if (queueMutex.try_lock())
                return std::unique_lock<std::mutex>(queueMutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        return std::unique_lock<std::mutex>(queueMutex);
    }

    void Enqueue(const std::function<void()>& work)
    {
        std::size_t at = 0;
        {
            const auto lock = LockQueue();
            queued.push_back(work);
            if (runPosted)
                return;   // the run on its way takes it
            runPosted = true;
            at = queued.size() - 1;
        }
        // Posted without the lock: the post wakes the worker, which then takes the lock. Until
        // it is posted no run takes from the queue; work queued meanwhile waits for it.
        try {
            boost::asio::post(context, [this] { Run(); });
        } catch (...) {
            const auto lock = LockQueue();
            queued.erase(queued.begin() + std::ptrdiff_t(at));
            runPosted = false;   // the next function queued posts the run
            throw;
        }
    }

    // On the worker thread, as one handler: the functions queued when it starts.
    void Run()
    {
        {
            const auto lock = LockQueue();
            running.swap(queued);
        }
        std::size_t next = 0;
        try {
            while (next < running.size() && !Stopped()) {
                const std::function<void()> work = std::move(running[next++]);
                work();
            }
        } catch (...) {
            if (EndRun(next))
                PostRun();
            throw;
        }
        if (EndRun(next))
            PostRun();
    }

    // The functions of the run from `next` on go back to the front of the queue. Returns whether
    // functions are queued: this run then posts the next one.
    bool EndRun(std::size_t next) noexcept
    {
        std::vector<std::function<void()>> released;
        const auto lock = LockQueue();
        if (next < running.size()) {
            running.erase(running.begin(), running.begin() + std::ptrdiff_t(next));
            running.insert(running.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
            queued.swap(running);
        }
        running.clear();
        if (running.capacity() > KeptRoom)
            released.swap(running);
        runPosted = !queued.empty();
        return runPosted;
    }

    void PostRun() noexcept
    {
        try {
            boost::asio::post(context, [this] { Run(); });
        } catch (...) {
            const auto lock = LockQueue();
            runPosted = false;   // memory exhausted: the next function queued posts the run
        }
    }

    std::mutex pendingMutex;
    std::vector<std::weak_ptr<WorkBase>> pending;
    std::size_t pruneAt = 64;
    bool closed = false;

    // Returns false when the loop has ended already.
    bool Register(const std::shared_ptr<WorkBase>& item)
    {
        std::lock_guard lock(pendingMutex);
        if (closed)
            return false;
        if (pending.size() >= pruneAt) {
            std::erase_if(pending, [](const std::weak_ptr<WorkBase>& w) {
                auto item = w.lock();
                return !item || item->GetState() >= WorkState::Succeeded;
            });
            pruneAt = std::max<std::size_t>(64, pending.size() * 2);
        }
        pending.push_back(item);
        return true;
    }

    void CancelPending()
    {
        std::vector<std::weak_ptr<WorkBase>> items;
        {
            std::lock_guard lock(pendingMutex);
            closed = true;
            items.swap(pending);
        }
        for (const auto& w : items) {
            if (auto item = w.lock())
                item->Cancel();
        }
    }
};

} // namespace Internal

namespace {

// State shared between a caller blocked in Call and the function posted for it. The caller only
// leaves early after it has claimed the call back from the queue (Queued -> Abandoned); once the
// worker has claimed it (Queued -> Running) the caller waits for Done, so the posted function
// never touches a caller that has left.
struct CallState {
    enum : int { Queued, Running, Done, Abandoned };
    std::atomic<int> phase{Queued};
    std::mutex mutex;
    std::condition_variable done;
    std::exception_ptr error;
    const std::function<void()>* work = nullptr;

    void Finish(std::exception_ptr failure)
    {
        error = std::move(failure);
        {
            std::lock_guard lock(mutex);
            phase.store(Done, std::memory_order_release);
        }
        done.notify_one();
    }
};

} // namespace

BackgroundWorkerException::BackgroundWorkerException(const std::string& message) : std::runtime_error(message) {}
BackgroundWorkerException::~BackgroundWorkerException() = default;

const std::string BackgroundWorker::DEFAULT_THREAD_NAME = "BackgroundWorker";
const BackgroundWorker::WarningHandler BackgroundWorker::NO_WARNING_HANDLER;
const ComInitializationType BackgroundWorker::NO_COM_INITIALIZATION = NONE;

BackgroundWorker::BackgroundWorker(const std::string& threadName, const WarningHandler& warningHandler,
                                   ComInitializationType comInitializationType)
    : BackgroundWorker(true, threadName, warningHandler, comInitializationType)
{
}

BackgroundWorker::BackgroundWorker(bool spawnThread, const std::string& threadName,
                                   const WarningHandler& warningHandler,
                                   ComInitializationType comInitializationType)
    : m_warningHandler(warningHandler),
      m_io(std::make_shared<Internal::WorkerIo>()),
      m_comInitializationType(comInitializationType)
{
    if (!spawnThread) {
        m_threadId = std::this_thread::get_id();
        return;
    }
    m_io->hasThread = true;
    std::future<void> startResult = m_io->started.get_future();
    SpawnBackgroundThread();
    SetThreadNameInVS(threadName);
    {
        std::lock_guard lock(m_mutex);
        m_threadId = m_thread->get_id();
    }
    try {
        startResult.get();
    } catch (...) {
        // The thread could not set itself up and has ended; report that to the caller.
        StopAll();
        throw;
    }
}

BackgroundWorker::~BackgroundWorker()
{
    StopAll();
    // Released by work on its own thread, a caller may be waiting for that very work: it holds
    // its own reference to the loop's state and leaves when the work returns.
    if (IsOnBackgroundThread())
        return;
    while (m_io->callers.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void BackgroundWorker::SpawnBackgroundThread()
{
    std::lock_guard lock(m_mutex);
    m_thread = std::make_unique<std::thread>([this] { ThreadEntry(); });
}

void BackgroundWorker::RunLoop(const std::shared_ptr<Internal::WorkerIo>& io)
{
    Exception::Handler::Initialize();
    Exception::Handler::Execute([&io] {
        boost::system::error_code error;
        io->context.run(error);
        if (error)
            throw boost::system::system_error(error);
    });
    io->Stop();
    io->CancelPending();
}

void BackgroundWorker::ThreadEntry()
{
    // The set-up of the thread (its COM apartment) is reported to the constructor, which waits
    // for it, before the loop starts: a failing CoInitializeEx reaches the constructor's caller
    // instead of ending the process.
    // Nothing of this object is touched once the loop runs: work on this thread may destroy the
    // worker, and then the thread's own reference keeps the loop's state until it is done.
    const std::shared_ptr<Internal::WorkerIo> io = m_io;
    std::unique_ptr<ComInitializer> apartment;
    try {
        const ComInitializationType type = m_comInitializationType;
        if (type != NONE)
            apartment = std::make_unique<ComInitializer>(type == APARTMENT_THREADED ? COINIT_APARTMENTTHREADED
                                                                                    : COINIT_MULTITHREADED);
    } catch (...) {
        io->started.set_exception(std::current_exception());
        return;
    }
    io->started.set_value();
    RunLoop(io);
    apartment.reset();   // CoUninitialize after the loop, on this thread
}

void BackgroundWorker::ExecuteWork()
{
    RunLoop(m_io);
}

void BackgroundWorker::SetThreadNameInVS(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (!m_thread)
        return;
    std::wstring wide(name.begin(), name.end());   // thread names are ASCII
    SetThreadDescription(reinterpret_cast<HANDLE>(m_thread->native_handle()), wide.c_str());
}

bool BackgroundWorker::HasThread() const
{
    return m_io->hasThread;
}

std::function<void()> BackgroundWorker::WithWarningHandler(const std::function<void()>& work) const
{
    if (!m_warningHandler)
        return work;
    return [handler = m_warningHandler, work] {
        try {
            work();
        } catch (const Exception::Warning& warning) {
            handler(warning);
        }
    };
}

void BackgroundWorker::Post(const std::function<void()>& work)
{
    if (!m_warningHandler)
        InternalPost(work);
    else
        InternalPost(WithWarningHandler(work));
}

void BackgroundWorker::Call(const std::function<void()>& work)
{
    InternalCall(work);
}

void BackgroundWorker::InternalPost(const std::function<void()>& work)
{
    if (!HasThread()) {
        work();
        return;
    }
    // The posted work may release this worker and end its loop before post() has finished
    // waking the thread; our own reference keeps the io_context alive until post() returns.
    const std::shared_ptr<Internal::WorkerIo> io = m_io;
    if (io->Stopped())
        throw BackgroundWorkerException(kNotRunning);
    io->Enqueue(work);
}

void BackgroundWorker::InternalCall(const std::function<void()>& work)
{
    if (!HasThread()) {
        Wait();
        work();
        return;
    }
    CheckBackgroundWorkerThread();
    // Only the loop's shared state is used from here on: the work may release this worker.
    const std::shared_ptr<Internal::WorkerIo> io = m_io;
    const std::thread::id workerThread = m_threadId;

    struct Inside {
        std::atomic<int>& count;
        explicit Inside(std::atomic<int>& c) : count(c) { ++count; }
        ~Inside() { --count; }
    } inside(io->callers);

    auto state = std::make_shared<CallState>();
    state->work = &work;
    io->Enqueue([state] {
        int expected = CallState::Queued;
        if (!state->phase.compare_exchange_strong(expected, CallState::Running))
            return;   // the caller has left; the work is not ours to touch
        // The outcome is handed over only after the catch has ended: the exception in flight is
        // released on this thread first, so the caller owns the last reference to it.
        std::exception_ptr failure;
        try {
            (*state->work)();
        } catch (const std::exception&) {
            failure = std::current_exception();
        } catch (...) {
            // Not a std::exception: it belongs to the loop, but the caller must not wait forever.
            state->Finish(std::current_exception());
            throw;
        }
        state->Finish(std::move(failure));
    });

    // A short spin first: most calls are answered within microseconds, sooner than a sleeping
    // caller could be woken.
    for (int spin = 0; spin < 64 && state->phase.load(std::memory_order_acquire) != CallState::Done; ++spin)
        std::this_thread::yield();
    {
        const Internal::ScopedThreadWait waiting(workerThread);
        std::unique_lock lock(state->mutex);
        while (state->phase.load(std::memory_order_acquire) != CallState::Done) {
            if (state->done.wait_for(lock, std::chrono::microseconds(100)) != std::cv_status::timeout)
                continue;
            if (!io->Stopped())
                continue;
            int expected = CallState::Queued;
            if (state->phase.compare_exchange_strong(expected, CallState::Abandoned))
                throw BackgroundWorkerException(kNotRunning);
            // Already running on the worker: it completes even though the loop stops; wait for it.
        }
    }
    // Taken out of the shared state: the exception then ends on this thread, not with the
    // worker's last reference to the state.
    if (std::exception_ptr error = std::exchange(state->error, nullptr))
        std::rethrow_exception(error);
}

void BackgroundWorker::Wait()
{
    if (HasThread() && m_io->Stopped())
        return;
    try {
        InternalCall([] {});
    } catch (const BackgroundWorkerException&) {
        // The loop ended while the empty call waited in the queue (work before it left the loop
        // with an exception): nothing posted before the call will run any more, so the wait is
        // over. A call from the worker's own thread still reports the deadlock.
        if (!HasThread() || !m_io->Stopped())
            throw;
    }
}

std::unique_ptr<ScheduledWork> BackgroundWorker::Schedule(std::function<void()> work)
{
    auto item = std::make_shared<Work>(std::move(work));
    auto handle = std::make_unique<ScheduledWork>(item);
    if (HasThread() && !m_io->Register(item))
        throw BackgroundWorkerException(kNotRunning);

    // The queued function keeps the item alive until it has run or is discarded; discarded
    // without running (its worker stopped or was destroyed), it cancels the item so that a Wait
    // on the handle returns.
    struct Queued {
        std::shared_ptr<Work> item;
        ~Queued()
        {
            if (item)
                item->Cancel();
        }
    };
    auto queued = std::make_shared<Queued>();
    queued->item = item;
    Post([queued] {
        std::shared_ptr<Work> item = std::move(queued->item);
        (*item)();
    });
    return handle;
}

ScopedScheduledWork BackgroundWorker::Every(const std::chrono::seconds& interval, std::function<void()> work)
{
    const auto micro = static_cast<std::int64_t>(static_cast<double>(interval.count()) * 1000.0 * 1000.0);
    return InternalEvery(std::chrono::microseconds(micro), std::move(work));
}

ScopedScheduledWork BackgroundWorker::InternalEvery(const std::chrono::microseconds& interval,
                                                    std::function<void()> work)
{
    if (!HasThread())
        throw BackgroundWorkerException(kNoThreadForPeriodic);
    if (m_warningHandler)
        work = WithWarningHandler(work);
    auto item = std::shared_ptr<PeriodicWork>(new PeriodicWork(std::move(work)));
    if (!m_io->Register(item))
        throw BackgroundWorkerException(kNotRunning);
    return ScopedScheduledWork(std::make_unique<PeriodicScheduledWork>(
        std::shared_ptr<boost::asio::io_context>(m_io, &m_io->context), item, interval));
}

void BackgroundWorker::RunIOContext()
{
    boost::system::error_code error;
    m_io->context.run(error);
    if (error)
        throw boost::system::system_error(error);
}

void BackgroundWorker::StopIOContext()
{
    if (m_io->guard.owns_work())
        m_io->guard.reset();
    m_io->Stop();
}

void BackgroundWorker::CheckBackgroundWorkerThread() const
{
    std::lock_guard lock(m_mutex);
    if (m_threadId == std::this_thread::get_id())
        throw BackgroundWorkerException(kWillDeadlock);
}

bool BackgroundWorker::IsOnBackgroundThread() const
{
    std::lock_guard lock(m_mutex);
    return m_threadId == std::this_thread::get_id();
}

std::thread::id BackgroundWorker::GetThreadId() const
{
    return m_threadId;
}

bool BackgroundWorker::IsRunning() const
{
    return !HasThread() || !m_io->Stopped();
}

void BackgroundWorker::StopAll()
{
    std::unique_ptr<std::thread> thread;
    {
        std::lock_guard lock(m_mutex);
        if (m_io->guard.owns_work())
            m_io->guard.reset();
        m_io->Stop();
        thread = std::move(m_thread);
    }
    // Joined without the lock: work still running may ask IsOnBackgroundThread, which needs it.
    if (thread) {
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach();   // destroyed on its own thread: it finishes and frees the loop itself
        } else {
            const Internal::ScopedThreadWait waiting(thread->get_id());
            thread->join();
        }
    }
}

} // namespace Qyr::Oskel::Threading
