// The injectable clock (see Clock.h).
#include "QyrClock/Clock.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <thread>

namespace Qyr::Clock {

namespace ClockDetail {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    Mode mode = Mode::Real;
    SteadyTime steady{};
    Duration systemOffset{};   // simulated system time = steady time + offset
    std::multiset<SteadyTime> pending;
};

State& TheState()
{
    static State* state = new State;   // never destroyed: sleepers may outlive static destruction
    return *state;
}

bool IsSimulated(Mode mode) { return mode != Mode::Real; }

// With the lock held: in automatic mode, move time to `deadline` when it is the earliest pending.
void AdvanceIfEarliest(State& s, SteadyTime deadline)
{
    if (s.mode == Mode::SimulatedAutomatic && !s.pending.empty() && *s.pending.begin() == deadline && s.steady < deadline) {
        s.steady = deadline;
        s.changed.notify_all();
    }
}

} // namespace ClockDetail

using ClockDetail::TheState;

SteadyTime SteadyNow()
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    return ClockDetail::IsSimulated(s.mode) ? s.steady : std::chrono::steady_clock::now();
}

SystemTime SystemNow()
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!ClockDetail::IsSimulated(s.mode))
        return std::chrono::system_clock::now();
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(s.steady.time_since_epoch() + s.systemOffset));
}

void SleepFor(Duration duration)
{
    auto& s = TheState();
    std::unique_lock lock(s.mutex);
    if (!ClockDetail::IsSimulated(s.mode)) {
        lock.unlock();
        if (duration > Duration::zero())
            std::this_thread::sleep_for(duration);
        return;
    }
    if (duration <= Duration::zero())
        return;
    const SteadyTime deadline = s.steady + duration;
    const auto entry = s.pending.insert(deadline);
    while (ClockDetail::IsSimulated(s.mode) && s.steady < deadline) {
        ClockDetail::AdvanceIfEarliest(s, deadline);
        if (s.steady >= deadline)
            break;
        s.changed.wait(lock);
    }
    s.pending.erase(entry);
    s.changed.notify_all();   // the next earliest sleeper may move time now
}

namespace ClockDetail {

// One deadline wait for both condition-variable kinds.
template <class Condition, class Lock>
bool WaitUntilImpl(Condition& condition, Lock& lock, SteadyTime deadline, const std::function<bool()>& ready)
{
    auto& s = TheState();
    bool simulated = false;
    {
        std::lock_guard guard(s.mutex);
        simulated = IsSimulated(s.mode);
    }
    if (!simulated)   // real time: the condition variable's own deadline (a steady clock)
        return condition.wait_until(lock, deadline, ready);
    std::multiset<SteadyTime>::iterator entry;
    {
        std::lock_guard guard(s.mutex);
        entry = s.pending.insert(deadline);
    }
    bool result = false;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        bool expired = false;
        {
            std::lock_guard guard(s.mutex);
            // Another waiter that is ready must not be overtaken: only an unready wait with
            // the earliest deadline moves time.
            AdvanceIfEarliest(s, deadline);
            expired = !IsSimulated(s.mode) ? std::chrono::steady_clock::now() >= deadline : s.steady >= deadline;
        }
        if (expired) {
            result = ready();
            break;
        }
        condition.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard guard(s.mutex);
    s.pending.erase(entry);
    s.changed.notify_all();
    return result;
}

} // namespace ClockDetail

bool WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, SteadyTime deadline,
               const std::function<bool()>& ready)
{
    return ClockDetail::WaitUntilImpl(condition, lock, deadline, ready);
}

bool WaitUntil(std::condition_variable_any& condition, std::unique_lock<std::recursive_mutex>& lock,
               SteadyTime deadline, const std::function<bool()>& ready)
{
    return ClockDetail::WaitUntilImpl(condition, lock, deadline, ready);
}

void SetMode(Mode mode)
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    if (ClockDetail::IsSimulated(mode) && !ClockDetail::IsSimulated(s.mode)) {
        s.steady = std::chrono::steady_clock::now();
        s.systemOffset = std::chrono::system_clock::now().time_since_epoch() - s.steady.time_since_epoch();
    }
    s.mode = mode;
    s.changed.notify_all();
}

Mode GetMode()
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    return s.mode;
}

void Advance(Duration duration)
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!ClockDetail::IsSimulated(s.mode) || duration <= Duration::zero())
        return;
    s.steady += duration;
    s.changed.notify_all();
}

void SetSystemTime(SystemTime time)
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!ClockDetail::IsSimulated(s.mode))
        return;
    s.systemOffset = time.time_since_epoch() - s.steady.time_since_epoch();
}

int PendingCount()
{
    auto& s = TheState();
    std::lock_guard lock(s.mutex);
    if (!ClockDetail::IsSimulated(s.mode))
        return static_cast<int>(s.pending.size());
    // Only the deadlines time has not reached: a sleeper that time has reached is on its way out,
    // however long its thread takes to be scheduled, and moving time does nothing more to it.
    return static_cast<int>(std::distance(s.pending.upper_bound(s.steady), s.pending.end()));
}

} // namespace Qyr::Clock
