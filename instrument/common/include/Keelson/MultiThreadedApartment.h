#pragma once
// The process's pool of COM worker threads in the multithreaded apartment (MTA). Invoke runs a
// callable there and waits: inline when the calling thread already is in the MTA, otherwise on a
// pool thread while the caller blocks. The pool grows by one thread whenever every thread is busy
// and lives while any holder of GetInstance's pointer keeps it.

#include "Keelson/KeelsonExport.h"

#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

class MultiThreadedApartmentWorker;

class KEELSON_EXPORT MultiThreadedApartment {
public:
    ~MultiThreadedApartment();
    MultiThreadedApartment(const MultiThreadedApartment&) = delete;
    MultiThreadedApartment& operator=(const MultiThreadedApartment&) = delete;

    static std::shared_ptr<MultiThreadedApartment> GetInstance();

    // Runs `callable` in the MTA and returns its result; its exception reaches the caller.
    // Throws std::runtime_error when a needed worker thread cannot be started.
    template <class F>
    auto Invoke(F&& callable) -> std::invoke_result_t<std::decay_t<F>&>;

private:
    MultiThreadedApartment();
    void Enqueue(const std::function<void()>& work);
    static bool IsMtaThread();

    std::unique_ptr<MultiThreadedApartmentWorker> m_worker;
};

template <class F>
auto MultiThreadedApartment::Invoke(F&& callable) -> std::invoke_result_t<std::decay_t<F>&>
{
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (IsMtaThread())
        return callable();
    // The queued function shares the task, so a worker that is still leaving the task after the
    // caller has its result never touches freed memory.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::decay_t<F>(callable));
    auto future = task->get_future();
    {
        std::function<void()> work = [task] { (*task)(); };
        Enqueue(work);
    }
    return future.get();
}
