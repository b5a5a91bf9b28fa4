// Frames per second through the drift-corrected integration chain of the data model: a stored
// series of 1024 x 1024 16-bit frames, drifting by a known shift, played by the frame
// integration operation (retrieval, shift measure against the running integral, integration of
// the shifted frame, store into the output image) until its completion signal. Against it, in
// the same run: a bare FFTW cross-correlation of each frame with the first (two forward
// transforms... one of them cached, product, inverse, peak search) and an integer
// shift-and-add of the frame into an accumulator. Both report frames per second (items per
// second) and the CPU time of the whole process.
#include "TestExperiment.h"

#include "CorrelationFunction.h"
#include "Image/Image.h"
#include "Operations/FrameIntegrationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/TypedOutputs.h"

#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace DriftIntegrationBench {

using namespace Qyr::Oskel::DataModel;
namespace Filters = Qyr::Oskel::Filters;
namespace Threading = Qyr::Oskel::Threading;

constexpr LONG Side = 1024;
constexpr int Frames = 8;
constexpr double DriftX = 2.5;   // pixels per frame
constexpr double DriftY = -1.5;

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

// A smooth texture with fine detail, seen moved by (dx, dy), as 16-bit counts with a little
// deterministic noise.
std::vector<std::uint16_t> Texture(double dx, double dy, unsigned seed)
{
    std::vector<std::uint16_t> pixels(static_cast<size_t>(Side) * Side);
    unsigned state = seed * 2654435761u + 1;
    for (LONG y = 0; y < Side; ++y)
        for (LONG x = 0; x < Side; ++x) {
            const double u = x - dx, v = y - dy;
            const double signal = 2000 + 800 * std::sin(u * 0.031) * std::cos(v * 0.027) + 500 * std::sin((u + 2 * v) * 0.011) +
                                  300 * std::cos(u * 0.093 - v * 0.071);
            state = state * 1103515245u + 12345u;
            const double noise = static_cast<double>((state >> 16) & 0xFF) - 128.0;
            pixels[static_cast<size_t>(y * Side + x)] = static_cast<std::uint16_t>(std::clamp(signal + noise, 0.0, 65535.0));
        }
    return pixels;
}

ATL::CComPtr<Pixelbank::IRawImage2> RawOf(const std::vector<std::uint16_t>& pixels)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(Side, Side, 16, 0, &image);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* data = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &data);
    for (LONG y = 0; y < Side; ++y)
        std::memcpy(data + layout.dataOffset + y * layout.rowStride, pixels.data() + y * Side, Side * sizeof(std::uint16_t));
    return image;
}

const std::vector<std::vector<std::uint16_t>>& Series()
{
    static const auto series = [] {
        std::vector<std::vector<std::uint16_t>> frames;
        for (int i = 0; i < Frames; ++i)
            frames.push_back(Texture(DriftX * i, DriftY * i, static_cast<unsigned>(i)));
        return frames;
    }();
    return series;
}

// A root operation publishing a stored image as its image-series output.
class StoredSeries : public InputOperation
{
public:
    StoredSeries(Experiment& experiment, Threading::BackgroundWorker&, Image* image)
        : InputOperation(experiment), series(*this, image)
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    ImageSeriesOutput series;
};

