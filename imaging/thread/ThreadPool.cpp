#include "ThreadPool.h"

#include "debugapi.h"
#include "processthreadsapi.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace Qyr::Imaging::Thread {

namespace PoolDetail {

std::atomic<int> g_failWorkerStart{-1};

// Writes one line of a worker failure to the debugger output, as one message.
void SendDebugLine(const std::string& line)
{
    OutputDebugStringA((line + "\n").c_str());
}

// A gate that a fixed number of threads pass together: each arrives and waits until the
// controlling thread opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable condition;
    int arrived = 0;
    int expected = 0;
    bool open = false;

    void Reset(int count)
    {
        std::lock_guard lock(mutex);
        arrived = 0;
        expected = count;
        open = false;
    }
    // Arrive and wait for the gate to open.
    void ArriveAndWait()
    {
        std::unique_lock lock(mutex);
        ++arrived;
        condition.notify_all();
        condition.wait(lock, [this] { return open; });
    }
    void WaitUntilAllArrived()
    {
        std::unique_lock lock(mutex);
        condition.wait(lock, [this] { return arrived == expected; });
    }
    void Close()
    {
        std::lock_guard lock(mutex);
        arrived = 0;
        open = false;
    }
    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        condition.notify_all();
    }
};

} // namespace PoolDetail

// The record of one run started from outside the pool; it lives in the caller's frame.
struct ParallelJob {
    ParallelJob(range<int> items, std::function<void(int, int)> work, ProgressReporter* reporter)
        : step(items.end > items.begin ? 1.0 / (double(items.end) - double(items.begin)) : 0.0),
          first(items.begin), end(items.end), work(std::move(work)),
          cancelled(reporter ? reporter->WasCancelled() : false), next(items.begin),
          reporter(reporter), highestReported(items.begin)
    {
    }

    double step;
    int first;
    int end;
    std::function<void(int, int)> work;
    std::atomic<bool> cancelled;
    std::atomic<std::int64_t> next;   // 64 bits: taking items past an end near INT_MAX cannot wrap
    std::mutex mutex;                 // guards the reporter calls, error and highestReported
    std::exception_ptr error;
    ProgressReporter* reporter;
    int highestReported;

    // Worker `index` takes items until the range is used up or the run stops.
    void Work(int index)
    {
        for (;;) {
            const std::int64_t taken = next.fetch_add(1);
            if (taken >= end)
                return;
            const int item = static_cast<int>(taken);
            try {
                work(item, index);
                if (!reporter)
                    continue;
                if (cancelled)
                    return;
                std::lock_guard lock(mutex);
                if (item > highestReported) {
                    highestReported = item;
                    reporter->SetProgress((double(item) - first + 1) * step);
                    if (reporter->WasCancelled()) {
                        cancelled = true;
                        return;
                    }
                }
            } catch (const std::exception& e) {
                Fail(std::string("MultiThreadedPool::parallel -> catch( std::exception& ) : ") + e.what());
                return;
            } catch (...) {
                Fail("MultiThreadedPool::parallel -> catch( ... )");
                return;
            }
        }
    }

private:
    void Fail(const std::string& line)
    {
        std::lock_guard lock(mutex);   // the item's own lock was released by the unwinding
        PoolDetail::SendDebugLine(line);
        error = std::current_exception();
        cancelled = true;
    }
};

struct MultiThreadedPool::SharedState {
    int priority = THREAD_PRIORITY_NORMAL;
    int threadCount = 0;
    bool stop = false;
    PoolDetail::Gate StartGate;
    PoolDetail::Gate EndGate;
    ParallelJob* job = nullptr;
    std::mutex startupMutex;              // guards workerMap
    std::map<DWORD, int> workerMap;       // operating-system thread id -> worker index
    std::vector<std::thread> workers;
    std::mutex runMutex;                  // serialises runs; guards priority

    void WorkerMain(int index)
    {
        {
            std::lock_guard lock(startupMutex);
            workerMap[GetCurrentThreadId()] = index;
        }
        for (;;) {
            StartGate.ArriveAndWait();
            if (stop)
                return;
            SetThreadPriority(GetCurrentThread(), priority);
            job->Work(index);
            EndGate.ArriveAndWait();
        }
    }

