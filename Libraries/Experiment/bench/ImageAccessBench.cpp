// Writing a frame into an image through a write access, against memcpy of the same bytes into
// plain memory measured in the same run: a 4096 x 4096 16-bit frame copied row by row through
// the access's strides, the access ended (the changed signal fires to one slot). And the cost of
// taking and ending an empty read access, to be set against the same memcpy.
#include "ExperimentTesting.h"
#include "Image/Image.h"

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ImageAccessBenchmarks {

using namespace Qyr::Oskel::DataModel;

constexpr unsigned int Side = 4096;

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

std::vector<std::uint16_t> SourceFrame()
{
    std::vector<std::uint16_t> frame(std::size_t(Side) * Side);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint16_t(i * 2654435761u >> 16);
    return frame;
}

void FrameMemcpy(benchmark::State& state)
{
    const auto source = SourceFrame();
    std::vector<std::uint16_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(std::uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(source.size() * sizeof(std::uint16_t)));
}
BENCHMARK(FrameMemcpy)->Unit(benchmark::kMillisecond);

void FrameThroughWriteAccess(benchmark::State& state)
{
    ComScope com;
    Testing::TestExperiment experiment;
    Image image(experiment, Qyr::Imaging::size_2d<unsigned int>{Side, Side}, Qyr::Imaging::PixelType::UInt16);
    int changes = 0;
    image.ConnectChanged([&] { ++changes; });
    const auto source = SourceFrame();
    const std::size_t rowBytes = Side * sizeof(std::uint16_t);
    for (auto _ : state) {
        auto access = image.GetWriteAccess();
        auto* first = static_cast<char*>(access.data) + access.originOffset;
        for (int y = 0; y < access.height; ++y)
            std::memcpy(first + y * access.lineStride, source.data() + std::size_t(y) * Side, rowBytes);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(changes);
    state.SetBytesProcessed(state.iterations() * std::int64_t(source.size() * sizeof(std::uint16_t)));
}
BENCHMARK(FrameThroughWriteAccess)->Unit(benchmark::kMillisecond);

void EmptyReadAccess(benchmark::State& state)
{
    ComScope com;
    Testing::TestExperiment experiment;
    Image image(experiment, Qyr::Imaging::size_2d<unsigned int>{Side, Side}, Qyr::Imaging::PixelType::UInt16);
    for (auto _ : state) {
        auto access = image.GetReadAccess();
        benchmark::DoNotOptimize(access.data);
    }
}
BENCHMARK(EmptyReadAccess)->Unit(benchmark::kMicrosecond);

} // namespace ImageAccessBenchmarks

BENCHMARK_MAIN();
