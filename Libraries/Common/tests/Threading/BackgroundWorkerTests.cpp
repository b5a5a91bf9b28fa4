#include "Threading/BackgroundWorker.h"
#include "Threading/Poller.h"

#include "Diagnostics/Exception.h"
#include "Diagnostics/Handler.h"
#include "Threading/ThreadWaits.h"

#include <processthreadsapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace BackgroundWorkerTests {

using namespace Qyr::Oskel::Threading;
using Qyr::Oskel::Exception::Warning;
using namespace std::chrono_literals;

namespace {

// A gate the worker blocks on until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    void Block()
    {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void AwaitEntered()
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    void Open()
    {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

template <typename E>
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

} // namespace

TEST(BackgroundWorker, PostedFunctionsRunInOrderOnTheWorkerThread)
{
    BackgroundWorker worker;
    std::vector<int> order;
    std::vector<bool> onWorker;
    for (int i = 0; i < 100; ++i)
        worker.Post([&, i] {
            order.push_back(i);
            onWorker.push_back(worker.IsOnBackgroundThread());
        });
    worker.Wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(std::count(onWorker.begin(), onWorker.end(), true), 100);
    EXPECT_FALSE(worker.IsOnBackgroundThread());
    EXPECT_NE(worker.GetThreadId(), std::this_thread::get_id());
}

TEST(BackgroundWorker, PostFromTheWorkerQueuesBehindTheCurrentFunction)
{
    BackgroundWorker worker;
    std::vector<std::string> events;
    worker.Call([&] {
        worker.Post([&] { events.push_back("posted"); });
        events.push_back("after post");
    });
    worker.Wait();
    EXPECT_EQ(events, (std::vector<std::string>{"after post", "posted"}));
}

TEST(BackgroundWorker, CallAndWaitOnTheWorkerThreadThrow)
{
    BackgroundWorker worker;
    std::string fromCall, fromWait, fromCallR;
    worker.Call([&] {
        fromCall = MessageOf<BackgroundWorkerException>([&] { worker.Call([] {}); });
        fromWait = MessageOf<BackgroundWorkerException>([&] { worker.Wait(); });
        fromCallR = MessageOf<BackgroundWorkerException>([&] { worker.Call<int>([] { return 1; }); });
    });
    EXPECT_EQ(fromCall, "Call from BackgroundWorker thread will deadlock");
    EXPECT_EQ(fromWait, "Call from BackgroundWorker thread will deadlock");
    EXPECT_EQ(fromCallR, "Call from BackgroundWorker thread will deadlock");
}

TEST(BackgroundWorker, CallRethrowsTheWorksExceptionAndReturnsValues)
{
    BackgroundWorker worker("Caller", [](const Warning&) { ADD_FAILURE() << "Call must not use the warning handler"; });
    EXPECT_EQ(MessageOf<std::out_of_range>([&] { worker.Call([] { throw std::out_of_range("range"); }); }), "range");
    EXPECT_EQ(MessageOf<Warning>([&] { worker.Call([] { throw Warning("to the caller"); }); }), "to the caller");
    EXPECT_EQ(worker.Call<int>([] { return 42; }), 42);
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { worker.Call<int>([]() -> int { throw std::runtime_error("r"); }); }), "r");
}

TEST(BackgroundWorker, WarningHandlerGetsPostedWarningsAndTheLoopGoesOn)
{
    std::vector<std::string> warnings;
    BackgroundWorker worker("Warned", [&](const Warning& w) { warnings.push_back(w.what()); });
    bool next = false;
    worker.Post([] { throw Warning("first"); });
    worker.Post([&] { next = true; });
    auto handle = worker.Schedule([] { throw Warning("scheduled"); });
    worker.Wait();
    EXPECT_EQ(warnings, (std::vector<std::string>{"first", "scheduled"}));
    EXPECT_TRUE(next);
    EXPECT_FALSE(handle->Wait()) << "a Schedule'd item that threw is Failed";
    EXPECT_TRUE(worker.IsRunning());
}

// A Wait right after the work that ends the loop: what was posted before it has run (or will
// never run), so it returns instead of reporting a worker that is not running.
TEST(BackgroundWorker, WaitRightAfterAnEscapedExceptionReturns)
{
    Qyr::Oskel::Exception::Handler::SetFlags(Qyr::Oskel::Exception::GuardExecute);
    for (int round = 0; round < 20; ++round) {
        BackgroundWorker worker;
        worker.Post([] { throw Warning("escapes"); });
        EXPECT_NO_THROW(worker.Wait()) << "round " << round;
        EXPECT_NO_THROW(worker.Wait()) << "round " << round;
    }
    Qyr::Oskel::Exception::Handler::SetFlags(0);
}

