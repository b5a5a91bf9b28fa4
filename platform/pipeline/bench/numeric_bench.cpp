// The numerical filters against their bare baselines, in one run:
// - FFT filter, 2048 × 2048 float, against a bare FFTW real-to-complex plan with the flags the
//   filters plan with (FFTW_MEASURE);
// - kernel convolution, 9 taps, 4096 × 4096 float, against OpenCV's sepFilter2D (mirror border);
// - shift measure, 1024 × 1024 frames, against a bare FFTW cross-correlation (two forward
//   transforms, product, one inverse, peak search);
// - image arithmetic (subtract), 4096 × 4096 float, against OpenCV's subtract.
// Filters are fed by an input filter and flushed after every frame (no overlap of frames is
// counted); their output is unlinked. Both wall time and the CPU time of the whole process (all
// threads: the filters compute on their own) are reported; on a shared, loaded machine the CPU
// times give the steadier ratios.
#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"

#include <atlbase.h>
#include <objbase.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace NumericBench {

// Times each numerical filter next to the same computation done directly with FFTW or OpenCV on
// the same synthetic texture, so that their ratio shows what the pipeline adds. A filter benchmark
// enters COM, creates the filter, links an input filter to each input end it uses and sends frames
// once before the timed loop. Every timed pass then sends its input and flushes. The bare
// benchmarks prepare their buffers, plans or kernels before the loop and repeat only the
// computation. One pass counts as one item in all of them.
struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    // The call hands over a reference that is already counted, so it is written straight into the
    // smart pointer, which releases it later.
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object));
    return object;
}

// The value at (x, y) is that of the unshifted pattern at (x - dx, y - dy), so the pattern moves
// right by dx and down by dy. With dx 3.25 and dy -7.5, pixel (10, 0) gets the value of point
// (6.75, 7.5). The formula is evaluated there directly, so fractional shifts need no
// interpolation. Values stay within 80 to 120.
cv::Mat Texture(int side, double dx = 0, double dy = 0)
{
    cv::Mat m(side, side, CV_32F);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            m.at<float>(y, x) = static_cast<float>(100 + 20 * std::sin(0.05 * (x - dx) + 0.3 * std::sin(0.01 * (y - dy))) *
                                                             std::cos(0.07 * (y - dy)));
    return m;
}

ATL::CComPtr<Pixelbank::IRawImage2> RawOf(const cv::Mat& m)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(m.cols, m.rows, 32, 2, &image);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    // One block copy holds only while both sides have rows without gaps: a matrix that is a view
    // into a larger one would not do. A 2048 square texture is 16,777,216 bytes.
    std::memcpy(pixels, m.ptr<float>(), m.total() * sizeof(float));
    return image;
}

ATL::CComPtr<Conduvia::IInputFilter> InputInto(Flumen::IPipelineInput* in)
{
    auto input = Make<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    ATL::CComPtr<Flumen::IPipelineSource> source;
    input->get_Output(&source);
    in->Connect(source);
    return input;
}

void FftFilter(benchmark::State& state)
{
    // Declared before every COM pointer, so it is destroyed after them: the interfaces must be
    // released before COM is left.
    Mta mta;
    auto fft = Make<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    fft->get_Input(&in);
    auto input = InputInto(in);
    auto image = RawOf(Texture(2048));
    // The first frame of a size makes the transform plans: not what is measured.
    input->SendImage(image);
    fft->Flush();
    for (auto _ : state) {
        input->SendImage(image);
        fft->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

// Arrays from FFTW's allocator, as a bare plan would use them.
struct FftwFree {
    // Memory from fftwf_alloc_* has to go back through fftwf_free; the default deleter of
    // unique_ptr would use delete.
    void operator()(void* p) const { fftwf_free(p); }
};
using RealArray = std::unique_ptr<float, FftwFree>;
using HalfArray = std::unique_ptr<fftwf_complex, FftwFree>;

RealArray RealArrayOf(const cv::Mat& m)
{
    RealArray array(fftwf_alloc_real(m.total()));
    std::memcpy(array.get(), m.ptr<float>(), m.total() * sizeof(float));
    return array;
}

void BareFftwPlan(benchmark::State& state)
{
    constexpr int side = 2048;
    RealArray in(fftwf_alloc_real(side * side));
    // The spectrum of real input is conjugate symmetric, so FFTW stores side / 2 + 1 = 1025
    // columns for each of the 2048 rows.
    HalfArray out(fftwf_alloc_complex(static_cast<size_t>(side / 2 + 1) * side));
    // Planning with FFTW_MEASURE overwrites both arrays, so the texture is copied in only after
    // this call.
    fftwf_plan plan = fftwf_plan_dft_r2c_2d(side, side, in.get(), out.get(), FFTW_MEASURE);
    const cv::Mat image = Texture(side);
    std::memcpy(in.get(), image.ptr<float>(), image.total() * sizeof(float));
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out.get());
    }
    fftwf_destroy_plan(plan);
    state.SetItemsProcessed(state.iterations());
}

// Gaussian weights with a standard deviation of one pixel at offsets -4 to 4, divided by their sum
// so that a flat area keeps its level. Before the division the centre is 1 and the sum about
// 2.507, which makes the centre tap about 0.399.
std::vector<float> NineTaps()
{
    std::vector<float> taps(9);
    float sum = 0;
    for (int i = -4; i <= 4; ++i)
        sum += taps[static_cast<size_t>(i + 4)] = static_cast<float>(std::exp(-0.5 * i * i));
    for (float& t : taps)
        t /= sum;
    return taps;
}

