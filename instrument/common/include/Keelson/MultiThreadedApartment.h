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
    // Runs run(context) on a pool thread and waits until it has returned or thrown; what it threw
    // reaches the caller. The part of Invoke that does not depend on the callable, compiled once.
    void RunAndWait(void (*run)(void*), void* context);

    static constexpr int kCallerSpins = 64;

    std::unique_ptr<MultiThreadedApartmentWorker> m_worker;
};

template <class F>
auto MultiThreadedApartment::Invoke(F&& callable) -> std::invoke_result_t<std::decay_t<F>&>
{
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    if (IsMtaThread())
        return callable();
    // What the caller gets back: the referenced object's address, or the value (nothing for
    // void: RunAndWait's return says the work is done).
    using Stored = std::conditional_t<std::is_void_v<Result>, bool,
        std::conditional_t<std::is_reference_v<Result>, std::remove_reference_t<Result>*, Result>>;
    // The caller waits until the work has returned, so the work may use the caller's frame: the
    // callable is taken over there, and the outcome left there. The worker makes its own copy of
    // the callable and destroys it before the outcome is published, so the callable's captures end
    // on the thread that ran them; the result is read by the caller once RunAndWait has seen the
    // work finish under its lock.
    struct Work {
        F&& callable;
        std::optional<Stored> value;
    };
    Work work{std::forward<F>(callable), std::nullopt};
    RunAndWait(
        [](void* context) {
            Work& w = *static_cast<Work*>(context);
            std::decay_t<F> function(std::forward<F>(w.callable));
            if constexpr (std::is_void_v<Result>) {
                function();
            } else if constexpr (std::is_reference_v<Result>) {
                w.value.emplace(&function());
            } else {
                w.value.emplace(function());
            }
        },
        &work);
    if constexpr (std::is_void_v<Result>)
        return;
    else if constexpr (std::is_reference_v<Result>)
        return static_cast<Result>(**work.value);
    else
        return Result(std::move(*work.value));
}
