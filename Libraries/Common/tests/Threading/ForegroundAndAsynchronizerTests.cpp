#include "Threading/Asynchronizer.h"
#include "Threading/ForegroundWorker.h"
#include "Threading/Poller.h"

#include "Diagnostics/Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ForegroundAndAsynchronizerTests {

using namespace Qyr::Oskel::Threading;
using Qyr::Oskel::Exception::Warning;
using Qyr::Oskel::Polling::Poller;
using namespace std::chrono_literals;

TEST(ForegroundWorker, QueuedWorkRunsOnlyWhenDrainedInOrderOnTheCaller)
{
    ForegroundWorker worker;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        worker.Post([&, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.IsOnBackgroundThread());
    worker.Wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ForegroundWorker, WorkPostedWhileDrainingWaitsForTheNextDrain)
{
    ForegroundWorker worker;
    std::vector<std::string> events;
    worker.Post([&] {
        events.push_back("first");
        worker.Post([&] { events.push_back("second"); });
    });
    worker.Wait();
    EXPECT_EQ(events, (std::vector<std::string>{"first"}));
    worker.Call([&] { events.push_back("called"); });
    EXPECT_EQ(events, (std::vector<std::string>{"first", "second", "called"}));
}

TEST(ForegroundWorker, WarningsGoToTheHandlerOtherExceptionsLeaveWait)
{
    std::vector<std::string> warnings;
    ForegroundWorker worker([&](const Warning& w) { warnings.push_back(w.what()); });
    std::vector<int> ran;
    worker.Post([] { throw Warning("w"); });
    worker.Post([&] { ran.push_back(1); });
    worker.Post([] { throw std::runtime_error("r"); });
    worker.Post([&] { ran.push_back(2); });
    EXPECT_THROW(worker.Wait(), std::runtime_error);
    EXPECT_EQ(warnings, (std::vector<std::string>{"w"}));
    EXPECT_EQ(ran, (std::vector<int>{1})) << "the rest of that drain is discarded";
    worker.Wait();
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

TEST(ForegroundWorker, EveryRunsOnceAndPeriodicPollingIsRefused)
{
    ForegroundWorker worker;
    int runs = 0;
    ScopedScheduledWork once = worker.Every(5s, [&] { ++runs; });
    worker.Wait();
    worker.Wait();
    EXPECT_EQ(runs, 1);

    Poller poller(worker, 10ms);
    try {
        poller.Enable([] {});
        ADD_FAILURE() << "expected a refusal";
    } catch (const BackgroundWorkerException& e) {
        EXPECT_STREQ(e.what(), "Cannot schedule periodic tasks without a thread");
    }
}

TEST(ForegroundWorker, DestructionRunsQueuedWork)
{
    bool ran = false;
    {
        ForegroundWorker worker;
        worker.Post([&] { ran = true; });
    }
    EXPECT_TRUE(ran);
}

TEST(ForegroundWorker, DiscardedScheduledItemDoesNotHangWait)
{
    ForegroundWorker worker;
    worker.Post([] { throw std::runtime_error("stops this drain"); });
    auto handle = worker.Schedule([] {});
    EXPECT_THROW(worker.Wait(), std::runtime_error);
    EXPECT_FALSE(handle->Wait()) << "the discarded item counts as cancelled";
}

namespace {

// Holds the worker busy so that posts queue up behind it.
struct Busy {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    void Occupy(BackgroundWorker& worker)
    {
        worker.Post([this] {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [this] { return open; });
        });
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void Free()
    {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

} // namespace

TEST(Asynchronizer, OnlyTheLatestOfABurstRuns)
{
    BackgroundWorker worker;
    Asynchronizer async(worker);
    Busy busy;
    busy.Occupy(worker);
    std::vector<int> ran;
    for (int i = 1; i <= 3; ++i)
        async.Post([&, i] { ran.push_back(i); });
    busy.Free();
    async.Wait();
    EXPECT_EQ(ran, (std::vector<int>{3}));
}

TEST(Asynchronizer, RunningRequestCompletesAndDestructionCancelsTheNewOne)
{
    std::atomic<bool> inside{false}, firstDone{false}, secondRan{false};
    BackgroundWorker worker;
    {
        Asynchronizer async(worker);
        async.Post([&] {
            inside = true;
            std::this_thread::sleep_for(40ms);
            firstDone = true;
        });
        while (!inside)
            std::this_thread::yield();
        async.Post([&] { secondRan = true; });
    }
    EXPECT_TRUE(firstDone.load()) << "destruction waited for the running request";
    worker.Wait();
    EXPECT_FALSE(secondRan.load()) << "the request that had not started was cancelled";
}

TEST(Asynchronizer, WaitWithNothingPostedAndOwnWorker)
{
    Asynchronizer async(nullptr, "Async");
    async.Wait();
    std::thread::id ranOn;
    async.Post([&] { ranOn = std::this_thread::get_id(); });
    async.Wait();
    EXPECT_NE(ranOn, std::thread::id());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(Poller, FirstPollAfterOneIntervalThenPeriodic)
{
    BackgroundWorker worker;
    Poller poller(worker, 100ms);
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> polls;
    const auto start = std::chrono::steady_clock::now();
    poller.Enable([&] {
        std::lock_guard lock(m);
        polls.push_back(std::chrono::steady_clock::now());
    });
    // Two polls, whenever a loaded machine runs them (at most 10 s).
    const auto polled = [&] {
        std::lock_guard lock(m);
        return polls.size();
    };
    while (polled() < 2 && std::chrono::steady_clock::now() - start < 10s)
        std::this_thread::sleep_for(5ms);
    poller.Disable();
    worker.Wait();
    std::lock_guard lock(m);
    ASSERT_GE(polls.size(), 2u);
    EXPECT_GE(polls[0] - start, 100ms);   // not at once: one interval after it is enabled
    EXPECT_GE(polls[1] - polls[0], 95ms);
}

TEST(Poller, EnableAgainReplacesTheFunctionAndDisableStops)
{
    BackgroundWorker worker;
    Poller poller(worker, 5ms);
    std::atomic<int> first{0}, second{0};
    poller.Enable([&] { ++first; });
    while (first == 0)
        std::this_thread::sleep_for(1ms);
    poller.Enable([&] { ++second; });
    worker.Wait();
    const int firstAfterSwitch = first.load();
    while (second < 2)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(first.load(), firstAfterSwitch);

    poller.Disable();
    worker.Wait();
    const int stopped = second.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(second.load(), stopped);

    poller.Enable([&] { ++first; });
    while (first == firstAfterSwitch)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(second.load(), stopped) << "the disabled work does not come back";
}

} // namespace ForegroundAndAsynchronizerTests
