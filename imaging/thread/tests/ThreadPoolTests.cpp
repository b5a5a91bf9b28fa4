// Thread pools: order and coverage of items, progress and cancellation, nested runs, errors,
// concurrent callers and a worker that fails to start.

#include "thread/ThreadPool.h"

#include "debugapi.h"
#include "processthreadsapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace ThreadPoolTests {

using namespace Qyr::Imaging::Thread;
using Qyr::Imaging::range;

namespace {

// Records every call; asks to stop once `cancelAfterReports` progress reports have been made
// (or from the start when that is 0).
class RecordingReporter final : public ProgressReporter {
public:
    explicit RecordingReporter(int cancelAfterReports = -1) : m_cancelAfter(cancelAfterReports) {}

    bool WasCancelled() const override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back("cancelled?");
        return m_cancelAfter >= 0 && int(m_progress.size()) >= m_cancelAfter;
    }
    void SetProgress(double fraction) override
    {
        std::lock_guard lock(m_mutex);
        m_progress.push_back(fraction);
        m_calls.push_back("progress");
    }
    std::vector<double> Progress() const
    {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    int m_cancelAfter;
    mutable std::mutex m_mutex;
    std::vector<double> m_progress;
    mutable std::vector<std::string> m_calls;
};

// Items run, each with the thread index it was given.
struct ItemLog {
    std::mutex mutex;
    std::vector<std::pair<int, int>> runs;
    void Add(int item, int thread)
    {
        std::lock_guard lock(mutex);
        runs.emplace_back(item, thread);
    }
    std::vector<int> SortedItems()
    {
        std::lock_guard lock(mutex);
        std::vector<int> items;
        for (const auto& run : runs)
            items.push_back(run.first);
        std::sort(items.begin(), items.end());
        return items;
    }
};

} // namespace