TEST(BackgroundWorker, EscapedExceptionUnderTheGuardEndsTheLoop)
{
    Qyr::Oskel::Exception::Handler::SetFlags(Qyr::Oskel::Exception::GuardExecute);
    {
        BackgroundWorker worker;   // no warning handler: the Warning leaves the loop
        // The loop is held until both items are queued, so the throwing one cannot end it first.
        Gate gate;
        worker.Post([&] { gate.Block(); });
        gate.AwaitEntered();
        worker.Post([] { throw Warning("escapes"); });
        auto pending = worker.Schedule([] {});
        gate.Open();
        // The loop ends; items left in the queue are cancelled, so waiting on them returns.
        EXPECT_FALSE(pending->Wait());
        EXPECT_TRUE(pending->Cancel());
        EXPECT_FALSE(worker.IsRunning());
        EXPECT_EQ(MessageOf<BackgroundWorkerException>([&] { worker.Post([] {}); }), "Background Worker is not running");
        EXPECT_EQ(MessageOf<BackgroundWorkerException>([&] { worker.Call([] {}); }), "Background Worker is not running");
        EXPECT_NO_THROW(worker.Wait()) << "Wait on a stopped worker returns at once";
    }
    Qyr::Oskel::Exception::Handler::SetFlags(0);
}

TEST(BackgroundWorker, DestroyingWithQueuedWorkRunsNoneAndCancelsTheirItems)
{
    std::atomic<int> ran{0};
    std::unique_ptr<ScheduledWork> handle;
    Gate gate;
    std::thread opener;
    {
        BackgroundWorker worker;
        worker.Post([&] { gate.Block(); });
        gate.AwaitEntered();
        worker.Post([&] { ++ran; });
        handle = worker.Schedule([&] { ++ran; });
        opener = std::thread([&] {
            // The destructor cannot finish before the gate opens, so the worker is still there.
            while (worker.IsRunning())
                std::this_thread::sleep_for(1ms);
            gate.Open();
        });
        // Destroyed while the blocking function runs: it completes, the queued ones are dropped.
    }
    opener.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(handle->Cancel());
    EXPECT_FALSE(handle->Wait()) << "must return for a discarded item";
}

// Functions queued while the worker is busy reach its loop together. A stop while the first of
// them runs leaves the others unrun (their scheduled items cancelled), as with functions queued
// one by one behind a running function.
TEST(BackgroundWorker, StopWhileAFunctionRunsLeavesTheOnesQueuedWithItUnrun)
{
    std::atomic<int> ran{0};
    Gate busy, stopping;
    auto worker = std::make_unique<BackgroundWorker>();
    BackgroundWorker* raw = worker.get();
    worker->Post([&] { busy.Block(); });
    busy.AwaitEntered();
    worker->Post([&] { stopping.Block(); });
    for (int i = 0; i < 10; ++i)
        worker->Post([&] { ++ran; });
    std::unique_ptr<ScheduledWork> handle = worker->Schedule([&] { ++ran; });
    worker->Post([&] { ++ran; });
    busy.Open();
    stopping.AwaitEntered();
    std::thread destroyer([&] { worker.reset(); });
    while (raw->IsRunning())   // the destructor waits for the running function, so raw is valid
        std::this_thread::sleep_for(1ms);
    stopping.Open();
    destroyer.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(handle->Cancel());
    EXPECT_FALSE(handle->Wait()) << "must return for a discarded item";
}

// Posts and calls from several threads at once: each thread's functions run in the order it gave
// them, and a call returns after everything its thread posted before it has run.
TEST(BackgroundWorker, PostsAndCallsFromSeveralThreadsKeepEachThreadsOrder)
{
    constexpr int Threads = 4;
    constexpr int Each = 20000;
    BackgroundWorker worker;
    std::vector<std::vector<int>> seen(Threads);   // touched on the worker thread only
    std::vector<int> lateCalls(Threads, 0);
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < Each; ++i) {
                if (i % 1000 == 999)
                    worker.Call([&, t, i] {
                        lateCalls[t] += static_cast<int>(seen[t].size()) != i;
                        seen[t].push_back(i);
                    });
                else
                    worker.Post([&, t, i] { seen[t].push_back(i); });
            }
        });
    for (auto& poster : posters)
        poster.join();
    worker.Wait();
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(Each)) << "thread " << t;
        int outOfOrder = 0;
        for (int i = 0; i < Each; ++i)
            outOfOrder += seen[t][i] != i;
        EXPECT_EQ(outOfOrder, 0) << "thread " << t;
        EXPECT_EQ(lateCalls[t], 0) << "thread " << t;
    }
}

// Functions that keep the queue full (each posts the next) do not hold off periodic work.
TEST(BackgroundWorker, EndlessPostsLeavePeriodicWorkItsTurn)
{
    BackgroundWorker worker;
    std::atomic<bool> polled{false}, stop{false};
    std::atomic<long> posted{0};
    Qyr::Oskel::Polling::Poller poller(worker, 5ms);
    poller.Enable([&] { polled = true; });
    std::function<void()> next = [&] {
        ++posted;
        if (!stop)
            worker.Post(next);
    };
    worker.Post(next);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!polled && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const long postedBeforeTheStop = posted.load();
    stop = true;
    worker.Wait();
    poller.Disable();
    EXPECT_TRUE(polled.load()) << "no poll in 10 s while " << postedBeforeTheStop << " functions ran";
}

