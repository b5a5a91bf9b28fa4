// The image filters and the FFT band-pass over the pipeline stand-in. A synthetic image (a smooth
// pattern plus Gaussian noise) is filtered with each of the four filter types made by the filter
// factory, and the noise left (the deviation from the clean pattern) is printed before and after.
// Then an image of two frequencies is band-passed through the FFT, masked-FFT and inverse-FFT
// operations with an annulus that holds only the higher one, and the power left at the lower,
// removed frequency is printed; then the scan size changes from 64 to 128 and the band-pass goes
// on. The average filter's pixel statistics are checked against a direct 3 x 3 mean, the band-pass
// against the direct transform of its result.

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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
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
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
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

// Reads the last frame the snapshot received once it is frame `number` (bounded wait): the frames
// keep the number the input gave them through every filter, so a frame still on its way (or one a
// filter passed on unfiltered before) is not taken for it, however slow the filters are.
std::vector<double> WaitForFrame(SnapshotWrapper& snapshot, LONG number)
{
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        snapshot.GetFilter()->Flush();
        LONG received = 0, last = -1;
        snapshot.GetFilter()->get_ReceivedFrames(&received);
        snapshot.GetFilter()->get_FrameNumber(&last);
        if (received > 0 && last == number)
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

// The 3 x 3 mean of the image at (x, y), straight from the pixels (inside the border).
double BoxMean(const std::vector<double>& image, LONG x, LONG y)
{
    double sum = 0;
    for (LONG dy = -1; dy <= 1; ++dy)
        for (LONG dx = -1; dx <= 1; ++dx)
            sum += image[static_cast<size_t>((y + dy) * kSize + x + dx)];
    return sum / 9;
}

// Mean and standard deviation of the pixels inside a one-pixel border.
std::pair<double, double> InnerStatistics(const std::function<double(LONG, LONG)>& pixel)
{
    double sum = 0, squares = 0, n = 0;
    for (LONG y = 1; y < kSize - 1; ++y)
        for (LONG x = 1; x < kSize - 1; ++x) {
            const double v = pixel(x, y);
            sum += v, squares += v * v, n += 1;
        }
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

void FilterNoise(QyrHost::Checks& check)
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
        const auto filtered = WaitFor(snapshot, 1);
        const std::string label = QyrHost::Narrow(filter->GetLabel());
        check.Equal(label + ": pixels", clean.size(), filtered.size());
        const double after = Deviation(filtered, clean);
        QyrHost::Line(label + ": noise level " + Fixed(before) + " -> " + Fixed(after) +
                      (type == Types::ImageFilter::HighPass ? " (the high-pass keeps the noise and drops the pattern)" : ""));
        if (filtered.size() != clean.size()) {
            filter->Disconnect();
            continue;
        }
        const auto got = InnerStatistics([&](LONG x, LONG y) { return filtered[static_cast<size_t>(y * kSize + x)]; });
        if (type == Types::ImageFilter::Average) {
            // The average is the 3 x 3 mean: its pixel statistics against the direct computation.
            const auto direct = InnerStatistics([&](LONG x, LONG y) { return BoxMean(noisy, x, y); });
            QyrHost::Line(label + ": mean " + Fixed(got.first) + ", deviation " + Fixed(got.second) + " (direct 3 x 3 mean: " +
                          Fixed(direct.first) + ", " + Fixed(direct.second) + ")");
            check.Near(label + ": mean of the inner pixels", direct.first, got.first, 1e-4);
            check.Near(label + ": deviation of the inner pixels", direct.second, got.second, 1e-4);
            double worst = 0;
            for (LONG y = 1; y < kSize - 1; ++y)
                for (LONG x = 1; x < kSize - 1; ++x)
                    worst = std::max(worst, std::abs(filtered[static_cast<size_t>(y * kSize + x)] - BoxMean(noisy, x, y)));
            check.InRange(label + ": largest difference from the direct 3 x 3 mean", 0.0, 1e-4, worst);
        }
        if (type == Types::ImageFilter::HighPass) {
            // The pattern (one cycle across the image) goes, the noise (0.5) stays: the result has
            // about zero mean and most of the noise's deviation.
            check.InRange(label + ": mean of the inner pixels", -0.05, 0.05, got.first);
            check.InRange(label + ": deviation of the inner pixels", 0.3, 0.55, got.second);
        } else {
            // The smoothers keep the pattern and lower the noise (a filter of the right kind
            // cannot be told from its neighbours by one number; the average is checked above).
            check.InRange(label + ": noise left", 0.0, 0.75 * before, after);
        }
        filter->Disconnect();
    }
}

