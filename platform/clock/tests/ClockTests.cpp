#include "QyrClock/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ClockTests {

using namespace std::chrono_literals;
namespace Clock = Qyr::Clock;

// Waits (a minute of real time at most) until at least `count` sleepers or waits are pending.
bool AwaitPending(int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Clock::PendingCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return Clock::PendingCount() >= count;
}

TEST(Clock, RealModeFollowsTheStandardClocks)
{
    ASSERT_EQ(Clock::GetMode(), Clock::Mode::Real);
    const auto before = std::chrono::steady_clock::now();
    Clock::SleepFor(2ms);
    EXPECT_GE(Clock::SteadyNow() - before, 2ms);
    EXPECT_LT(std::chrono::abs(Clock::SystemNow() - std::chrono::system_clock::now()), 1s);
}

TEST(Clock, AnHourLongSleepReturnsAtOnceInAutomaticModeAndMovesTime)
{
    Clock::ScopedSimulatedTime simulated;
    const auto start = Clock::SteadyNow();
    const auto realStart = std::chrono::steady_clock::now();
    Clock::SleepFor(1h);
    EXPECT_EQ(Clock::SteadyNow() - start, 1h);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 5s);
}

TEST(Clock, PendingSleepersWakeInDeadlineOrderInAutomaticMode)
{
    // Registered in step mode, so that all three are pending before time starts to jump.
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);
    const auto start = Clock::SteadyNow();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int minutes : {30, 10, 20})
        threads.emplace_back([&, minutes] {
            Clock::SleepFor(std::chrono::minutes(minutes));
            std::lock_guard lock(mutex);
            order.push_back(minutes);
            EXPECT_GE(Clock::SteadyNow() - start, std::chrono::minutes(minutes));
        });
    EXPECT_TRUE(AwaitPending(3)) << "the sleepers never slept";
    Clock::SetMode(Clock::Mode::SimulatedAutomatic);
    for (auto& t : threads)
        t.join();
    // Time jumped from deadline to deadline: it ends at the latest one, not at their sum.
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(Clock::SteadyNow() - start, 30min);
}

TEST(Clock, StepModeWaitsForTheTestToAdvance)
{
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Clock::SleepFor(10s);
        woke = true;
    });
    EXPECT_TRUE(AwaitPending(1)) << "the sleeper never slept";
    Clock::Advance(9s);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(woke);
    Clock::Advance(1s);
    sleeper.join();
    EXPECT_TRUE(woke);
}

// A wait whose deadline time has reached is no longer pending, even while its thread cannot yet
// leave (here: it needs the lock the test holds), and a wait that time has not reached still is.
TEST(Clock, AWaitThatTimeHasReachedIsNoLongerPendingBeforeItsThreadLeaves)
{
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);
    std::mutex mutex;
    std::condition_variable condition;
    const auto start = Clock::SteadyNow();
    std::vector<std::thread> waiters;
    for (const auto wait : {10s, 20s})
        waiters.emplace_back([&, wait] {
            std::unique_lock lock(mutex);
            Clock::WaitUntil(condition, lock, start + wait, [] { return false; });
        });
    EXPECT_TRUE(AwaitPending(2)) << "the waiters never waited";
    EXPECT_EQ(Clock::PendingCount(), 2);
    {
        std::lock_guard held(mutex);   // both waiters now wait inside the condition variable
        Clock::Advance(10s);
        EXPECT_EQ(Clock::PendingCount(), 1);   // the 20 s one
        Clock::Advance(10s);
        EXPECT_EQ(Clock::PendingCount(), 0);
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(Clock::PendingCount(), 0);
}

TEST(Clock, SettingTheSystemTimeBackLeavesSteadyTimeAlone)
{
    Clock::ScopedSimulatedTime simulated(Clock::Mode::Simulated);
    const auto steady = Clock::SteadyNow();
    const auto system = Clock::SystemNow();
    Clock::SetSystemTime(system - 24h);
    EXPECT_EQ(Clock::SteadyNow(), steady);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(system - Clock::SystemNow()), 24h);
    Clock::Advance(1s);
    EXPECT_EQ(Clock::SteadyNow() - steady, 1s);
}

TEST(Clock, DeadlineWaitsEndOnTheConditionOrOnTheSimulatedDeadline)
{
    struct Row {
        const char* name;
        bool signal;
        bool expected;
    };
    for (const Row& row : {Row{"condition met", true, true}, Row{"deadline passed", false, false}}) {
        SCOPED_TRACE(row.name);
        // Signalled waits run in step mode: the automatic mode would jump to the deadline at once.
        Clock::ScopedSimulatedTime simulated(row.signal ? Clock::Mode::Simulated : Clock::Mode::SimulatedAutomatic);
        std::mutex mutex;
        std::condition_variable condition;
        bool flag = false;
        std::thread other;
        if (row.signal)
            other = std::thread([&] {
                std::lock_guard lock(mutex);
                flag = true;
                condition.notify_all();
            });
        const auto start = Clock::SteadyNow();
        std::unique_lock lock(mutex);
        const bool result = Clock::WaitUntil(condition, lock, start + (row.signal ? 10000h : 2h), [&] { return flag; });
        lock.unlock();
        if (other.joinable())
            other.join();
        EXPECT_EQ(result, row.expected);
        if (!row.signal) {
            EXPECT_EQ(Clock::SteadyNow() - start, 2h);
        }
    }
}

} // namespace ClockTests