void IntegrationChain(benchmark::State& state)
{
    Mta mta;
    auto experiment = std::make_unique<Testing::TestExperiment>();
    auto& network = experiment->GetOperationNetwork();
    Filters::MemoryImageData input;
    for (int i = 0; i < Frames; ++i)
        input.Append(RawOf(Series()[static_cast<size_t>(i)]), nullptr, std::chrono::milliseconds(10 * (i + 1)));
    auto inputImage = std::make_unique<Image>(*experiment, std::vector<Filters::IImageData*>{&input});
    auto* source = network.CreateOperation<StoredSeries>(inputImage.get());

    auto runOnce = [&] {
        Filters::MemoryImageData output;
        Image outputImage(*experiment, std::vector<Filters::IImageData*>{&output});
        // The run ends with the completion signal, waited for asleep: a thread polling beside the
        // chain would take turns on the cores it measures.
        std::mutex mutex;
        std::condition_variable completed;
        bool complete = false;
        auto* integration = network.CreateOperation<FrameIntegrationOperation>(&outputImage, CorrelationFunction{0}, 0.5, false);
        fastsignals::scoped_connection done = integration->ConnectFrameIntegrationCompleted([&] {
            std::lock_guard lock(mutex);
            complete = true;
            completed.notify_all();
        });
        integration->Connect(source->series);
        {
            std::unique_lock lock(mutex);
            if (!completed.wait_for(lock, std::chrono::seconds(60), [&] { return complete; }))
                throw std::runtime_error("the frame integration did not complete within a minute");
        }
        network.DeleteOperation(integration);
        experiment->GetBackgroundWorker().Wait();
        return output.GetFrameCount();
    };
    runOnce();   // warm-up: plans and working memory
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnce());
    state.SetItemsProcessed(state.iterations() * Frames);
    network.DeleteOperation(source);
    inputImage.reset();
    experiment.reset();
}

struct FftwFree {
    void operator()(void* p) const { fftwf_free(p); }
};

void BareCorrelationShiftAndAdd(benchmark::State& state)
{
    constexpr int columns = Side / 2 + 1;
    const size_t half = static_cast<size_t>(columns) * Side;
    std::unique_ptr<float, FftwFree> frame(fftwf_alloc_real(Side * Side)), correlation(fftwf_alloc_real(Side * Side));
    std::unique_ptr<fftwf_complex, FftwFree> reference(fftwf_alloc_complex(half)), spectrum(fftwf_alloc_complex(half));
    fftwf_plan forward = fftwf_plan_dft_r2c_2d(Side, Side, frame.get(), spectrum.get(), FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_2d(Side, Side, spectrum.get(), correlation.get(), FFTW_MEASURE);
    std::vector<float> sum(static_cast<size_t>(Side) * Side);
    const auto& series = Series();

    auto load = [&](const std::vector<std::uint16_t>& pixels) {
        for (size_t i = 0; i < pixels.size(); ++i)
            frame.get()[i] = pixels[i];
    };
    auto runOnce = [&] {
        std::fill(sum.begin(), sum.end(), 0.0f);
        load(series[0]);
        fftwf_execute_dft_r2c(forward, frame.get(), reference.get());
        for (int f = 0; f < Frames; ++f) {
            load(series[static_cast<size_t>(f)]);
            fftwf_execute_dft_r2c(forward, frame.get(), spectrum.get());
            for (size_t i = 0; i < half; ++i) {
                const float ar = reference.get()[i][0], ai = reference.get()[i][1];
                const float br = spectrum.get()[i][0], bi = spectrum.get()[i][1];
                spectrum.get()[i][0] = br * ar + bi * ai;
                spectrum.get()[i][1] = bi * ar - br * ai;
            }
            fftwf_execute_dft_c2r(inverse, spectrum.get(), correlation.get());
            const long peak = static_cast<long>(std::max_element(correlation.get(), correlation.get() + Side * Side) - correlation.get());
            long sx = peak % Side, sy = peak / Side;
            if (sx > Side / 2)
                sx -= Side;
            if (sy > Side / 2)
                sy -= Side;
            // Shift back and add (the overlap only).
            for (long y = std::max(0L, -sy); y < std::min<long>(Side, Side - sy); ++y) {
                const std::uint16_t* in = series[static_cast<size_t>(f)].data() + (y + sy) * Side;
                float* out = sum.data() + y * Side;
                for (long x = std::max(0L, -sx); x < std::min<long>(Side, Side - sx); ++x)
                    out[x] += in[x + sx];
            }
        }
        return sum[static_cast<size_t>(Side / 2 * Side + Side / 2)];
    };
    runOnce();
    for (auto _ : state)
        benchmark::DoNotOptimize(runOnce());
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    state.SetItemsProcessed(state.iterations() * Frames);
}

BENCHMARK(IntegrationChain)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3);
BENCHMARK(BareCorrelationShiftAndAdd)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3);

} // namespace DriftIntegrationBench

BENCHMARK_MAIN();
