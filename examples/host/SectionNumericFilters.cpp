// The pipeline's numerical filters: a synthetic image of a slow and a fast cosine is band-passed
// through FFT, an annular mask and the inverse FFT (the slow cosine stays, the fast one goes);
// then a simulated camera series drifting by a known shift per frame goes through the shift
// measure into frame integration, and the measured image shifts are printed beside the true ones.
#include "DemoSection.h"

#include "conduvia/Conduvia.h"
#include "pipelinesim/SimulatedAcquisition.h"
#include "strainex/NumericFilters.h"

#include <atlcom.h>
#include <objbase.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace HostNumericFilters {

template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

template <typename Filter>
void LinkTo(Filter* filter, Flumen::IPipelineSource* source)
{
    ATL::CComPtr<Flumen::IPipelineInput> in;
    filter->get_Input(&in);
    in->Connect(source);
}

template <typename Filter>
ATL::CComPtr<Flumen::IPipelineSource> OutputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineSource> out;
    filter->get_Output(&out);
    return out;
}

std::string Format(const char* format, double a, double b)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Amplitude of the cosine of wave numbers (kx, ky) in a float image, by projection.
double Amplitude(Pixelbank::IRawImage2* image, int kx, int ky)
{
    PixelbankStandIn::RawImageLayout l;
    BYTE* p = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, l, &p)))
        return 0;
    double sum = 0;
    for (LONG y = 0; y < l.height; ++y)
        for (LONG x = 0; x < l.width; ++x) {
            float v;
            std::memcpy(&v, p + l.dataOffset + y * l.rowStride + x * 4, 4);
            sum += v * std::cos(2 * std::numbers::pi * (static_cast<double>(kx) * x / l.width + static_cast<double>(ky) * y / l.height));
        }
    return 2 * sum / (static_cast<double>(l.width) * l.height);
}

void BandPass(QyrHost::Checks& check)
{
    const LONG size = 128;
    auto fft = Make<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    auto mask = Make<Strainex::IFftMaskFilter>(Strainex::CLSID_FftMaskFilter);
    auto inverse = Make<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
    auto input = Make<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto result = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    if (!check.That("the numerical filters are registered", fft && mask && inverse && input && result, "one is missing"))
        return;
    ATL::CComPtr<Pixelbank::IRawImage2> image, ring;
    PixelbankStandIn::CreatePackedImage(size, size, 32, 2, &image);
    PixelbankStandIn::CreatePackedImage(size, size, 8, 0, &ring);
    PixelbankStandIn::RawImageLayout l;
    BYTE *pixels = nullptr, *bytes = nullptr;
    PixelbankStandIn::ReadLayout(image, l, &pixels);
    PixelbankStandIn::ReadLayout(ring, l, &bytes);
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x) {
            const double phase = 2 * std::numbers::pi / size;
            const float v = static_cast<float>(50 + 10 * std::cos(phase * (6 * x + 4 * y)) + 5 * std::cos(phase * (40 * x - 30 * y)));
            std::memcpy(pixels + (y * size + x) * 4, &v, 4);
            const double r = std::hypot(x - size / 2, y - size / 2);
            bytes[y * size + x] = r >= 3 && r <= 20 ? 1 : 0;   // the band: 3 to 20 frequency steps
        }
    mask->SetMask(ring);
    ATL::CComPtr<Flumen::IPipelineSource> source;
    input->get_Output(&source);
    LinkTo(fft.p, source);
    LinkTo(mask.p, OutputOf(fft.p));
    LinkTo(inverse.p, OutputOf(mask.p));
    LinkTo(result.p, OutputOf(inverse.p));
    input->SendImage(image);
    fft->Flush();
    mask->Flush();
    inverse->Flush();
    result->Flush();
    ATL::CComPtr<Pixelbank::IRawImage2> filtered;
    result->get_Image(&filtered);
    const double slowIn = Amplitude(image, 6, 4), fastIn = Amplitude(image, 40, -30);
    const double slowOut = Amplitude(filtered, 6, 4), fastOut = Amplitude(filtered, 40, -30);
    QyrHost::Line("band-pass of a 128 x 128 image through FFT, an annular mask (3 to 20 steps) and the inverse FFT:");
    QyrHost::Line(Format("  cosine at 7.2 steps: amplitude %.3f before, %.3f after", slowIn, slowOut));
    QyrHost::Line(Format("  cosine at 50 steps:  amplitude %.3f before, %.3f after", fastIn, fastOut));
    // The amplitudes of the two cosines by a direct sum over the result: the one in the band
    // stays, the one outside goes.
    check.Near("amplitude of the cosine at 7.2 steps (in the band)", slowIn, slowOut, 0.01);
    check.Near("amplitude of the cosine at 50 steps (outside the band)", 0.0, fastOut, 0.01);
}

