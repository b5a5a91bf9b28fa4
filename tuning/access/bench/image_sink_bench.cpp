// The cost of one ImageSink::GetImage on a 4096 x 4096 16-bit frame whose metadata has every
// optional present and three detectors, against one memcpy of the frame's bytes in the same run.
// GetImage addresses the pixels in place and reads the metadata object (some 250 COM calls), so it
// should cost a small fraction of the copy; the ratio is reported as "per_memcpy".
#include "MetadataWriting.h"

#include "Qyr/Prismo/Infra/KelvoAccess/Factory.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>

#include <conduvia/Conduvia.h>
#include <pixelbank/Pixelbank.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace GantryImageBench {

constexpr LONG Side = 4096;
constexpr std::size_t FrameBytes = std::size_t(Side) * Side * 2;

struct Mta {
    Mta() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { ::CoUninitialize(); }
};

// Seconds per memcpy of one frame, measured beside the sink so that both see the same machine.
double MemcpySeconds()
{
    std::vector<std::uint8_t> from(FrameBytes, 1), to(FrameBytes);
    std::memcpy(to.data(), from.data(), FrameBytes);   // touch both once
    const int rounds = 10;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        from[i] = static_cast<std::uint8_t>(i);
        std::memcpy(to.data(), from.data(), FrameBytes);
        benchmark::DoNotOptimize(to.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> from(FrameBytes, 1), to(FrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), FrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FrameBytes));
}

void SinkGetImage(benchmark::State& state)
{
    Mta mta;
    Qyr::Prismo::Infra::Logging::SetLogWriter(nullptr);   // the sink's start-up lines go nowhere
    ATL::CComPtr<Conduvia::IInputFilter> input;
    ::CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter),
                       reinterpret_cast<void**>(&input));
    ATL::CComPtr<Flumen::IPipelineSource> source;
    input->get_Output(&source.p);
    auto sink = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->CreateImageSink(source);

    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(Side, Side, 16, 0, &image.p);
    auto metadata = GantryTestSupport::MetadataOf(GantryTestSupport::FullRecord());
    input->put_Metadata(metadata);
    input->SendImage(image);
    // The frame reaches the sink's filter on the pipeline's thread.
    for (;;) {
        try {
            sink->GetImage();
            break;
        } catch (const std::invalid_argument&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const double copy = MemcpySeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto result = sink->GetImage();
        benchmark::DoNotOptimize(result.PixelAddress(Side - 1, Side - 1));
    }
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = copy * 1e6;
    state.counters["get_image_us"] = each * 1e6;
    state.counters["per_memcpy"] = each / copy;
}

BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(SinkGetImage)->Unit(benchmark::kMicrosecond);

} // namespace GantryImageBench

BENCHMARK_MAIN();
