// The image filters and the FFT band-pass over the pipeline stand-in. A synthetic image (a smooth
// pattern plus Gaussian noise) is filtered with each of the four filter types made by the filter
// factory, and the noise left (the deviation from the clean pattern) is printed before and after.
// Then an image of two frequencies is band-passed through the FFT, masked-FFT and inverse-FFT
// operations with an annulus that holds only the higher one, and the power left at the lower,
// removed frequency is printed.

#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Annotations/Annotation.h"
#include "Experiment/Experiment.h"
#include "ImageFilter.h"
#include "ImageFilterFactory.h"
#include "InputNodes.h"
#include "Operations/FFTOperation.h"
#include "Operations/InverseFftOperation.h"
#include "Operations/MaskFoldedFftOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SnapshotWrapper.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"

#include "ComErrors/HResultException.h"
#include "Types/Shape.h"
#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace ImageFiltersSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

constexpr LONG kSize = 64;

std::string Fixed(double value, int decimals = 4)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

ATL::CComPtr<Pixelbank::IRawImage2> FloatImage(const std::vector<double>& values, LONG width, LONG height)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    Qyr::ThrowIfFailed(PixelbankStandIn::CreatePackedImage(width, height, 32, 2, &image));
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const float v = static_cast<float>(values[static_cast<size_t>(y * width + x)]);
            std::memcpy(pixels + y * layout.rowStride + x * 4, &v, 4);
        }
    return image;
}

std::vector<double> ReadFloats(Pixelbank::IRawImage2* image)
{
    std::vector<double> values;
    if (!image)
        return values;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            float v = 0;
            std::memcpy(&v, pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, 4);
            values.push_back(v);
        }
    return values;
}

// Reads the last frame the snapshot received once `count` frames have arrived (bounded wait).
std::vector<double> WaitFor(SnapshotWrapper& snapshot, LONG count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    LONG received = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        snapshot.GetFilter()->Flush();
        snapshot.GetFilter()->get_ReceivedFrames(&received);
        if (received >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ReadFloats(snapshot.GetComImage());
}

double Deviation(const std::vector<double>& image, const std::vector<double>& clean)
{
    if (image.size() != clean.size())
        return -1.0;
    double sum = 0;
    for (size_t i = 0; i < image.size(); ++i)
        sum += (image[i] - clean[i]) * (image[i] - clean[i]);
    return std::sqrt(sum / static_cast<double>(image.size()));
}

// The power of frequency (k, 0) of a square image.
double PowerAt(const std::vector<double>& image, LONG size, int k)
{
    double re = 0, im = 0;
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x) {
            const double phase = 2 * std::numbers::pi * k * x / size;
            re += image[static_cast<size_t>(y * size + x)] * std::cos(phase);
            im -= image[static_cast<size_t>(y * size + x)] * std::sin(phase);
        }
    return re * re + im * im;
}

class ImageSource : public InputOperation
{
public:
    ImageSource(Experiment& experiment, Threading::BackgroundWorker&)
        : InputOperation(experiment), output(*this, input.GetSource(1))
    {
    }
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    DataProcessing::ImageInputNode input;
    ImageOutput output;
};

bool FilterNoise()
{
    // A smooth pattern of low frequencies; the noise is what every filter should reduce.
    std::vector<double> clean(kSize * kSize), noisy(kSize * kSize);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.5);
    for (LONG y = 0; y < kSize; ++y)
        for (LONG x = 0; x < kSize; ++x) {
            const double v = 2.0 * std::sin(2 * std::numbers::pi * x / kSize) * std::cos(2 * std::numbers::pi * y / kSize);
            clean[static_cast<size_t>(y * kSize + x)] = v;
            noisy[static_cast<size_t>(y * kSize + x)] = v + noise(random);
        }
    const double before = Deviation(noisy, clean);
    QyrHost::Line("noise level of the synthetic image: " + Fixed(before));

    ATL::CComPtr<Conduvia::IInputFilter> input;
    Qyr::ThrowIfFailed(CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, CLSCTX_ALL, __uuidof(Conduvia::IInputFilter),
                                        reinterpret_cast<void**>(&input)));
    ATL::CComPtr<Flumen::IPipelineSource> inputEnd;
    Qyr::ThrowIfFailed(input->get_Output(&inputEnd));
    auto source = std::make_shared<Pipeline::ImagingPipelineSource>(inputEnd);

    DataProcessing::ImageFilterFactory factory;
    bool smoothersHelp = true;
    for (const auto type : {Types::ImageFilter::GaussianBlur, Types::ImageFilter::Average, Types::ImageFilter::RadialWiener,
                            Types::ImageFilter::HighPass}) {
        auto settings = std::make_unique<DataProcessing::OperationSettings>();
        if (type == Types::ImageFilter::HighPass)
            settings->SetValue<Types::HighPassFilterSettings::SigmaTag>(4.0);
        if (type == Types::ImageFilter::RadialWiener)
            settings->SetValue<Types::WienerFilterSettings::HighestFrequencyTag>(0.3);
        auto filter = factory.CreateFilter(type, std::move(settings));
        SnapshotWrapper snapshot;
        snapshot.Connect(filter->Connect(source));
        Qyr::ThrowIfFailed(input->SendImage(FloatImage(noisy, kSize, kSize)));
        const double after = Deviation(WaitFor(snapshot, 1), clean);
        QyrHost::Line(QyrHost::Narrow(filter->GetLabel()) + ": noise level " + Fixed(before) + " -> " + Fixed(after) +
                      (type == Types::ImageFilter::HighPass ? " (the high-pass keeps the noise and drops the pattern)" : ""));
        if (type != Types::ImageFilter::HighPass && !(after < before))
            smoothersHelp = false;
        filter->Disconnect();
    }
    return smoothersHelp;
}