TEST(SingleThreadedPool, RunsInOrderReportsAfterEachItemAndStopsWhenCancelled)
{
    struct Row { const char* name; int cancelAfter; std::vector<int> runs; std::vector<double> progress; };
    const Row rows[] = {
        {"not cancelled", -1, {0, 1, 2, 3}, {0.25, 0.5, 0.75, 1.0}},
        {"cancelled after the second item", 2, {0, 1}, {0.25, 0.5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingReporter reporter(row.cancelAfter);
        SingleThreadedPool pool(&reporter);
        std::vector<int> runs;
        pool.parallel({0, 4}, [&](int item, int thread) {
            EXPECT_EQ(thread, 0);
            runs.push_back(item);
        });
        EXPECT_EQ(runs, row.runs);
        EXPECT_EQ(reporter.Progress(), row.progress);
        // Each report is followed by exactly one question.
        const auto calls = reporter.Calls();
        ASSERT_EQ(calls.size(), 2 * row.progress.size());
        for (std::size_t i = 0; i < calls.size(); i += 2) {
            EXPECT_EQ(calls[i], "progress");
            EXPECT_EQ(calls[i + 1], "cancelled?");
        }
    }
    SingleThreadedPool plain;
    EXPECT_EQ(plain.GetNumberOfThreads(), 1);
    EXPECT_EQ(plain.GetThreadIndex(), 0);
}

TEST(SingleThreadedPool, EmptyRangeRunsAndReportsNothingAndAnExceptionLeavesAtOnce)
{
    RecordingReporter reporter;
    SingleThreadedPool pool(&reporter);
    int runs = 0;
    pool.parallel({3, 3}, [&](int, int) { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(reporter.Calls().empty());

    EXPECT_THROW(pool.parallel({0, 5}, [&](int item, int) {
        ++runs;
        if (item == 1)
            throw std::runtime_error("bad item");
    }), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

TEST(MultiThreadedPool, RunsEveryItemOnceWithWorkerIndicesAndReportsRisingProgressEndingAtOne)
{
    RecordingReporter reporter;
    MultiThreadedPool pool(4, &reporter);
    EXPECT_EQ(pool.GetNumberOfThreads(), 4);
    EXPECT_EQ(pool.GetThreadIndex(), -1);
    ItemLog log;
    std::set<int> indices;
    std::mutex indexMutex;
    pool.parallel({10, 110}, [&](int item, int thread) {
        log.Add(item, thread);
        std::lock_guard lock(indexMutex);
        indices.insert(thread);
        EXPECT_EQ(pool.GetThreadIndex(), thread);
    });
    std::vector<int> expected;
    for (int i = 10; i < 110; ++i)
        expected.push_back(i);
    EXPECT_EQ(log.SortedItems(), expected);
    for (int index : indices)
        EXPECT_TRUE(index >= 0 && index < 4) << index;
    const auto progress = reporter.Progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    // The first item never triggers a report, so at most 99 reports precede the final one.
    EXPECT_LE(progress.size(), 100u);
}

TEST(MultiThreadedPool, DefaultThreadCountIsTheProcessorCount)
{
    MultiThreadedPool pool(0);
    EXPECT_EQ(pool.GetNumberOfThreads(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_EQ(pool.GetThreadIndex(), -1);
}

TEST(MultiThreadedPool, EmptyRangeRunsNothingAndReportsOneOnce)
{
    RecordingReporter reporter;
    MultiThreadedPool pool(3, &reporter);
    int runs = 0;
    pool.parallel({5, 5}, [&](int, int) { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(reporter.Progress(), std::vector<double>{1.0});
}

TEST(MultiThreadedPool, ReporterCancelledBeforeTheRunLetsEachWorkerRunAtMostOneItem)
{
    RecordingReporter reporter(0);
    MultiThreadedPool pool(3, &reporter);
    std::atomic<int> runs{0};
    pool.parallel({0, 1000}, [&](int, int) { ++runs; });
    EXPECT_LE(runs.load(), 3);
    EXPECT_TRUE(reporter.Progress().empty());
}

TEST(MultiThreadedPool, NestedRunFromAWorkerRunsInlineWithThatWorkersIndex)
{
    MultiThreadedPool pool(2);
    std::atomic<int> inner{0};
    std::atomic<bool> indexMismatch{false};
    pool.parallel({0, 4}, [&](int, int outerThread) {
        pool.parallel({0, 3}, [&](int, int innerThread) {
            if (innerThread != outerThread)
                indexMismatch = true;
            ++inner;
        });
    });
    EXPECT_EQ(inner.load(), 12);
    EXPECT_FALSE(indexMismatch.load());
}

TEST(MultiThreadedPool, AnItemsExceptionReachesTheCallerOnceAndThePoolStaysUsable)
{
    Win32Test::ClearDebugOutput();
    RecordingReporter reporter;
    MultiThreadedPool pool(3, &reporter);
    int caught = 0;
    try {
        pool.parallel({0, 50}, [](int item, int) {
            if (item == 49)   // the last item: no other item's report can reach 1.0
                throw std::runtime_error("item 49 failed");
        });
    } catch (const std::runtime_error& e) {
        ++caught;
        EXPECT_STREQ(e.what(), "item 49 failed");
    }
    EXPECT_EQ(caught, 1);
    const auto progress = reporter.Progress();
    EXPECT_TRUE(progress.empty() || progress.back() < 1.0);   // no final report after an error

    const auto lines = Win32Test::DebugOutput();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "MultiThreadedPool::parallel -> catch( std::exception& ) : item 49 failed\n"),
              lines.end());

    Win32Test::ClearDebugOutput();
    EXPECT_THROW(pool.parallel({0, 1}, [](int, int) { throw 42; }), int);
    const auto other = Win32Test::DebugOutput();
    EXPECT_NE(std::find(other.begin(), other.end(), "MultiThreadedPool::parallel -> catch( ... )\n"), other.end());

    ItemLog log;
    pool.parallel({0, 20}, [&](int item, int thread) { log.Add(item, thread); });
    EXPECT_EQ(log.SortedItems().size(), 20u);
}

TEST(MultiThreadedPool, TwoOutsideCallersAreServedOneAfterTheOther)
{
    MultiThreadedPool pool(2);
    // Items in flight per run (runs are tagged 1 and 2). Counting them inside the items, rather
    // than resetting a marker after `parallel` returns, cannot mistake the next run's start for
    // an overlap when the first caller is slow to wake.
    std::atomic<int> inFlight[3] = {0, 0, 0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> runs{0};
    auto caller = [&](int tag) {
        pool.parallel({0, 20}, [&, tag](int, int) {
            // Items of the two runs never interleave: a run owns every worker until it ends.
            ++inFlight[tag];
            if (inFlight[3 - tag].load() > 0)
                overlapped = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --inFlight[tag];
            ++runs;
        });
    };
    std::thread first(caller, 1);
    std::thread second(caller, 2);
    first.join();
    second.join();
    EXPECT_EQ(runs.load(), 40);
    EXPECT_FALSE(overlapped.load());
}

TEST(MultiThreadedPool, FailedWorkerStartLeavesAnEmptyPoolThatStartsAfreshNextRun)
{
    MultiThreadedPool pool(4);
    Testing::FailWorkerStart(2);   // the third worker cannot start
    EXPECT_THROW(pool.parallel({0, 10}, [](int, int) {}), std::system_error);
    EXPECT_EQ(pool.GetThreadIndex(), -1);

    ItemLog log;
    pool.parallel({0, 10}, [&](int item, int thread) { log.Add(item, thread); });
    EXPECT_EQ(log.SortedItems().size(), 10u);
}

TEST(MultiThreadedPool, PriorityIsAppliedByTheWorkersAtTheirNextRun)
{
    MultiThreadedPool pool(2);
    pool.SetPriority(-1);   // below normal
    std::atomic<int> belowNormal{0};
    pool.parallel({0, 8}, [&](int, int) {
        if (GetThreadPriority(GetCurrentThread()) == -1)
            ++belowNormal;
    });
    EXPECT_EQ(belowNormal.load(), 8);
}

} // namespace ThreadPoolTests