void ConvolutionFilter(benchmark::State& state)
{
    Mta mta;
    auto filter = Make<Strainex::IKernelConvolutionFilter>(Strainex::CLSID_KernelConvolutionFilter);
    const auto taps = NineTaps();
    SAFEARRAY* array = SafeArrayCreateVector(VT_R4, 0, 9);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, taps.data(), sizeof(float) * 9);
    // The access lock must be gone before SafeArrayDestroy, which refuses a locked array.
    SafeArrayUnaccessData(array);
    filter->put_Kernel(array);
    SafeArrayDestroy(array);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    filter->get_Input(&in);
    auto input = InputInto(in);
    auto image = RawOf(Texture(4096));
    // One frame outside the loop keeps whatever the filter does only on its first frame out of the
    // timing.
    input->SendImage(image);
    filter->Flush();
    for (auto _ : state) {
        input->SendImage(image);
        filter->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BareSepFilter(benchmark::State& state)
{
    const cv::Mat image = Texture(4096);
    auto taps = NineTaps();
    // This header uses the memory of taps without copying it, so taps must outlive the kernel.
    const cv::Mat kernel(1, 9, CV_32F, taps.data());
    cv::Mat out;
    for (auto _ : state) {
        // The same nine taps run along rows and columns: 18 multiplications a pixel instead of 81
        // for the full 9 x 9 kernel. The border mirrors without repeating the edge pixel, so left
        // of column 0 come columns 1, 2, 3 and 4.
        cv::sepFilter2D(image, out, CV_32F, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations());
}

void ShiftMeasureFilter(benchmark::State& state)
{
    Mta mta;
    auto filter = Make<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    filter->get_Input(&in);
    auto input = InputInto(in);
    auto reference = RawOf(Texture(1024));
    auto moved = RawOf(Texture(1024, 3.25, -7.5));
    // The reference goes in once, ahead of any moved frame; the loop repeats only the moved one.
    input->SendImage(reference);
    filter->Flush();
    input->SendImage(moved);   // makes the inverse transform's plan
    filter->Flush();
    for (auto _ : state) {
        input->SendImage(moved);
        filter->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BareCrossCorrelation(benchmark::State& state)
{
    constexpr int side = 1024, columns = side / 2 + 1;
    const RealArray reference = RealArrayOf(Texture(side)), moved = RealArrayOf(Texture(side, 3.25, -7.5));
    HalfArray a(fftwf_alloc_complex(static_cast<size_t>(columns) * side)), b(fftwf_alloc_complex(static_cast<size_t>(columns) * side));
    RealArray correlation(fftwf_alloc_real(side * side));
    fftwf_plan forward = fftwf_plan_dft_r2c_2d(side, side, reference.get(), a.get(), FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_2d(side, side, a.get(), correlation.get(), FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute_dft_r2c(forward, reference.get(), a.get());
        // The plan was made for other arrays. FFTW allows this when size, layout and alignment
        // agree, which its own allocator ensures here.
        fftwf_execute_dft_r2c(forward, moved.get(), b.get());
        for (size_t i = 0; i < static_cast<size_t>(columns) * side; ++i) {
            const float ar = a.get()[i][0], ai = a.get()[i][1], br = b.get()[i][0], bi = b.get()[i][1];
            // Multiplies b by the conjugate of a, in place; the four parts are read first because
            // a is overwritten. For a = 1 + 2i and b = 3 + 4i this gives 11 - 2i.
            a.get()[i][0] = br * ar + bi * ai;
            a.get()[i][1] = bi * ar - br * ai;
        }
        // Both the product and this inverse transform destroy the contents of a, which is why each
        // pass transforms the reference again. The result is not divided by side * side, which
        // does not move the peak.
        fftwf_execute_dft_c2r(inverse, a.get(), correlation.get());
        const float* peak = std::max_element(correlation.get(), correlation.get() + side * side);
        benchmark::DoNotOptimize(peak);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    state.SetItemsProcessed(state.iterations());
}

void ArithmeticFilter(benchmark::State& state)
{
    Mta mta;
    auto filter = Make<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
    filter->put_Operation(1);
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    filter->get_Inputs(&pins);
    ATL::CComPtr<IDispatch> pin0, pin1;
    pins->get_Item(0, &pin0);
    pins->get_Item(1, &pin1);
    // The pins come as IDispatch, so each is queried for its input interface; the temporary
    // pointer lives until InputInto has connected it.
    auto inputA = InputInto(ATL::CComQIPtr<Flumen::IPipelineInput>(pin0));
    auto inputB = InputInto(ATL::CComQIPtr<Flumen::IPipelineInput>(pin1));
    auto a = RawOf(Texture(4096)), b = RawOf(Texture(4096, 1, 1));
    inputA->SendImage(a);
    inputB->SendImage(b);
    filter->Flush();
    for (auto _ : state) {
        inputA->SendImage(a);
        inputB->SendImage(b);
        // Flushed once both operands are in, so a pass covers one complete pair.
        filter->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BareSubtract(benchmark::State& state)
{
    const cv::Mat a = Texture(4096), b = Texture(4096, 1, 1);
    cv::Mat out;
    for (auto _ : state) {
        cv::subtract(a, b, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations());
}

// Without MeasureProcessCPUTime only the benchmark thread's CPU time would count and work on
// filter threads would be missed. The minimum time is then measured in process CPU time too: four
// busy threads reach 2 s in about half a second.
BENCHMARK(FftFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BareFftwPlan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(ConvolutionFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BareSepFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(ShiftMeasureFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BareCrossCorrelation)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(ArithmeticFilter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);
BENCHMARK(BareSubtract)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->MinTime(2);

} // namespace NumericBench

// Stands outside the namespace because it defines main.
BENCHMARK_MAIN();
