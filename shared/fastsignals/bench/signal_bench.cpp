// Emission and connect+disconnect cost of fastsignals::signal against boost::signals2::signal
// with the same slots, in one run.
#include <fastsignals/signal.h>

#include <benchmark/benchmark.h>
#include <boost/signals2/signal.hpp>

namespace {

int g_sink = 0;

void Slot(int v)
{
    benchmark::DoNotOptimize(g_sink += v);
}

void FastEmit(benchmark::State& state)
{
    fastsignals::signal<void(int)> sig;
    for (int i = 0; i < state.range(0); ++i)
        sig.connect([](int v) { Slot(v); });
    for (auto _ : state)
        sig(1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BoostEmit(benchmark::State& state)
{
    boost::signals2::signal<void(int)> sig;
    for (int i = 0; i < state.range(0); ++i)
        sig.connect([](int v) { Slot(v); });
    for (auto _ : state)
        sig(1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FastConnectDisconnect(benchmark::State& state)
{
    fastsignals::signal<void(int)> sig;
    for (auto _ : state)
    {
        fastsignals::connection c = sig.connect([](int v) { Slot(v); });
        c.disconnect();
    }
}

void BoostConnectDisconnect(benchmark::State& state)
{
    boost::signals2::signal<void(int)> sig;
    for (auto _ : state)
    {
        boost::signals2::connection c = sig.connect([](int v) { Slot(v); });
        c.disconnect();
    }
}

} // namespace

BENCHMARK(FastEmit)->Arg(1)->Arg(10);
BENCHMARK(BoostEmit)->Arg(1)->Arg(10);
BENCHMARK(FastConnectDisconnect);
BENCHMARK(BoostConnectDisconnect);

BENCHMARK_MAIN();
