#pragma once
// The process's pool of COM worker threads in the multithreaded apartment (MTA). Invoke runs a
// callable there and waits: inline when the calling thread already is in the MTA, otherwise on a
// pool thread while the caller blocks. The pool grows by one thread whenever every thread is busy
// and lives while any holder of GetInstance's pointer keeps it.

#include "Keelson/KeelsonExport.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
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
    void Enqueue(std::function<void()> work);
    static bool IsMtaThread();
    // Called by queued work on a pool thread once its result is known, before the caller sees it.
    static void WorkerFinished() noexcept;

    static constexpr int kCallerSpins = 64;

    std::unique_ptr<MultiThreadedApartmentWorker> m_worker;
};

template <class F>
auto MultiThreadedApartment::Invoke(F&& callable) -> std::invoke_result_t<std::decay_t<F>&>
{
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (IsMtaThread())
        return callable();
    // The queued function shares this state, so a worker that is still leaving the work after the
    // caller has its result never touches freed memory.
    struct Call {
        explicit Call(F&& f) : function(std::forward<F>(f)) {}
        std::decay_t<F> function;
        std::promise<Result> promise;
    };
    auto call = std::make_shared<Call>(std::forward<F>(callable));
    auto future = call->promise.get_future();
    Enqueue([call] {
        // The worker counts itself free before the caller can see the result, so a caller that
        // invokes again at once finds it free instead of starting another thread.
        try {
            if constexpr (std::is_void_v<Result>) {
                call->function();
                WorkerFinished();
                call->promise.set_value();
            } else if constexpr (std::is_reference_v<Result>) {
                Result result = call->function();
                WorkerFinished();
                call->promise.set_value(result);
            } else {
                Result result = call->function();
                WorkerFinished();
                call->promise.set_value(std::move(result));
            }
        } catch (...) {
            WorkerFinished();
            call->promise.set_exception(std::current_exception());
        }
    });
    // Most calls are answered within microseconds: a short spin saves the caller a sleep and a
    // wake-up.
    for (int spin = 0; spin < kCallerSpins && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++spin)
        std::this_thread::yield();
    return future.get();
}