// The stop sequence used to join the thread while holding the lock that IsOnBackgroundThread
// takes: running work that asked for the thread then deadlocked the destructor.
TEST(BackgroundWorker, DestructionWhileRunningWorkAsksForTheThread)
{
    std::atomic<bool> started{false}, asked{false};
    {
        BackgroundWorker worker;
        worker.Post([&] {
            started = true;
            std::this_thread::sleep_for(50ms);   // the destructor is stopping meanwhile
            asked = worker.IsOnBackgroundThread();
        });
        while (!started)
            std::this_thread::yield();
    }
    EXPECT_TRUE(asked.load());
}

// A caller blocked in Call whose function is already running when the loop stops must get that
// function's result, and must not leave while the function still refers to its state.
TEST(BackgroundWorker, StopWhileCallersWait)
{
    auto worker = std::make_unique<BackgroundWorker>();
    Gate gate;
    worker->Post([&] { gate.Block(); });
    gate.AwaitEntered();

    std::string queuedCaller;
    BackgroundWorker* raw = worker.get();
    std::thread waiter([&] {
        // The destructor waits for this caller to leave before the worker goes.
        queuedCaller = MessageOf<BackgroundWorkerException>([&] { raw->Call([] {}); });
    });
    // The destructor waits for a caller inside Call: it is once it waits for the worker's thread
    // (a waiter that came later would call a worker already gone).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!Internal::IsWaitingOn(waiter.get_id(), raw->GetThreadId()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(Internal::IsWaitingOn(waiter.get_id(), raw->GetThreadId())) << "the waiter never called";
    std::thread destroyer([&] { worker.reset(); });
    while (raw->IsRunning())   // the destructor waits for the gate, so raw is still valid
        std::this_thread::sleep_for(1ms);
    gate.Open();
    waiter.join();
    destroyer.join();
    EXPECT_EQ(queuedCaller, "Background Worker is not running");
}

TEST(BackgroundWorker, RunningCallCompletesWhenTheLoopStopsMeanwhile)
{
    auto worker = std::make_unique<BackgroundWorker>();
    Gate gate;
    std::atomic<bool> callReturned{false};
    std::string error;
    BackgroundWorker* raw = worker.get();
    std::thread caller([&] {
        try {
            const int value = raw->Call<int>([&] {
                gate.Block();
                return 7;
            });
            callReturned = value == 7;
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    gate.AwaitEntered();
    std::thread destroyer([&] { worker.reset(); });
    while (raw->IsRunning())   // the loop is stopped while the Call'ed function runs
        std::this_thread::sleep_for(1ms);
    gate.Open();
    caller.join();
    destroyer.join();
    EXPECT_TRUE(callReturned.load()) << error;
}

TEST(BackgroundWorker, DefaultsAndThreadName)
{
    EXPECT_EQ(BackgroundWorker::DEFAULT_THREAD_NAME, "BackgroundWorker");
    EXPECT_FALSE(BackgroundWorker::NO_WARNING_HANDLER);
    EXPECT_EQ(BackgroundWorker::NO_COM_INITIALIZATION, NONE);

    BackgroundWorker worker("ImageLoader");
    std::wstring name;
    worker.Call([&] { GetThreadDescription(GetCurrentThread(), name); });
    EXPECT_EQ(name, L"ImageLoader");
    BackgroundWorker unnamed;
    unnamed.Call([&] { GetThreadDescription(GetCurrentThread(), name); });
    EXPECT_EQ(name, L"BackgroundWorke") << "Linux keeps 15 characters of a thread name";
}

TEST(BackgroundWorker, EveryRunsFirstAfterTheInterval)
{
    BackgroundWorker worker;
    const auto start = std::chrono::steady_clock::now();
    std::mutex lock;
    std::vector<std::chrono::steady_clock::duration> runs;   // since the start
    const auto count = [&] {
        std::lock_guard guard(lock);
        return runs.size();
    };
    {
        ScopedScheduledWork periodic = worker.Every(1s, [&] {
            std::lock_guard guard(lock);
            runs.push_back(std::chrono::steady_clock::now() - start);
        });
        // The first run, whenever a loaded machine runs it (at most 10 s).
        while (count() == 0 && std::chrono::steady_clock::now() - start < 10s)
            std::this_thread::sleep_for(5ms);
    }
    std::lock_guard guard(lock);
    ASSERT_FALSE(runs.empty());
    EXPECT_GE(runs[0], 1s);   // not at once: one interval after the start
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_GE(runs[i] - runs[i - 1], 1s);
}

} // namespace BackgroundWorkerTests
