// The compressed spectrum image against a dense array of the same shape (256 x 256 pixels, 2048
// UInt16 channels), in one run:
// (a) event accumulation: AddEvents of 10^7 events in scan order (pixel after pixel, random
//     channels) against incrementing the dense std::vector<uint16_t>; rates are events/s;
// (b) dense read: a full-image GetSlice on a 4-thread pool against memcpy of the dense bytes;
//     rates are bytes/s of the image, in wall time (the pool works on other threads).
#include "spectrum/CompressedSpectrumImage.h"
#include "thread/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace CubeBench {

using namespace Qyr::Imaging::Spectrum;

constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr int kBins = 2048;
constexpr std::size_t kEvents = 10'000'000;
constexpr std::size_t kValues = std::size_t(kWidth) * kHeight * kBins;

const std::vector<Event>& ScanOrderEvents()
{
    static const std::vector<Event> events = [] {
        std::vector<Event> out(kEvents);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> bin(0, kBins - 1);
        const std::size_t pixels = std::size_t(kWidth) * kHeight;
        for (std::size_t i = 0; i < kEvents; ++i) {
            const std::size_t pixel = i * pixels / kEvents;   // scan order: pixel after pixel
            out[i] = {std::uint16_t(pixel % kWidth), std::uint16_t(pixel / kWidth), std::uint16_t(bin(random))};
        }
        return out;
    }();
    return events;
}

void AddEventsCompressed(benchmark::State& state)
{
    const auto& events = ScanOrderEvents();
    for (auto _ : state) {
        Qyr::Imaging::Thread::SingleThreadedPool pool;
        CompressedSpectrumImage image(pool, UInt16, kBins, {kWidth, kHeight}, {}, nullptr);
        image.AddEvents(events.data(), events.size());
        benchmark::DoNotOptimize(&image);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kEvents));
}

void AddEventsDense(benchmark::State& state)
{
    const auto& events = ScanOrderEvents();
    for (auto _ : state) {
        std::vector<std::uint16_t> dense(kValues);
        for (const Event& e : events)
            ++dense[(std::size_t(e.y) * kWidth + e.x) * kBins + e.bin];
        benchmark::DoNotOptimize(dense.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kEvents));
}

void DenseReadCompressed(benchmark::State& state)
{
    Qyr::Imaging::Thread::SingleThreadedPool single;
    CompressedSpectrumImage image(single, UInt16, kBins, {kWidth, kHeight}, {}, nullptr);
    image.AddEvents(ScanOrderEvents().data(), ScanOrderEvents().size());
    Qyr::Imaging::Thread::MultiThreadedPool pool(4);
    dynamic_spectrum_image_ref destination = image.GetSlice(pool, {0, 0, kWidth, kHeight}, {0, kBins}, nullptr);
    for (auto _ : state) {
        auto slice = image.GetSlice(pool, {0, 0, kWidth, kHeight}, {0, kBins}, &destination);
        benchmark::DoNotOptimize(slice.data);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kValues * 2));
}

void DenseReadMemcpy(benchmark::State& state)
{
    std::vector<std::uint16_t> source(kValues, 1);
    std::vector<std::uint16_t> target(kValues);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kValues * 2);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kValues * 2));
}

BENCHMARK(AddEventsCompressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AddEventsDense)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(DenseReadCompressed)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(DenseReadMemcpy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace CubeBench

BENCHMARK_MAIN();
