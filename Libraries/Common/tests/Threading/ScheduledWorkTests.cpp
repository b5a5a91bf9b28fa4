#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ScheduledWorkTests {

using namespace Qyr::Oskel::Threading;
using namespace std::chrono_literals;

namespace {

// Blocks the worker until released, so that items queued behind it stay Scheduled.
class BlockedWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        worker.Post([this] {
            std::unique_lock lock(m);
            blocked = true;
            cv.notify_all();
            cv.wait(lock, [this] { return released; });
        });
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return blocked; });
    }
    void TearDown() override { Release(); }
    void Release()
    {
        {
            std::lock_guard lock(m);
            released = true;
        }
        cv.notify_all();
    }

    BackgroundWorker worker{"Blocked"};
    std::mutex m;
    std::condition_variable cv;
    bool blocked = false;
    bool released = false;
};

// Something whose release shows that a function's captures were destroyed.
struct Capture {
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

} // namespace

TEST_F(BlockedWorker, CancelBeforeTheRunReleasesTheFunctionAndWaitReturnsFalse)
{
    Capture capture;
    std::weak_ptr<int> watch = capture.token;
    bool ran = false;
    auto handle = worker.Schedule([&ran, token = std::move(capture.token)] { ran = true; });
    EXPECT_TRUE(handle->Cancel());
    EXPECT_TRUE(watch.expired()) << "captures are released at once";
    EXPECT_FALSE(handle->Wait());
    EXPECT_TRUE(handle->Cancel()) << "cancelling again still reports cancelled";
    Release();
    worker.Wait();
    EXPECT_FALSE(ran);
}

TEST_F(BlockedWorker, ScheduledItemsRunInOrderWithPosts)
{
    std::vector<int> order;
    auto a = worker.Schedule([&] { order.push_back(1); });
    worker.Post([&] { order.push_back(2); });
    auto b = worker.Schedule([&] { order.push_back(3); });
    Release();
    EXPECT_TRUE(b->Wait());
    EXPECT_TRUE(a->Wait());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(a->Cancel()) << "a finished item cannot be cancelled";
}

TEST(ScheduledWork, CancelWhileRunningReturnsFalseAndWaitAwaitsTheRun)
{
    BackgroundWorker worker;
    std::atomic<bool> inside{false}, finish{false};
    auto handle = worker.Schedule([&] {
        inside = true;
        while (!finish)
            std::this_thread::sleep_for(1ms);
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_FALSE(handle->Cancel());
    finish = true;
    EXPECT_TRUE(handle->Wait());
}

TEST(ScheduledWork, ThrowingFunctionLeavesTheItemFailed)
{
    Work work([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(work(), std::runtime_error);
    EXPECT_EQ(work.GetState(), WorkState::Failed);
    EXPECT_FALSE(work.Wait());
    EXPECT_FALSE(work.Cancel());
    EXPECT_NO_THROW(work()) << "a finished item does not run again";
}

TEST(ScheduledWork, EmptyHandlesSucceed)
{
    ScheduledWork empty;
    EXPECT_TRUE(empty.Cancel());
    EXPECT_TRUE(empty.Wait());
    ScopedScheduledWork scoped;
    EXPECT_TRUE(scoped.Cancel());
    scoped.Wait();
}

TEST(ScheduledWork, PeriodicItemStates)
{
    struct Row { const char* name; bool cancelDuringRun; bool throws; WorkState after; };
    const Row rows[] = {
        {"plain run goes back to Scheduled", false, false, WorkState::Scheduled},
        {"cancel during the run stops after it", true, false, WorkState::Cancelled},
        {"a throwing run fails for good", false, true, WorkState::Failed},
    };
    for (const Row& row : rows) {
        std::shared_ptr<PeriodicWork> item;
        item = std::make_shared<PeriodicWork>([&] {
            if (row.cancelDuringRun) {
                EXPECT_FALSE(item->Cancel()) << row.name;
            }
            if (row.throws)
                throw std::runtime_error("x");
        });
        try {
            (*item)();
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(item->GetState(), row.after) << row.name;
        item.reset();
    }
}

TEST_F(BlockedWorker, AssigningANewItemCancelsAPendingOne)
{
    bool firstRan = false, secondRan = false;
    {
        ScopedScheduledWork scoped(worker.Schedule([&] { firstRan = true; }));
        scoped = worker.Schedule([&] { secondRan = true; });
        Release();
        scoped.Wait();
    }
    EXPECT_FALSE(firstRan);
    EXPECT_TRUE(secondRan);
}

TEST(ScopedScheduledWork, DestructionWaitsForADisplacedRunningItem)
{
    BackgroundWorker worker;
    std::atomic<bool> inside{false}, finished{false};
    {
        ScopedScheduledWork scoped(worker.Schedule([&] {
            inside = true;
            std::this_thread::sleep_for(50ms);
            finished = true;
        }));
        while (!inside)
            std::this_thread::yield();
        scoped = worker.Schedule([] {});   // the running one moves to the previous slot
    }
    EXPECT_TRUE(finished.load()) << "the destructor waited for the displaced running item";
}

TEST(ScopedScheduledWork, OnlyTheMostRecentlyDisplacedItemIsHeld)
{
    auto first = std::make_shared<Work>([] {});
    auto second = std::make_shared<Work>([] {});
    (*first)();
    (*second)();
    std::weak_ptr<WorkBase> watchFirst = first, watchSecond = second;
    ScopedScheduledWork scoped(std::make_unique<ScheduledWork>(std::move(first)));
    scoped = std::make_unique<ScheduledWork>(std::move(second));
    EXPECT_FALSE(watchFirst.expired()) << "held in the previous slot";
    scoped = std::make_unique<ScheduledWork>();
    EXPECT_TRUE(watchFirst.expired()) << "released when displaced again";
    EXPECT_FALSE(watchSecond.expired());
}

TEST(PeriodicWork, StopsWhenItsScopeEnds)
{
    BackgroundWorker worker;
    std::atomic<int> runs{0};
    {
        ScopedScheduledWork periodic = worker.Every(0s, [&] { ++runs; });
        while (runs < 3)
            std::this_thread::sleep_for(1ms);
    }
    const int atEnd = runs.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs.load(), atEnd);
}

TEST(PeriodicWork, ScopeEndingWhileARunIsInProgressWaitsForIt)
{
    BackgroundWorker worker;
    std::atomic<bool> inside{false}, finished{false};
    std::atomic<int> runs{0};
    {
        ScopedScheduledWork periodic = worker.Every(0s, [&] {
            ++runs;
            inside = true;
            std::this_thread::sleep_for(40ms);
            finished = true;
        });
        while (!inside)
            std::this_thread::yield();
    }
    EXPECT_TRUE(finished.load());
    const int atEnd = runs.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(runs.load(), atEnd);
}

// The periodic handle used to destroy its timer on the owner's thread while the worker thread
// could be re-arming it; many short-lived handles at a zero interval expose that under the
// sanitizers.
TEST(PeriodicWork, HandlesDestroyedOnTheOwnersThreadWhileTheTimerFires)
{
    BackgroundWorker worker;
    std::atomic<int> runs{0};
    for (int i = 0; i < 300; ++i) {
        ScopedScheduledWork periodic = worker.Every(0s, [&] { ++runs; });
        if (i % 3 == 0)
            std::this_thread::yield();
    }
    worker.Wait();
    const int atEnd = runs.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(runs.load(), atEnd) << "no handle keeps running after its scope";
}

} // namespace ScheduledWorkTests
