// The spectral filter's convolution: a 128 x 128 x 2048 float spectrum image smoothed with the
// Gaussian kernel of sigma 1 (nine taps), SpatialConvolveSpectrumImage on a one-thread pool and
// on all threads, against OpenCV's sepFilter2D (BORDER_REFLECT_101, the same border rule) over
// the 2048 channel planes, which are prepared outside the timing. The OpenCV run also reports
// the largest difference between the two results.
#include "Operations/SpectralFilterOperation.h"

#include "BrixLib/Reduction.h"
#include "spectrum/SpectrumImageView.h"
#include "thread/ThreadPool.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace SpectralFilterBenchmarks {

using namespace Qyr::Imaging;

constexpr int Side = 128;
constexpr int Bins = 2048;

struct Cube {
    std::vector<float> values = std::vector<float>(static_cast<std::size_t>(Side) * Side * Bins);
    std::unique_ptr<Spectrum::ContiguousSpectrumImageView> view;

    Cube()
    {
        Spectrum::layout_2d layout{Side, Side, static_cast<std::int64_t>(Bins) * 4, static_cast<std::int64_t>(Bins) * 4 * Side};
        view = std::make_unique<Spectrum::ContiguousSpectrumImageView>(
            Spectrum::dynamic_spectrum_image_ref(values.data(), Spectrum::Float32, Bins, layout, {}));
    }
};

const std::vector<float>& Kernel()
{
    static const auto kernel = Qyr::Oskel::DataModel::SpectralFilterOperation::GetKernel({});
    return kernel;
}

Cube& Source()
{
    static Cube cube = [] {
        Cube c;
        std::mt19937 random(3);
        for (auto& v : c.values)
            v = static_cast<float>(random() % 5);
        return c;
    }();
    return cube;
}

void Convolve(benchmark::State& state, int threads)
{
    Cube destination;
    Thread::MultiThreadedPool pool(threads);
    for (auto _ : state)
        Brix::SpatialConvolveSpectrumImage(&pool, Source().view.get(), Kernel(), destination.view.get());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Side) * Side * Bins);
}

void BM_SpatialConvolve_OneThread(benchmark::State& state)
{
    Convolve(state, 1);
}
void BM_SpatialConvolve_AllThreads(benchmark::State& state)
{
    Convolve(state, 0);
}

// The largest difference between the two results, outside the timing: both must compute the
// same smoothing for the rates to compare.
double LargestDifference(const std::vector<cv::Mat>& opencv)
{
    Cube ours;
    Thread::MultiThreadedPool pool(1);
    Brix::SpatialConvolveSpectrumImage(&pool, Source().view.get(), Kernel(), ours.view.get());
    double largest = 0;
    for (int b = 0; b < Bins; ++b)
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                largest = std::max(largest, std::abs(static_cast<double>(opencv[b].at<float>(y, x)) -
                                                     ours.values[(static_cast<std::size_t>(y) * Side + x) * Bins + b]));
    return largest;
}

void BM_OpenCvSepFilter2D(benchmark::State& state)
{
    cv::setNumThreads(1);
    std::vector<cv::Mat> planes(Bins), results(Bins);
    for (int b = 0; b < Bins; ++b) {
        planes[b] = cv::Mat(Side, Side, CV_32F);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                planes[b].at<float>(y, x) = Source().values[(static_cast<std::size_t>(y) * Side + x) * Bins + b];
    }
    const cv::Mat kernel(1, static_cast<int>(Kernel().size()), CV_32F, const_cast<float*>(Kernel().data()));
    for (auto _ : state)
        for (int b = 0; b < Bins; ++b)
            cv::sepFilter2D(planes[b], results[b], CV_32F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Side) * Side * Bins);
    state.counters["largest_difference"] = LargestDifference(results);
}

BENCHMARK(BM_SpatialConvolve_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpatialConvolve_AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvSepFilter2D)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace SpectralFilterBenchmarks

BENCHMARK_MAIN();