bool BandPass()
{
    QyrHost::HostLogic logic;
    Threading::BackgroundWorker worker("ImageFilters", Threading::BackgroundWorker::NO_WARNING_HANDLER, Threading::MULTI_THREADED);
    std::unique_ptr<Experiment> experiment;
    std::shared_ptr<Annotation> ring;
    ImageSource* source = nullptr;
    InverseFftOperation* inverse = nullptr;
    MaskFoldedFftOperation* masked = nullptr;
    worker.Call([&] {
        experiment = std::make_unique<Experiment>(ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        // Frequencies 4 and 20 cycles across 64 pixels lie at 0.0625 and 0.3125 of the width; the
        // annulus from 0.2 to 0.45 keeps 20 and removes 4.
        ring = std::make_shared<Annotation>(*experiment, worker);
        ring->SetGeometry(polymorphic_value<Types::Shape>(
            Types::AnnularShape({0.5, 0.5}, 0.2, 0.45, Qyr::Imaging::rectangle<double>{0, 0, 1, 1})));
        OperationNetwork& network = experiment->GetOperationNetwork();
        source = network.CreateOperation<ImageSource>();
        auto* fft = network.CreateOperation<FFTOperation>(Types::WindowingMode::None, 1.0);
        masked = network.CreateOperation<MaskFoldedFftOperation>(ring.get());
        inverse = network.CreateOperation<InverseFftOperation>();
        fft->ConnectToUnfoldedFft(source->output);
        masked->Connect(fft->GetFoldedFftImageOutput());
        inverse->Connect(masked->GetImageOutput());
    });
    std::vector<double> image(kSize * kSize);
    for (LONG y = 0; y < kSize; ++y)
        for (LONG x = 0; x < kSize; ++x)
            image[static_cast<size_t>(y * kSize + x)] =
                std::cos(2 * std::numbers::pi * 4 * x / kSize) + std::cos(2 * std::numbers::pi * 20 * x / kSize);
    SnapshotWrapper snapshot;
    snapshot.Connect(static_cast<IPipelineOutput&>(inverse->GetImageOutput()).GetSource());
    // The first frame sizes the mask; the second passes through it.
    source->input.PushImage(FloatImage(image, kSize, kSize), nullptr);
    WaitFor(snapshot, 1);
    worker.Wait();
    source->input.PushImage(FloatImage(image, kSize, kSize), nullptr);
    const auto filtered = WaitFor(snapshot, 2);
    const double removedBefore = PowerAt(image, kSize, 4);
    const double removedAfter = filtered.empty() ? -1.0 : PowerAt(filtered, kSize, 4);
    const double keptBefore = PowerAt(image, kSize, 20);
    const double keptAfter = filtered.empty() ? -1.0 : PowerAt(filtered, kSize, 20);
    QyrHost::Line("band-pass 0.2 to 0.45 of the width: power at 4 cycles " + Fixed(removedBefore, 1) + " -> " +
                  Fixed(removedAfter, 6) + ", at 20 cycles " + Fixed(keptBefore, 1) + " -> " + Fixed(keptAfter, 1));
    worker.Call([&] {
        ring->NotifyDestruction();
        experiment.reset();
    });
    return removedAfter >= 0 && removedAfter < 1e-3 * removedBefore && std::abs(keptAfter - keptBefore) < 1e-2 * keptBefore;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Image filters and the FFT band-pass");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 0;
    try {
        const bool filtered = FilterNoise();
        const bool banded = BandPass();
        result = filtered && banded ? 0 : 1;
    } catch (const std::exception& error) {
        QyrHost::Line(std::string("failed: ") + error.what());
        result = 1;
    }
    CoUninitialize();
    return result;
}

const QyrHost::RegisterSection imageFiltersSectionRegistration(64, "image-filters", Run);

} // namespace ImageFiltersSection
