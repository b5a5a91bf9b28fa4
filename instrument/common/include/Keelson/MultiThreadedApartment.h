#pragma once
// The process's pool of COM worker threads in the multithreaded apartment (MTA). Invoke runs a
// callable there and waits: inline when the calling thread already is in the MTA, otherwise on a
// pool thread while the caller blocks. The pool grows by one thread whenever every thread is busy
// and lives while any holder of GetInstance's pointer keeps it.

#include "Keelson/KeelsonExport.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // What the caller gets back: nothing, the referenced object's address, or the value.
    using Stored = std::conditional_t<std::is_void_v<Result>, bool,
        std::conditional_t<std::is_reference_v<Result>, std::remove_reference_t<Result>*, Result>>;
    // The queued function shares this state, so a worker that is still leaving the work after the
    // caller has its result never touches freed memory. The worker destroys the callable before it
    // publishes the outcome, and the caller takes the outcome out under the lock: the callable's
    // captures, the result and a thrown exception all end on a thread that owns them at the time.
    struct Call {
        explicit Call(F&& f) : function(std::in_place, std::forward<F>(f)) {}
        std::optional<std::decay_t<F>> function;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>(std::forward<F>(callable));
    Enqueue([call] {
        std::optional<Stored> value;
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<Result>) {
                (*call->function)();
                value.emplace(true);
            } else if constexpr (std::is_reference_v<Result>) {
                value.emplace(&(*call->function)());
            } else {
                value.emplace((*call->function)());
            }
        } catch (...) {
            error = std::current_exception();
        }
        call->function.reset();
        // The worker counts itself free before the caller can see the result, so a caller that
        // invokes again at once finds it free instead of starting another thread.
        WorkerFinished();
        {
            std::lock_guard lock(call->mutex);
            call->value = std::move(value);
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
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_reference_v<Result>)
        return static_cast<Result>(**call->value);
    else {
        Result result = std::move(*call->value);
        call->value.reset();
        return result;
    }
}