void DriftCorrection(QyrHost::Checks& check)
{
    PipelineStandIn::SimulationSettings settings;
    settings.kind = PipelineStandIn::SimulationSettings::Kind::Camera;
    settings.width = 128;
    settings.height = 128;
    settings.driftX = 1.25;
    settings.driftY = -0.75;
    settings.noise = 20;
    PipelineStandIn::SimulatedAcquisition camera(settings);
    auto measure = Make<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    auto integration = Make<Strainex::IFrameIntegrationFilter>(Strainex::CLSID_FrameIntegrationFilter);
    auto result = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    if (!check.That("the drift filters are registered", measure && integration && result, "one is missing"))
        return;
    // The specimen is a lattice and the drift goes past half a lattice spacing: the measurement
    // follows it from frame to frame against the first frame.
    ATL::CComPtr<Flumen::IPipelineSource> frames;
    camera.GetOutput(0, &frames);
    ATL::CComPtr<Flumen::IPipelinePins> outputs;
    measure->get_Outputs(&outputs);
    ATL::CComPtr<IDispatch> measured;
    outputs->get_Item(0, &measured);
    LinkTo(measure.p, frames);
    integration->AttachShiftMeasure(measure);
    LinkTo(integration.p, ATL::CComQIPtr<Flumen::IPipelineSource>(measured));
    LinkTo(result.p, OutputOf(integration.p));
    QyrHost::Line("a simulated camera series, the stage drifting by (1.25, -0.75) pixels per frame, measured and integrated:");
    const int frameCount = 8;
    for (int n = 0; n < frameCount; ++n) {
        camera.Acquire(1);
        measure->Flush();
        ATL::CComPtr<Strainex::IShiftResult> shift;
        float x = 0, y = 0, quality = 0;
        if (measure->GetShift(n, &shift) == S_OK) {
            shift->get_ShiftX(&x);
            shift->get_ShiftY(&y);
            shift->get_Quality(&quality);
        }
        // The stage drifts by (1.25, -0.75) per frame, so the image content moves the other way.
        const double trueX = -1.25 * n + 0.0, trueY = 0.75 * n;
        check.Near("frame " + std::to_string(n) + " drift x (pixels)", trueX, x, 0.2);
        check.Near("frame " + std::to_string(n) + " drift y (pixels)", trueY, y, 0.2);
        // Quality 0 is a frame the measure could not decide: its shift is a guess, not a measurement.
        check.InRange("frame " + std::to_string(n) + " quality (decided)", 1e-6, 1.0, quality);
        QyrHost::Line("  frame " + std::to_string(n) + Format(": measured (%6.2f, %6.2f)", x, y) +
                      Format("   true (%6.2f, %6.2f)", trueX, trueY) + "   quality " + std::to_string(quality).substr(0, 5));
    }
    integration->Flush();
    result->Flush();
    LONG integrated = 0;
    integration->get_IntegratedFrames(&integrated);
    QyrHost::Line("  " + std::to_string(integrated) + " frames integrated after drift correction");
    check.Equal("frames integrated after drift correction", static_cast<LONG>(frameCount), integrated);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Numerical pipeline filters");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    BandPass(check);
    DriftCorrection(check);
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection reg(51, "numeric-filters", Run);

} // namespace HostNumericFilters
