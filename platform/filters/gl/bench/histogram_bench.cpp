// The image node's per-frame histogram (1,024 bins and the statistics, ComputeHistogram) of a
// 2048 x 2048 frame of 32-bit floats against one of 16-bit unsigned integers of the same size,
// in one run: frames per second of each (items_per_second). The float frame holds a smooth field
// with noise over a few thousand counts, as a processed image does; the integer frame the same
// values rounded.

#include "filters/OpenGlFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr unsigned int kSide = 2048;
constexpr unsigned int kBins = 1024;

// The same field for both frames: a slow wave, a ramp and Gaussian noise.
double FieldValue(unsigned int x, unsigned int y, double noise)
{
    return 2000.0 + 800.0 * std::sin(x * 0.01) * std::cos(y * 0.013) + 0.3 * x + noise;
}

template <class T>
std::vector<T> MakeFrame()
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 40.0);
    std::vector<T> pixels(std::size_t(kSide) * kSide);
    for (unsigned int y = 0; y < kSide; ++y)
        for (unsigned int x = 0; x < kSide; ++x) {
            const double v = FieldValue(x, y, noise(random));
            pixels[std::size_t(y) * kSide + x] = static_cast<T>(std::is_integral_v<T> ? std::lround(v) : v);
        }
    return pixels;
}

template <class T>
Qyr::Imaging::dynamic_image_ref RefOf(std::vector<T>& pixels, Qyr::Imaging::PixelType::type type)
{
    Qyr::Imaging::dynamic_image_ref image;
    image.size = {kSide, kSide};
    image.offset = 0;
    image.pixel_stride = sizeof(T);
    image.row_stride = static_cast<std::ptrdiff_t>(sizeof(T) * kSide);
    image.data = pixels.data();
    image.pixel_type = type;
    return image;
}

template <class T>
void Histogram(benchmark::State& state, Qyr::Imaging::PixelType::type type)
{
    std::vector<T> pixels = MakeFrame<T>();
    const Qyr::Imaging::dynamic_image_ref image = RefOf(pixels, type);
    Qyr::Oskel::Filters::Histogram histogram;
    Qyr::Oskel::Filters::Statistics statistics;
    for (auto _ : state) {
        Qyr::Oskel::Filters::ComputeHistogram(image, kBins, histogram, statistics);
        benchmark::DoNotOptimize(histogram.bins.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_HistogramUInt16(benchmark::State& state)
{
    Histogram<std::uint16_t>(state, Qyr::Imaging::PixelType::UInt16);
}

void BM_HistogramFloat32(benchmark::State& state)
{
    Histogram<float>(state, Qyr::Imaging::PixelType::Float32);
}

} // namespace

BENCHMARK(BM_HistogramUInt16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistogramFloat32)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