// Waits (bounded) until the masked FFT's mask is `width` wide; answers the width it has.
LONG AwaitMask(Threading::BackgroundWorker& worker, MaskFoldedFftOperation& masked, LONG width)
{
    const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
    LONG got = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        worker.Call([&] {
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            const auto mask = masked.GetMask();
            got = mask && SUCCEEDED(PixelbankStandIn::ReadLayout(mask, layout, &pixels)) ? layout.width : 0;
        });
        if (got == width)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

// Two frequencies, k and 5 k cycles across the image; the annulus keeps 5 k only.
std::vector<double> TwoFrequencies(LONG size)
{
    std::vector<double> image(static_cast<size_t>(size * size));
    const int k = static_cast<int>(size / 16);
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x)
            image[static_cast<size_t>(y * size + x)] =
                std::cos(2 * std::numbers::pi * k * x / size) + std::cos(2 * std::numbers::pi * 5 * k * x / size);
    return image;
}

void BandPass(QyrHost::Checks& check)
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
    SnapshotWrapper snapshot;
    snapshot.Connect(static_cast<IPipelineOutput&>(inverse->GetImageOutput()).GetSource());
    // The first frame of a size makes the mask (on the worker) and waits in the mask filter until
    // the mask has its size: it comes out filtered, and so does the next one. Then the scan size
    // changes to 128. The input numbers its frames from 0 and every filter passes the number on:
    // frames 0 and 1 are of the first size, 2 and 3 of the second.
    LONG pushed = -1;
    for (const LONG size : {kSize, 2 * kSize}) {
        const auto image = TwoFrequencies(size);
        const int k = static_cast<int>(size / 16);
        const double removedBefore = PowerAt(image, size, k);
        const double keptBefore = PowerAt(image, size, 5 * k);
        for (const char* which : {"first", "second"}) {
            source->input.PushImage(FloatImage(image, size, size), nullptr);
            ++pushed;
            if (which[0] == 'f')
                check.Equal("mask width for frames of " + std::to_string(size), static_cast<LONG>(size), AwaitMask(worker, *masked, size));
            const auto filtered = WaitForFrame(snapshot, pushed);
            const std::string frame = std::string(which) + " frame of " + std::to_string(size) + " pixels";
            check.Equal("band-passed pixels, " + frame, image.size(), filtered.size());
            const bool sized = filtered.size() == image.size();
            const double removedAfter = sized ? PowerAt(filtered, size, k) : -1.0;
            const double keptAfter = sized ? PowerAt(filtered, size, 5 * k) : -1.0;
            QyrHost::Line(std::to_string(size) + " x " + std::to_string(size) + ", " + which + " frame, band-pass 0.2 to 0.45 of the width: power at " +
                          std::to_string(k) + " cycles " + Fixed(removedBefore, 1) + " -> " + Fixed(removedAfter, 6) + ", at " +
                          std::to_string(5 * k) + " cycles " + Fixed(keptBefore, 1) + " -> " + Fixed(keptAfter, 1));
            // The direct transform of the result: the removed frequency is gone, the kept one whole.
            check.InRange("power left at the removed frequency, " + frame, 0.0, 1e-3 * removedBefore, removedAfter);
            check.Near("power at the kept frequency, " + frame, keptBefore, keptAfter, 1e-2 * keptBefore);
        }
    }
    worker.Call([&] {
        ring->NotifyDestruction();
        experiment.reset();
    });
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Image filters and the FFT band-pass");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    QyrHost::Checks check;
    try {
        FilterNoise(check);
        BandPass(check);
    } catch (const std::exception& error) {
        check.That("the filters run without an error", false, error.what());
    }
    CoUninitialize();
    return check.Result();
}

const QyrHost::RegisterSection imageFiltersSectionRegistration(64, "image-filters", Run);

} // namespace ImageFiltersSection
