// The pool of COM worker threads in the multithreaded apartment.
#include "Keelson/MultiThreadedApartment.h"
#include "Keelson/Logging.h"
#include "Keelson/ScopedLog.h"
#include "Keelson/Testing.h"

#include <handleapi.h>
#include <objbase.h>
#include <process.h>
#include <synchapi.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace MtaDetail {

std::atomic<DWORD> stopTimeoutMs{10000};

struct ThreadRecord {
    HANDLE handle;
    unsigned id;
};

// What the threads share with the pool. Each thread holds it until it has ended, so a thread
// that outlives the stop (or that stops its own pool) never touches freed state.
struct WorkerState {
    WorkerState()
    {
        InitializeCriticalSection(&section);
        InitializeConditionVariable(&condition);
    }
    ~WorkerState()
    {
        DeleteConditionVariable(&condition);
        DeleteCriticalSection(&section);
    }
    WorkerState(const WorkerState&) = delete;
    WorkerState& operator=(const WorkerState&) = delete;

    CRITICAL_SECTION section;
    CONDITION_VARIABLE condition;
    bool running = true;
    std::vector<ThreadRecord> threads;
    std::atomic<std::uint64_t> busy{0};
    std::deque<std::function<void()>> queue;
};

struct StartArgument {
    std::shared_ptr<WorkerState> state;
    unsigned id = 0;   // written under the critical section before the thread reads it
};

// The pool a thread belongs to, and its id there (empty on other threads).
thread_local const WorkerState* currentPool = nullptr;
thread_local unsigned currentThreadId = 0;
// The busy count of the pool whose work runs on this thread, until the work has counted itself
// finished (see MultiThreadedApartment::WorkerFinished).
thread_local std::atomic<std::uint64_t>* currentBusy = nullptr;

// Counts the current work of this thread finished, once.
void ReleaseBusy() noexcept
{
    if (auto* busy = std::exchange(currentBusy, nullptr))
        --*busy;
}

// Yields of an idle worker before it sleeps: back-to-back calls then find it awake.
constexpr int kWorkerSpins = 64;

} // namespace MtaDetail

class MultiThreadedApartmentWorker {
public:
    MultiThreadedApartmentWorker() : m_state(std::make_shared<MtaDetail::WorkerState>()) {}
    ~MultiThreadedApartmentWorker() { StopWorkerThreads(); }

    void Enqueue(std::function<void()> work)
    {
        // Our own reference: the work may end the pool before the wake-up below has returned.
        const std::shared_ptr<MtaDetail::WorkerState> holder = m_state;
        auto& state = *holder;
        EnterCriticalSection(&state.section);
        try {
            if (state.busy.load() + state.queue.size() >= state.threads.size())
                StartWorkerThread();
            state.queue.push_back(std::move(work));
        } catch (...) {
            LeaveCriticalSection(&state.section);
            throw;
        }
        // Woken after leaving the section, so the woken thread does not wait for it again.
        LeaveCriticalSection(&state.section);
        WakeConditionVariable(&state.condition);
    }

private:
    // Inside the critical section. A thread that cannot be started is an error for the caller:
    // the work is not queued, so nobody waits for a thread that does not exist.
    void StartWorkerThread()
    {
        Qyr::Tem::Kelvo::ScopedLog log(L"MultiThreadedApartmentWorker::StartWorkerThread");
        auto* argument = new MtaDetail::StartArgument{m_state, 0};
        unsigned id = 0;
        const uintptr_t handle = _beginthreadex(nullptr, 0, &MultiThreadedApartmentWorker::Worker, argument, 0, &id);
        if (handle == 0) {
            const int error = errno;
            delete argument;
            throw std::runtime_error(std::string("MultiThreadedApartmentWorker::StartWorkerThread: cannot start a worker thread: ") +
                                     std::strerror(error));
        }
        argument->id = id;
        m_state->threads.push_back({reinterpret_cast<HANDLE>(handle), id});
        Qyr::Tem::Kelvo::Logging::Logger::GetInstance()->WriteInfo(
            L"Tem_Kelvo", L"   thread count: " + std::to_wstring(m_state->threads.size()));
    }

