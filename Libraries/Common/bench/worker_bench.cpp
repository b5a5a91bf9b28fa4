// BackgroundWorker against a bare boost.asio io_context running on one thread:
//  - Post throughput: functions executed per second (items_per_second);
//  - Call round trip: the time from the call until the caller has the result.
// Both sides run the same function (one increment) and the same std::function copy per item.

#include "Threading/BackgroundWorker.h"

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <thread>

using Qyr::Oskel::Threading::BackgroundWorker;

namespace {

constexpr int kBatch = 10000;

// A bare io_context with one thread and a work guard, as BackgroundWorker has.
struct BareLoop {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread{[this] { io.run(); }};
    ~BareLoop()
    {
        guard.reset();
        io.stop();
        thread.join();
    }
    void Drain()
    {
        std::promise<void> done;
        boost::asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
    }
};

void BM_Post_Bare(benchmark::State& state)
{
    BareLoop loop;
    std::uint64_t counter = 0;
    const std::function<void()> work = [&counter] { ++counter; };
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            boost::asio::post(loop.io, work);
        loop.Drain();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    benchmark::DoNotOptimize(counter);
}

void BM_Post_BackgroundWorker(benchmark::State& state)
{
    BackgroundWorker worker("Bench");
    std::uint64_t counter = 0;
    const std::function<void()> work = [&counter] { ++counter; };
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            worker.Post(work);
        worker.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    benchmark::DoNotOptimize(counter);
}

void BM_Call_Bare(benchmark::State& state)
{
    BareLoop loop;
    std::uint64_t counter = 0;
    const std::function<void()> work = [&counter] { ++counter; };
    for (auto _ : state) {
        std::promise<void> done;
        boost::asio::post(loop.io, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }
    benchmark::DoNotOptimize(counter);
}

void BM_Call_BackgroundWorker(benchmark::State& state)
{
    BackgroundWorker worker("Bench");
    std::uint64_t counter = 0;
    const std::function<void()> work = [&counter] { ++counter; };
    for (auto _ : state)
        worker.Call(work);
    benchmark::DoNotOptimize(counter);
}

} // namespace

BENCHMARK(BM_Post_Bare)->UseRealTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Post_BackgroundWorker)->UseRealTime()->MinTime(0.3)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Call_Bare)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Call_BackgroundWorker)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
