// One run of the simulator's image work against OpenCV: the rotation of a 1389 x 1389 16-bit
// image by 0.3 rad (nearest, constant fill) against cv::warpAffine, the tiled copy of a
// column-major 982 x 982 view against cv::transpose, and the screen images per second of the
// default image.
#include "Simulator/Models/BeamArithmetic.h"
#include "Simulator/Models/ScreenImage.h"
#include "Simulator/Models/SimulatorImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace SimulatorBench {

using namespace Qyr::Tem::Kelvo::Simulator;

// Fills a square test image with a repeating ramp. The mask keeps the low ten bits, so values stay
// within 0 to 1023: x = 100, y = 50 gives 700 + 650 = 1350, stored as 326.
SimulatorImage Pattern(std::int32_t side)
{
    SimulatorImage image(side, side);
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x)
            image.View().at(x, y) = static_cast<std::uint16_t>((x * 7 + y * 13) & 0x3FF);
    return image;
}

void RotateImage1389(benchmark::State& state)
{
    const SimulatorImage image = Pattern(1389);
    for (auto _ : state)
        benchmark::DoNotOptimize(RotateImage(image, 0.3, 1023));
}
BENCHMARK(RotateImage1389)->Unit(benchmark::kMillisecond);

void OpenCvWarpAffine1389(benchmark::State& state)
{
    // Holds OpenCV to one thread, so its time does not depend on the number of cores.
    cv::setNumThreads(1);
    const SimulatorImage image = Pattern(1389);
    // The matrix header borrows the image's buffer without copying, so the image must outlive it.
    // The cast only satisfies the constructor, since the warp reads this input and writes
    // elsewhere. No row step is given, so rows must be contiguous.
    cv::Mat input(1389, 1389, CV_16UC1, const_cast<std::uint16_t*>(image.Pixels().data()));
    const double c = std::cos(0.3), s = std::sin(0.3), half = 1389 / 2.0;
    // Rotation about the image centre: the third column moves the centre back onto itself. With
    // half = 694.5, the first row maps (half, half) to c * half + s * half + half - c * half - s *
    // half = 694.5.
    cv::Mat matrix = (cv::Mat_<double>(2, 3) << c, s, half - c * half - s * half, -s, c, half + s * half - c * half);
    // Declared outside the loop, so the first pass allocates it and later passes reuse the buffer.
    cv::Mat output;
    for (auto _ : state) {
        cv::warpAffine(input, output, matrix, input.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(1023));
        benchmark::DoNotOptimize(output.data);
    }
}
BENCHMARK(OpenCvWarpAffine1389)->Unit(benchmark::kMillisecond);

void CopyImageColumnMajor982(benchmark::State& state)
{
    SimulatorImage source = Pattern(982), target(982, 982);
    ImageView columns = source.View();
    // Exchanging the strides makes a step in x walk down a stored column without moving a pixel.
    // This fits the buffer only because both sides are 982.
    std::swap(columns.stride_x, columns.stride_y);
    for (auto _ : state) {
        CopyImage(columns, target.View());
        benchmark::DoNotOptimize(target.Pixels().data());
    }
}
BENCHMARK(CopyImageColumnMajor982)->Unit(benchmark::kMillisecond);

void OpenCvTranspose982(benchmark::State& state)
{
    cv::setNumThreads(1);
    const SimulatorImage source = Pattern(982);
    cv::Mat input(982, 982, CV_16UC1, const_cast<std::uint16_t*>(source.Pixels().data()));
    cv::Mat output;
    for (auto _ : state) {
        cv::transpose(input, output);
        benchmark::DoNotOptimize(output.data);
    }
}
BENCHMARK(OpenCvTranspose982)->Unit(benchmark::kMillisecond);

void DrawScreenImageDefault(benchmark::State& state)
{
    SimulatorSettings settings;
    settings.imageSize = {982, 982};
    MicroscopeState microscope;
    microscope.gunLens = settings.referenceGunLens;
    microscope.pixelSize = {ScreenPixelSize(1), ScreenPixelSize(1)};
    microscope.imageSize = settings.imageSize;
    microscope.c2 = 0.5;
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawScreenImage(settings, microscope));
    // The rate flag divides the count by the measured time: 200 iterations in 4 seconds are
    // reported as 50.
    state.counters["images_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DrawScreenImageDefault)->Unit(benchmark::kMillisecond);

} // namespace SimulatorBench

BENCHMARK_MAIN();
