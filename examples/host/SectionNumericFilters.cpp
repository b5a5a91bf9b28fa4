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

int BandPass()
{
    const LONG size = 128;
    auto fft = Make<Strainex::IFftFilter>(Strainex::CLSID_FftFilter);
    auto mask = Make<Strainex::IFftMaskFilter>(Strainex::CLSID_FftMaskFilter);
    auto inverse = Make<Strainex::IInverseFftFilter>(Strainex::CLSID_InverseFftFilter);
    auto input = Make<Conduvia::IInputFilter>(Conduvia::CLSID_InputFilter);
    auto result = Make<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    if (!fft || !mask || !inverse || !input || !result) {
        QyrHost::Line("the numerical filters are not registered");
        return 1;
    }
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
    return std::abs(slowOut - slowIn) < 0.01 && std::abs(fastOut) < 0.01 ? 0 : 1;
}

int DriftCorrection()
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
    if (!measure || !integration || !result)
        return 1;
    // The specimen is a lattice: against a fixed reference a drift beyond half a lattice spacing
    // would find a neighbouring lattice peak, so every frame becomes the reference of the next
    // (the shifts stay relative to the first frame).
    measure->put_ReferenceInterval(1);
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
    double worst = 0;
    const int frameCount = 8;
    for (int n = 0; n < frameCount; ++n) {
        camera.Acquire(1);
        measure->Flush();
        ATL::CComPtr<Strainex::IShiftResult> shift;
        float x = 0, y = 0;
        if (measure->GetShift(n, &shift) == S_OK) {
            shift->get_ShiftX(&x);
            shift->get_ShiftY(&y);
        }
        // The stage drifts by (1.25, -0.75) per frame, so the image content moves the other way.
        const double trueX = -1.25 * n + 0.0, trueY = 0.75 * n;
        worst = std::max({worst, std::abs(x - trueX), std::abs(y - trueY)});
        QyrHost::Line("  frame " + std::to_string(n) + Format(": measured (%6.2f, %6.2f)", x, y) +
                      Format("   true (%6.2f, %6.2f)", trueX, trueY));
    }
    integration->Flush();
    result->Flush();
    LONG integrated = 0;
    integration->get_IntegratedFrames(&integrated);
    QyrHost::Line("  " + std::to_string(integrated) + " frames integrated after drift correction");
    return worst < 0.2 && integrated == frameCount ? 0 : 1;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Numerical pipeline filters");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = BandPass();
    result |= DriftCorrection();
    CoUninitialize();
    return result;
}

const QyrHost::RegisterSection reg(51, "numeric-filters", Run);

} // namespace HostNumericFilters
