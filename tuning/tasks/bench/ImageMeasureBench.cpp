// The tuning tasks' image measures on one 4096 x 4096 unsigned 16-bit frame, single-threaded,
// against OpenCV on the same pixels: statistics against meanStdDev + minMaxLoc, the outlier
// threshold against compare + setTo, the contrast stretch against normalize (NORM_MINMAX).
#include "Qyr/Prismo/Tasks/Basic/ImageStatistics.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <random>
#include <vector>

namespace ImageMeasureBench {

// Runs each tuning measure and its OpenCV counterpart over one shared frame that is built on first
// use. The threshold pair copies the pixels back from an untouched master before each iteration,
// with the clock paused; the stretch pair restores once and writes to a separate output buffer.
// The image headers and OpenCV matrices refer to the frame's vectors by address, so these must not
// be resized.
constexpr int kSide = 4096;

using Qyr::Prismo::Unmanaged::MicroscopeImage;
using Qyr::Prismo::Unmanaged::RawImage;

// A frame of noise around 1000 with a few hot pixels, and its untouched copy.
struct Frame {
    std::vector<std::uint16_t> master;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint16_t> output;
    RawImage header;
    RawImage outputHeader;
    MicroscopeImage image;

    Frame() : master(static_cast<std::size_t>(kSide) * kSide), pixels(master.size()), output(master.size())
    {
        // The fixed seed gives the same frame on each run with the same standard library.
        std::mt19937 random(11);
        std::normal_distribution<float> noise(1000.0f, 30.0f);
        // Zero lies more than 33 deviations below the centre (1000 / 30), so the conversion to an
        // unsigned type does not meet negative values in practice. Fractions are cut off.
        for (auto& p : master)
            p = static_cast<std::uint16_t>(noise(random));
        // Positions may repeat, so there are at most 50 hot pixels.
        for (int i = 0; i < 50; ++i)
            master[static_cast<std::size_t>(random()) % master.size()] = 60000;
        // Copied once the hot pixels are in place, so the first benchmark already sees them.
        pixels = master;
        header = Describe(pixels.data());
        outputHeader = Describe(output.data());
        image = MicroscopeImage(header, Qyr::Prismo::Unmanaged::ImageMetadata{});
    }
    static RawImage Describe(std::uint16_t* data)
    {
        RawImage raw;
        raw.pixelType = Qyr::Imaging::PixelType::UInt16;
        raw.width = kSide;
        raw.height = kSide;
        raw.pixelStride = 2;
        // Strides are in bytes: 2 x 4096 = 8192 per line, without padding.
        raw.lineStride = 2 * kSide;
        raw.data = reinterpret_cast<const std::uint8_t*>(data);
        return raw;
    }
    // Copies in place, so the addresses held by the headers and matrices stay valid.
    void Restore() { std::memcpy(pixels.data(), master.data(), master.size() * 2); }
    // Wraps the pixels without copying them; writing to the matrix changes the frame.
    cv::Mat Mat() { return cv::Mat(kSide, kSide, CV_16UC1, pixels.data()); }
};

Frame& TheFrame()
{
    // Each benchmark calls this ahead of its loop, so building the frame is not timed.
    static Frame frame;
    cv::setNumThreads(1);
    return frame;
}

void Statistics(benchmark::State& state)
{
    Frame& frame = TheFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(Qyr::Prismo::Tasks::Basic::CalculateImageStatistics(frame.image));
}
BENCHMARK(Statistics)->Unit(benchmark::kMillisecond);

void OpenCvMeanStdDevMinMax(benchmark::State& state)
{
    Frame& frame = TheFrame();
    const cv::Mat mat = frame.Mat();
    for (auto _ : state) {
        cv::Scalar mean, deviation;
        double low = 0, high = 0;
        cv::meanStdDev(mat, mean, deviation);
        cv::minMaxLoc(mat, &low, &high);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(high);
    }
}
BENCHMARK(OpenCvMeanStdDevMinMax)->Unit(benchmark::kMillisecond);

void ThresholdOutliers(benchmark::State& state)
{
    Frame& frame = TheFrame();
    for (auto _ : state) {
        state.PauseTiming();
        frame.Restore();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Qyr::Prismo::Tasks::Basic::ThresholdImage(frame.image, 12.0));
    }
}
BENCHMARK(ThresholdOutliers)->Unit(benchmark::kMillisecond);

void OpenCvCompareSetTo(benchmark::State& state)
{
    Frame& frame = TheFrame();
    cv::Mat mat = frame.Mat();
    cv::Mat mask;
    for (auto _ : state) {
        state.PauseTiming();
        frame.Restore();
        state.ResumeTiming();
        // 1360 is the noise centre plus twelve of its nominal deviations, 1000 + 12 x 30, in line
        // with the factor 12.0 used above.
        cv::compare(mat, 1360, mask, cv::CMP_GT);
        mat.setTo(1000, mask);
        benchmark::DoNotOptimize(mat.data);
    }
}
BENCHMARK(OpenCvCompareSetTo)->Unit(benchmark::kMillisecond);

void Stretch(benchmark::State& state)
{
    Frame& frame = TheFrame();
    // Undoes what the threshold benchmarks did to the shared pixels.
    frame.Restore();
    for (auto _ : state)
        Qyr::Prismo::Tasks::Basic::NormalizeImage(frame.image, frame.outputHeader, 0.0, 1.0);
}
BENCHMARK(Stretch)->Unit(benchmark::kMillisecond);

void OpenCvNormalize(benchmark::State& state)
{
    Frame& frame = TheFrame();
    frame.Restore();
    const cv::Mat mat = frame.Mat();
    // Already has the size and type of the result, so OpenCV writes into this buffer and does not
    // allocate another.
    cv::Mat out(kSide, kSide, CV_16UC1, frame.output.data());
    for (auto _ : state)
        cv::normalize(mat, out, 0, 65535, cv::NORM_MINMAX);
}
BENCHMARK(OpenCvNormalize)->Unit(benchmark::kMillisecond);

} // namespace ImageMeasureBench

BENCHMARK_MAIN();
