#pragma once
// The server's timed transitions (a ramp, a move, a cycle): a target checked before anything
// changes, a generation that a newer transition or a reset ends, the waiting on the server's clock
// and the thread each transition runs on.

#include "ServerCore.h"

#include <QyrClock/Clock.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>

namespace Qyr::InstrumentServer::Detail {

// Refuses a target that is not a number or lies outside [minimum, maximum] with the server's
// error (E_INVALIDARG); S_OK otherwise. `what` names the target in the error text.
inline HRESULT CheckTarget(double value, const std::wstring& what, double minimum = -std::numeric_limits<double>::infinity(),
                           double maximum = std::numeric_limits<double>::infinity(), const wchar_t* source = L"InstrumentServer")
{
    if (!std::isfinite(value)) {
        SetServerError(what + L" must be a finite number.", source);
        return E_INVALIDARG;
    }
    if (value < minimum || value > maximum) {
        SetServerError(what + L" is outside its limits.", source);
        return E_INVALIDARG;
    }
    return S_OK;
}

// Refuses, as CheckTarget does, a list of numbers (a vector's, a matrix's) of which one is not a
// number.
template <typename Numbers>
HRESULT CheckTargets(const Numbers& values, const std::wstring& what, const wchar_t* source = L"InstrumentServer")
{
    for (const double value : values)
        if (const HRESULT hr = CheckTarget(value, what, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), source);
            FAILED(hr))
            return hr;
    return S_OK;
}

// Seconds of the server's clock as its duration; a negative or non-finite time is no time.
inline Clock::Duration ClockSeconds(double seconds)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::isfinite(seconds) && seconds > 0 ? seconds : 0));
}

// One kind of timed transition: at most one of it is current. Begin starts a new one (every earlier
// one ends at its next step), Cancel ends the current one; Current tells a running transition
// whether it is still the current one. A caller that must check and write under a lock of its own
// (the server's) calls Current under that lock, and Begin and Cancel under it too.
class TimedTransition {
public:
    std::uint64_t Begin() { return ++m_generation; }
    void Cancel() { ++m_generation; }
    bool Current(std::uint64_t generation) const { return m_generation.load() == generation; }
    // The current transition's generation (the last Begin or Cancel), for a waiter that waits for it.
    std::uint64_t Generation() const { return m_generation.load(); }

    // Runs the transition `generation` on a thread of its own: it waits `wait()` on the server's
    // clock, then, while the transition is current, runs `step(generation)`, and repeats until the
    // step returns true (arrived) or a newer transition or a cancel ends it.
    template <typename Wait, typename Step>
    void Run(std::uint64_t generation, Wait wait, Step step)
    {
        std::thread([this, generation, wait = std::move(wait), step = std::move(step)]() mutable {
            for (;;) {
                Clock::SleepFor(wait());
                if (!Current(generation) || step(generation))
                    return;
            }
        }).detach();
    }
    // Runs `finish(generation)` once after `delay` of the server's clock, unless a newer
    // transition or a cancel came first.
    template <typename Finish>
    void After(std::uint64_t generation, Clock::Duration delay, Finish finish)
    {
        Run(generation, [delay] { return delay; }, [finish = std::move(finish)](std::uint64_t g) mutable {
            finish(g);
            return true;
        });
    }

private:
    std::atomic<std::uint64_t> m_generation{0};
};

} // namespace Qyr::InstrumentServer::Detail
