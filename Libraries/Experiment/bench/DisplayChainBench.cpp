// Frames through the display chain's GPU image node: 2048 x 2048 16-bit frames pushed into the
// OpenGL filter stand-in behind an ImageNode (histogram with 1024 bins, statistics, the region
// copy into the shared buffer and the display update), against memcpy of the same frames in the
// same run. Both report frames per second (items per second).
#include "ImageNode.h"
#include "InputNodes.h"

#include "filters/OpenGlFilter.h"
#include "pixelbank/Pixelbank.h"

#include "Threading/BackgroundWorker.h"

#include <objbase.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace DisplayChainBenchmarks {

constexpr LONG Side = 2048;

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

ATL::CComPtr<Pixelbank::IRawImage2> Frame(int seed)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(Side, Side, 16, 0, &image);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < Side; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(pixels + y * layout.rowStride);
        for (LONG x = 0; x < Side; ++x)
            row[x] = static_cast<std::uint16_t>((x * 31 + y * 17 + seed) & 0xFFF);
    }
    return image;
}

void FramesThroughImageNode(benchmark::State& state)
{
    ComScope com;
    Qyr::Oskel::Threading::BackgroundWorker worker("DisplayChainBench");
    Qyr::Oskel::ProcessingNetwork::ImageNode node(worker, 1);
    Qyr::Oskel::DataProcessing::ImageInputNode input;
    auto sink = node.GetSink(1);
    sink->Connect(*input.GetSource(1));
    const auto frame = Frame(0);
    for (auto _ : state) {
        input.PushImage(frame, nullptr);
        node.Flush();
    }
    sink->Disconnect();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FramesThroughImageNode)->Unit(benchmark::kMillisecond)->UseRealTime();

void FramesByMemcpy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(Side) * Side * sizeof(std::uint16_t);
    std::vector<std::uint8_t> source(bytes, 7);
    std::vector<std::uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FramesByMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace DisplayChainBenchmarks

BENCHMARK_MAIN();
