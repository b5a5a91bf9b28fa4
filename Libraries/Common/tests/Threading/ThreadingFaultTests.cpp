// Faults of the workers and handles that only show with two threads meeting at the wrong moment:
// waits that must not hold a lock, workers and handles that outlive each other. The deadlock
// cases run under a watchdog that ends the test executable, since a deadlocked test would
// otherwise only end at ctest's timeout; the memory cases are caught by the sanitizers.

#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/Poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ThreadingFaultTests {

using namespace Qyr::Oskel::Threading;
using Qyr::Oskel::Polling::Poller;
using namespace std::chrono_literals;

namespace {

// Runs the scenario on its own thread; when it has not finished within the limit the threads are
// deadlocked for good, so the executable ends with a failure instead of hanging.
void FinishesWithin(const std::string& name, const std::function<void()>& scenario, std::chrono::seconds limit = 10s)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
        scenario();
        done.set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not finish within %lld s\n", name.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    runner.join();
}

// A worker that also offers the periodic scheduling with sub-second intervals.
class FineWorker : public BackgroundWorker {
public:
    explicit FineWorker(const std::string& name) : BackgroundWorker(name) {}
    using BackgroundWorker::InternalEvery;
};

struct DeadlockCase {
    const char* name;
    std::function<void()> scenario;
};

} // namespace

// Each row used to deadlock every time: the owner waited while holding the handle's lock, and
// the running work needed that lock.
TEST(ThreadingFaults, OwnersWaitWhileTheirRunningWorkUsesTheHandle)
{
    const DeadlockCase cases[] = {
        {"Asynchronizer request posting a follow-up while its owner waits",
         [] {
             BackgroundWorker worker("Follow-up");
             Asynchronizer async(worker);
             std::atomic<bool> followUp{false};
             std::promise<void> started;
             async.Post([&] {
                 started.set_value();
                 std::this_thread::sleep_for(50ms);   // the owner is in Wait by now
                 async.Post([&] { followUp = true; });
             });
             started.get_future().wait();
             async.Wait();
             async.Wait();
             EXPECT_TRUE(followUp.load());
         }},
        {"periodic work cancelling itself while its owner waits",
         [] {
             FineWorker worker("Self-cancel");
             std::atomic<int> runs{0};
             ScopedScheduledWork periodic;
             std::promise<void> assigned;
             std::shared_future<void> ready = assigned.get_future().share();
             periodic = worker.InternalEvery(1ms, [&, ready] {
                 ready.wait();
                 ++runs;
                 periodic.Cancel();
             });
             assigned.set_value();
             periodic.Wait();
             EXPECT_EQ(runs.load(), 1);
         }},
        {"poller destroyed while its poll function disables it",
         [] {
             BackgroundWorker worker("Poll-disable");
             auto poller = std::make_unique<Poller>(worker, 1ms);
             Poller* raw = poller.get();
             std::promise<void> entered;
             std::atomic<bool> once{false};
             poller->Enable([&] {
                 if (once.exchange(true))
                     return;
                 entered.set_value();
                 std::this_thread::sleep_for(50ms);   // the owner is destroying the poller by now
                 raw->Disable();
             });
             entered.get_future().wait();
             poller.reset();
         }},
    };
    for (const DeadlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        FinishesWithin(c.name, c.scenario);
    }
}

// The last owner lets go inside work running on the worker's own thread: the thread is detached
// and must not touch the freed worker (AddressSanitizer reported a use after free of its loop).
TEST(ThreadingFaults, WorkerReleasedByItsOwnWorkFinishesSafely)
{
    auto holder = std::make_shared<std::shared_ptr<BackgroundWorker>>(std::make_shared<BackgroundWorker>("Self-release"));
    std::weak_ptr<BackgroundWorker> watch = *holder;
    std::promise<void> released;
    (*holder)->Post([holder, &released] {
        holder->reset();   // destroys the worker on its own thread
        released.set_value();
    });
    holder.reset();
    released.get_future().wait();
    EXPECT_TRUE(watch.expired());
    std::this_thread::sleep_for(100ms);   // the detached thread leaves its loop meanwhile
}

// The same from a caller blocked in Call: the worker's destructor runs inside the called work and
// must neither wait for that caller (it would wait for itself) nor leave it on freed state.
TEST(ThreadingFaults, WorkerReleasedByCalledWorkAnswersItsCaller)
{
    FinishesWithin("worker released by the work of a Call", [] {
        auto holder = std::make_shared<std::shared_ptr<BackgroundWorker>>(std::make_shared<BackgroundWorker>("Call-release"));
        BackgroundWorker* worker = holder->get();
        bool ran = false;
        worker->Call([holder, &ran] {
            holder->reset();
            ran = true;
        });
        EXPECT_TRUE(ran);
        holder.reset();
        std::this_thread::sleep_for(100ms);   // the detached thread leaves its loop meanwhile
    });
}