    void StartWorkers()
    {
        stop = false;
        StartGate.Reset(threadCount);
        EndGate.Reset(threadCount);
        job = nullptr;
        {
            std::lock_guard lock(startupMutex);
            workerMap.clear();
        }
        try {
            for (int index = 0; index < threadCount; ++index) {
                int expected = 0;
                if (PoolDetail::g_failWorkerStart.compare_exchange_strong(expected, -1))
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                            "thread start refused");
                if (expected > 0)
                    PoolDetail::g_failWorkerStart.compare_exchange_strong(expected, expected - 1);
                workers.emplace_back([this, index] { WorkerMain(index); });
            }
        } catch (...) {
            // Without this the pool would keep part of its workers and the next run would
            // wait for ever at the gates: stop the started ones so a later run starts afresh.
            StopWorkers();
            throw;
        }
        StartGate.WaitUntilAllArrived();
    }

    void StopWorkers()
    {
        {
            std::lock_guard lock(StartGate.mutex);
            stop = true;
            StartGate.open = true;
            StartGate.condition.notify_all();
        }
        for (std::thread& worker : workers)
            worker.join();
        workers.clear();
        std::lock_guard lock(startupMutex);
        workerMap.clear();
    }

    void Run(ParallelJob& current)
    {
        if (workers.empty())
            StartWorkers();
        job = &current;
        EndGate.Close();
        StartGate.Open();
        EndGate.WaitUntilAllArrived();
        StartGate.Close();
        EndGate.Open();
        StartGate.WaitUntilAllArrived();
    }
};

void SingleThreadedPool::parallel(range<int> items, std::function<void(int, int)> work)
{
    for (int item = items.begin; item < items.end; ++item) {
        work(item, 0);
        if (m_reporter) {
            m_reporter->SetProgress((double(item) - items.begin + 1) / (double(items.end) - items.begin));
            if (m_reporter->WasCancelled())
                return;
        }
    }
}

MultiThreadedPool::MultiThreadedPool(int threadCount, ProgressReporter* reporter)
    : m_reporter(reporter), m_state(std::make_unique<SharedState>())
{
    m_state->threadCount = threadCount > 0 ? threadCount : static_cast<int>(std::thread::hardware_concurrency());
    if (m_state->threadCount <= 0)
        m_state->threadCount = 1;
}

MultiThreadedPool::~MultiThreadedPool()
{
    if (!m_state->workers.empty())
        m_state->StopWorkers();
}

void MultiThreadedPool::SetPriority(int priority)
{
    std::lock_guard lock(m_state->runMutex);
    m_state->priority = priority;
}

int MultiThreadedPool::GetNumberOfThreads()
{
    return m_state->threadCount;
}

int MultiThreadedPool::GetThreadIndex()
{
    // The map changes only while workers start; the lock keeps a caller outside the pool from
    // reading it while another caller's run starts them.
    std::lock_guard lock(m_state->startupMutex);
    const auto found = m_state->workerMap.find(GetCurrentThreadId());
    return found == m_state->workerMap.end() ? -1 : found->second;
}

void MultiThreadedPool::parallel(range<int> items, std::function<void(int, int)> work)
{
    const int callerIndex = GetThreadIndex();
    if (callerIndex >= 0) {
        // Work of this pool that starts a run of its own: run it here, in order.
        for (int item = items.begin; item < items.end; ++item)
            work(item, callerIndex);
        return;
    }
    ParallelJob job(items, std::move(work), m_reporter);
    std::lock_guard lock(m_state->runMutex);
    m_state->Run(job);
    m_state->job = nullptr;
    if (job.error)
        std::rethrow_exception(job.error);
    if (m_reporter && !job.cancelled)
        m_reporter->SetProgress(1.0);
}

namespace Testing {
void FailWorkerStart(int skipped)
{
    PoolDetail::g_failWorkerStart = skipped;
}
} // namespace Testing

} // namespace Qyr::Imaging::Thread
