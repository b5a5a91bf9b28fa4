// The numerical filters against their bare baselines, in one run:
// - FFT filter, 2048 × 2048 float, against OpenCV's real dft with the same output (complex);
// - kernel convolution, 9 taps, 4096 × 4096 float, against OpenCV's sepFilter2D (mirror border);
// - shift measure, 1024 × 1024 frames, against a bare cross-correlation (two forward transforms,
//   product, one inverse, peak search);
// - image arithmetic (subtract), 4096 × 4096 float, against OpenCV's subtract.
// Filters are fed by an input filter and flushed after every frame (no overlap of frames is
// counted); their output is unlinked.
#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"

#include <atlbase.h>
#include <objbase.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace NumericBench {

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object));
    return object;
}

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
    Mta mta;
    auto fft = Make<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    fft->get_Input(&in);
    auto input = InputInto(in);
    auto image = RawOf(Texture(2048));
    for (auto _ : state) {
        input->SendImage(image);
        fft->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BareDft(benchmark::State& state)
{
    const cv::Mat image = Texture(2048);
    cv::Mat spectrum;
    for (auto _ : state) {
        cv::dft(image, spectrum, cv::DFT_COMPLEX_OUTPUT);
        benchmark::DoNotOptimize(spectrum.data);
    }
    state.SetItemsProcessed(state.iterations());
}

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
    SafeArrayUnaccessData(array);
    filter->put_Kernel(array);
    SafeArrayDestroy(array);
    ATL::CComPtr<Flumen::IPipelineInput> in;
    filter->get_Input(&in);
    auto input = InputInto(in);
    auto image = RawOf(Texture(4096));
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
    const cv::Mat kernel(1, 9, CV_32F, taps.data());
    cv::Mat out;
    for (auto _ : state) {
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
    input->SendImage(reference);
    filter->Flush();
    for (auto _ : state) {
        input->SendImage(moved);
        filter->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}

void BareCrossCorrelation(benchmark::State& state)
{
    const cv::Mat reference = Texture(1024), moved = Texture(1024, 3.25, -7.5);
    cv::Mat a, b, product, correlation;
    for (auto _ : state) {
        cv::dft(reference, a, cv::DFT_COMPLEX_OUTPUT);
        cv::dft(moved, b, cv::DFT_COMPLEX_OUTPUT);
        cv::mulSpectrums(b, a, product, 0, true);
        cv::dft(product, correlation, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
        cv::Point peak;
        cv::minMaxLoc(correlation, nullptr, nullptr, nullptr, &peak);
        benchmark::DoNotOptimize(peak);
    }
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
    auto inputA = InputInto(ATL::CComQIPtr<Flumen::IPipelineInput>(pin0));
    auto inputB = InputInto(ATL::CComQIPtr<Flumen::IPipelineInput>(pin1));
    auto a = RawOf(Texture(4096)), b = RawOf(Texture(4096, 1, 1));
    for (auto _ : state) {
        inputA->SendImage(a);
        inputB->SendImage(b);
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

BENCHMARK(FftFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareDft)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConvolutionFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSepFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ShiftMeasureFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareCrossCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArithmeticFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSubtract)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace NumericBench

BENCHMARK_MAIN();