// A periodic handle declared before its worker is released after the worker has gone: that does
// nothing now (it used to post onto the freed io_context).
TEST(ThreadingFaults, PeriodicHandleReleasedAfterItsWorkerDoesNothing)
{
    std::atomic<int> runs{0};
    {
        struct Owner {
            ScopedScheduledWork periodic;   // destroyed after the worker
            std::unique_ptr<FineWorker> worker = std::make_unique<FineWorker>("Outlived");
        } owner;
        owner.periodic = owner.worker->InternalEvery(1ms, [&] { ++runs; });
        while (runs.load() == 0)
            std::this_thread::sleep_for(1ms);
    }
    {
        // The same with the handle moved out and released on its own, long after the worker.
        ScopedScheduledWork outlives;
        {
            FineWorker worker("Outlived-2");
            outlives = worker.InternalEvery(1h, [] {});
        }
        EXPECT_TRUE(outlives.Cancel());
    }
    EXPECT_GT(runs.load(), 0);
}

// Two threads moving the same scoped handles around while a third cancels: each move takes both
// sides' locks (ThreadSanitizer reported the one-sided lock of the move assignment and the
// unlocked move construction). Moved across threads, a scoped handle keeps the item it holds and
// cancels it when it is reassigned or goes: with the worker held up until the end, every item
// but the two that a and b still hold must be cancelled by then, and once the worker goes on at
// most those two run, each once. Every item's function is released.
TEST(ThreadingFaults, ScopedHandlesMovedAcrossThreads)
{
    // A lost or doubly owned handle would leave a wait that never returns: under a watchdog.
    FinishesWithin("scoped handles moved across threads", [] {
        constexpr int count = 300;
        BackgroundWorker worker("Moves");
        std::promise<void> open;
        const std::shared_future<void> gate = open.get_future().share();
        const auto blocker = worker.Schedule([gate] { gate.wait(); });
        ScopedScheduledWork a;
        ScopedScheduledWork b;
        std::atomic<bool> stop{false};
        std::vector<std::atomic<int>> runs(count);
        std::vector<std::shared_ptr<WorkBase>> items;
        const auto token = std::make_shared<int>(0);
        std::thread mover([&] {
            for (int i = 0; i < count; ++i) {
                b = std::move(a);
                ScopedScheduledWork c(std::move(b));
                b = std::move(c);
            }
        });
        // At most 2 x 100 items are cancelled here; the handles must cancel the rest themselves.
        std::thread canceller([&] {
            for (int i = 0; i < 100 && !stop.load(); ++i) {
                a.Cancel();
                b.Cancel();
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < count; ++i) {
            auto work = worker.Schedule([&runs, i, token] { ++runs[static_cast<std::size_t>(i)]; });
            items.push_back(work->Item());
            a = std::move(work);
        }
        mover.join();
        stop = true;
        canceller.join();
        // Nothing has run yet: only the items a and b hold may still be scheduled.
        int scheduled = 0;
        for (const auto& item : items)
            scheduled += item->GetState() == WorkState::Scheduled;
        EXPECT_LE(scheduled, 2);
        open.set_value();
        a.Wait();
        b.Wait();
        worker.Wait();
        int ran = 0, cancelled = 0;
        for (int i = 0; i < count; ++i) {
            const WorkState state = items[static_cast<std::size_t>(i)]->GetState();
            const int timesRun = runs[static_cast<std::size_t>(i)].load();
            EXPECT_TRUE(state == WorkState::Succeeded || state == WorkState::Cancelled) << "item " << i;
            EXPECT_EQ(timesRun, state == WorkState::Succeeded ? 1 : 0) << "item " << i;
            ran += state == WorkState::Succeeded;
            cancelled += state == WorkState::Cancelled;
        }
        EXPECT_LE(ran, 2);
        EXPECT_EQ(ran + cancelled, count);
        // Each function held a copy of the token until its item finished or was cancelled.
        EXPECT_EQ(token.use_count(), 1);
    }, 60s);
}

// The running request keeps posting while its owner destroys the Asynchronizer: each Post either
// schedules before destruction began (and is then cancelled) or is dropped; the check and the
// scheduling are one step against the destructor (ThreadSanitizer reported the write racing the
// destructor's move of the handle).
TEST(ThreadingFaults, PostsFromTheRunningRequestWhileTheOwnerDestroysIt)
{
    BackgroundWorker worker("Post-vs-destroy");
    std::atomic<int> late{0};
    auto async = std::make_unique<Asynchronizer>(worker);
    Asynchronizer* raw = async.get();
    std::promise<void> running;
    // Queued ahead of every late request and held until the owner is gone: whether the request
    // is still posting when the destructor starts or finished long before (a loaded machine), no
    // late request can run before the destructor has dealt with it.
    std::promise<void> destroyed;
    std::shared_future<void> gate = destroyed.get_future().share();
    async->Post([&, raw, gate] {
        worker.Post([gate] { gate.wait(); });
        running.set_value();
        for (int i = 0; i < 2000; ++i)
            raw->Post([&] { ++late; });
    });
    running.get_future().wait();
    async.reset();   // waits for the running request, which is still posting
    destroyed.set_value();
    worker.Wait();
    EXPECT_EQ(late.load(), 0) << "every late request was cancelled or dropped";
}

} // namespace ThreadingFaultTests
