#pragma once
// The one clock that long waits of the instrument code go through (settling sleeps, timed state
// changes of the simulated server, gun sequences of hours).
//
// Real mode (the default): the steady and system clocks of the standard library and real sleeps.
// Simulated mode: time stands still until something moves it. Tests move it with Advance; in the
// automatic mode a sleeper (or a deadline wait) whose deadline is the earliest one pending moves
// time to that deadline at once, so a lone sleep of an hour returns at once and several sleepers
// wake in deadline order. The system time of simulated mode is the steady time plus an offset
// that SetSystemTime changes (a clock set back moves only the system time).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Qyr::Clock {

using SteadyTime = std::chrono::steady_clock::time_point;
using SystemTime = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

SteadyTime SteadyNow();
SystemTime SystemNow();

// Sleeps for the duration (negative or zero: returns at once).
void SleepFor(Duration duration);

// Waits on `condition` (with `lock` held by the caller) until `ready` is true or the steady
// deadline has passed; returns `ready()` at the end, as std::condition_variable::wait_until does.
// In simulated mode the condition is re-tested every millisecond of real time as well, since the
// simulated deadline is not one the condition variable knows.
bool WaitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, SteadyTime deadline,
               const std::function<bool()>& ready);
// The same on a condition_variable_any with a re-entrant lock held once by the caller (the wait
// releases that one level).
bool WaitUntil(std::condition_variable_any& condition, std::unique_lock<std::recursive_mutex>& lock,
               SteadyTime deadline, const std::function<bool()>& ready);

// ---- test controls ----------------------------------------------------------------------------
enum class Mode { Real, Simulated, SimulatedAutomatic };

// Switches the mode; entering a simulated mode starts simulated time at the real steady time of
// that moment and the system time at the real system time.
void SetMode(Mode mode);
Mode GetMode();
// Moves simulated time forward (no effect in real mode); sleepers whose deadline is reached wake.
void Advance(Duration duration);
// Sets the simulated system time (a clock set back or forward); the steady time does not change.
void SetSystemTime(SystemTime time);
// Sleepers and deadline waits whose deadline time has not reached yet (simulated modes): those that
// only a move of time wakes. One whose deadline has come no longer counts, even while its thread
// has not yet run on.
int PendingCount();

// Switches to a simulated mode for the life of the object and back to real time after.
class ScopedSimulatedTime {
public:
    explicit ScopedSimulatedTime(Mode mode = Mode::SimulatedAutomatic) { SetMode(mode); }
    ~ScopedSimulatedTime() { SetMode(Mode::Real); }
    ScopedSimulatedTime(const ScopedSimulatedTime&) = delete;
    ScopedSimulatedTime& operator=(const ScopedSimulatedTime&) = delete;
};

} // namespace Qyr::Clock