    static unsigned Worker(void* raw)
    {
        std::unique_ptr<MtaDetail::StartArgument> argument(static_cast<MtaDetail::StartArgument*>(raw));
        auto& state = *argument->state;
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        {
            Qyr::Tem::Kelvo::ScopedLog log(L"MultiThreadedApartmentWorker::Worker");
            EnterCriticalSection(&state.section);
            MtaDetail::currentPool = &state;
            MtaDetail::currentThreadId = argument->id;
            while (state.running) {
                if (state.queue.empty()) {
                    bool woken = false;
                    for (int spin = 0; spin < MtaDetail::kWorkerSpins && !woken; ++spin) {
                        LeaveCriticalSection(&state.section);
                        std::this_thread::yield();
                        EnterCriticalSection(&state.section);
                        woken = !state.queue.empty() || !state.running;
                    }
                    if (!woken)
                        SleepConditionVariableCS(&state.condition, &state.section, INFINITE);
                    continue;
                }
                ++state.busy;
                std::function<void()> work = std::move(state.queue.front());
                state.queue.pop_front();
                LeaveCriticalSection(&state.section);
                MtaDetail::currentBusy = &state.busy;
                work();
                MtaDetail::ReleaseBusy();
                work = nullptr;
                EnterCriticalSection(&state.section);
            }
            MtaDetail::currentPool = nullptr;
            LeaveCriticalSection(&state.section);
        }
        if (SUCCEEDED(joined))
            CoUninitialize();
        return 0;
    }

    void StopWorkerThreads()
    {
        Qyr::Tem::Kelvo::ScopedLog log(L"MultiThreadedApartmentWorker::StopWorkerThreads");
        auto& state = *m_state;
        EnterCriticalSection(&state.section);
        state.running = false;
        WakeAllConditionVariable(&state.condition);
        std::vector<MtaDetail::ThreadRecord> threads = std::move(state.threads);
        state.threads.clear();
        LeaveCriticalSection(&state.section);
        for (const auto& thread : threads) {
            // The pool's own thread (the last holder was one of its work items) cannot wait for
            // itself; it ends after its item, holding the state until then.
            const bool own = MtaDetail::currentPool == &state && MtaDetail::currentThreadId == thread.id;
            if (!own && WaitForSingleObject(thread.handle, MtaDetail::stopTimeoutMs.load()) != WAIT_OBJECT_0)
                Qyr::Tem::Kelvo::Logging::Write(Qyr::Tem::Kelvo::Logging::Warning, 0x1000,
                                                L"MultiThreadedApartmentWorker::StopWorkerThreads", L"Failed to stop thread");
            CloseHandle(thread.handle);
        }
    }

    std::shared_ptr<MtaDetail::WorkerState> m_state;
};

MultiThreadedApartment::MultiThreadedApartment() : m_worker(std::make_unique<MultiThreadedApartmentWorker>())
{
    Qyr::Tem::Kelvo::ScopedLog log(L"MultiThreadedApartment::MultiThreadedApartment");
}

MultiThreadedApartment::~MultiThreadedApartment()
{
    Qyr::Tem::Kelvo::ScopedLog log(L"MultiThreadedApartment::~MultiThreadedApartment");
    m_worker.reset();
}

std::shared_ptr<MultiThreadedApartment> MultiThreadedApartment::GetInstance()
{
    static std::mutex creation;
    static std::weak_ptr<MultiThreadedApartment> current;
    std::lock_guard lock(creation);
    if (auto apartment = current.lock())
        return apartment;
    std::shared_ptr<MultiThreadedApartment> apartment(new MultiThreadedApartment);
    current = apartment;
    return apartment;
}

void MultiThreadedApartment::Enqueue(std::function<void()> work)
{
    m_worker->Enqueue(std::move(work));
}

void MultiThreadedApartment::RunAndWait(void (*run)(void*), void* context)
{
    // The queued function shares this state, so a worker that is still leaving the work after the
    // caller has its outcome never touches freed memory; it touches the caller's frame (context)
    // only inside run. A thrown exception is taken out under the lock, so it ends on the caller.
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    Enqueue([call, run, context] {
        std::exception_ptr error;
        try {
            run(context);
        } catch (...) {
            error = std::current_exception();
        }
        // The worker counts itself free before the caller can see the result, so a caller that
        // invokes again at once finds it free instead of starting another thread.
        WorkerFinished();
        {
            std::lock_guard lock(call->mutex);
            call->error = std::move(error);
            call->finished = true;
        }
        call->done.notify_one();
    });
    std::unique_lock lock(call->mutex);
    // Most calls are answered within microseconds: a short spin saves the caller a sleep and a
    // wake-up.
    for (int spin = 0; spin < kCallerSpins && !call->finished; ++spin) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    call->done.wait(lock, [&] { return call->finished; });
    if (call->error)
        std::rethrow_exception(std::exchange(call->error, nullptr));
}

void MultiThreadedApartment::WorkerFinished() noexcept
{
    MtaDetail::ReleaseBusy();
}

bool MultiThreadedApartment::IsMtaThread()
{
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MTA;
}

namespace Qyr::Tem::Kelvo::Testing {

void SetApartmentStopTimeout(unsigned milliseconds)
{
    MtaDetail::stopTimeoutMs = milliseconds;
}

} // namespace Qyr::Tem::Kelvo::Testing
