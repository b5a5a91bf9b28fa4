// Features: a generated image (two gratings on a faint ramp) opened as an external-image feature; from its display
// an FFT, a crop, a radial profile, a filtered image and a maths feature ("image - 2.5"), and from
// the FFT's display a crop and an intensity profile. Every display label and a few result pixels
// are printed; then the FFT feature is removed (its profile goes, its crop stays detached) and the
// external image is removed with what is derived from it.

#include "DemoSection.h"
#include "HostExperimentParts.h"
#include "HostPipelineParts.h"

#include "DataStorage/ImageStoreNode.h"
#include "Displays/ImageDisplay.h"
#include "Displays/PlotDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/CropFeatures.h"
#include "Features/ExternalImageFeature.h"
#include "Features/FFTFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/MathFeature.h"
#include "Features/ProfileFeatures.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Pipeline/PipelineEnds.h"
#include "Threading/BackgroundWorker.h"
#include "Types/Annotation.h"
#include "Types/Shape.h"
#include "presenters/MathEquation.h"
#include "presenters/UniqueWrapper.h"

#include "filters/ImageData.h"
#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace FeaturesSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

// A multiple of both grating periods: 8 whole waves fit along x and 4 along y. Each grating
// therefore falls on a single frequency of the FFT instead of spreading over its neighbours.
constexpr LONG kSize = 64;

// Builds the source image that every later result is compared with. If the image cannot be
// created, the function returns before any pixel is written.
ATL::CComPtr<Pixelbank::IRawImage2> Gratings()
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    if (FAILED(PixelbankStandIn::CreatePackedImage(kSize, kSize, 32, 2, &image)))
        return image;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    // The gratings alone repeat every 8 columns and 16 rows, so a crop taken at (16, 16) would
    // also match at (0, 0). The ramp rises by 0.001 per pixel, to about 4.1 in the last one, and
    // breaks that repetition. Pixel (3, 5) is 100 + 28.28 + 18.48 + 0.32, about 147.08.
    for (LONG y = 0; y < kSize; ++y)
        for (LONG x = 0; x < kSize; ++x) {
            // A faint ramp makes every pixel's value its own, so a crop's place can be found.
            const float v = static_cast<float>(100.0 + 40.0 * std::sin(2.0 * std::numbers::pi * x / 8.0) +
                                               20.0 * std::sin(2.0 * std::numbers::pi * y / 16.0) +
                                               0.001 * (x + kSize * y));
            // Rows are stepped by the layout's stride, which may be larger than 64 x 4 bytes.
            // memcpy writes the float without asking for an aligned address.
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + x * 4, &v, 4);
        }
    return image;
}

// An image copied out as doubles, row after row. Width and height of zero mean that nothing was
// read, and at() does not check its arguments, so the size has to be checked first.
struct Pixels {
    LONG width = 0;
    LONG height = 0;
    std::vector<double> values;
    double at(LONG x, LONG y) const { return values[static_cast<std::size_t>(y * width + x)]; }
};

// Float scalars, or the magnitude of complex float pixels.
Pixels Read(Pixelbank::IRawImage2* image)
{
    // A null or unreadable image gives the empty result, which then fails the size checks in Run
    // instead of ending the program here.
    Pixels out;
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    if (!image || FAILED(PixelbankStandIn::ReadLayout(image, layout, &pixels)))
        return out;
    out.width = layout.width;
    out.height = layout.height;
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            const BYTE* p = pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride;
            float v[2] = {};
            // From 64 bits per pixel on, a pixel is read as two floats, real and imaginary part,
            // otherwise as one. A complex 3 + 4i becomes 5. Integer pixels would be misread, so
            // only float images belong here.
            std::memcpy(v, p, layout.bitsPerPixel >= 64 ? 8 : 4);
            out.values.push_back(layout.bitsPerPixel >= 64 ? std::hypot(v[0], v[1]) : v[0]);
        }
    return out;
}

// What an output carried last, through a store of its own.
struct Tap {
    // The store gets its memory before the link is made, so a frame sent on connection has
    // somewhere to go.
    explicit Tap(IImageOutput& output)
    {
        store.SetImageDataStore(&frames);
        link = static_cast<IPipelineOutput&>(output).Connect(store.GetSink(0));
    }
    // Returns the newest frame that has arrived. While there is none, it asks for the frame again
    // and retries after 5 ms, until the time limit. On timeout the result is empty, with width 0.
    Pixels Last(const std::function<void()>& resend)
    {
        const auto deadline = std::chrono::steady_clock::now() + QyrHost::WaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            store.Wait();
            if (frames.GetFrameCount() > 0)
                return Read(frames.GetFrame(frames.GetFrameCount() - 1).image);
            resend();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    // The order of these members matters: they are destroyed from the last up, so the link is cut
    // first, then the store goes, then the frames it writes into.
    Filters::MemoryImageData frames;
    DataStorage::ImageStoreNode store;
    PipelineOutputConnection link;
};

// Corners are given as fractions of the image, not in pixels: 0.25 to 0.5 of 64 pixels is 16 to
// 32.
Types::Annotation Rectangle(double x0, double y0, double x1, double y1)
{
    Types::Annotation annotation;
    annotation.shape = polymorphic_value<Types::Shape>(Types::RectangleShape(x0, y0, x1, y1, 0));
    return annotation;
}

// The name a feature shows: its display's label.
std::string Name(Feature& feature)
{
    // The kinds are tried in turn, and a processing feature or an external image without a display
    // falls through to the general text at the end.
    if (auto* processing = dynamic_cast<ProcessingFeature*>(&feature); processing && processing->GetDisplay())
        return QyrHost::Narrow(processing->GetDisplay()->GetLabel());
    if (auto* profile = dynamic_cast<IntensityProfileFeature*>(&feature))
        return QyrHost::Narrow(profile->GetDisplay()->GetLabel());
    if (auto* profile = dynamic_cast<RadialProfileFeature*>(&feature))
        return QyrHost::Narrow(profile->GetDisplay()->GetLabel());
    if (auto* image = dynamic_cast<ExternalImageFeature*>(&feature); image && image->GetImageDisplay())
        return QyrHost::Narrow(image->GetImageDisplay()->GetLabel());
    return "(a feature)";
}

// Two decimals unless told otherwise: 147.0849 gives "147.08".
std::string Fixed(double value, int decimals = 2)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

// The features are built on the worker, their results awaited and compared on this thread, and the
// removals done on the worker again.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Features: external image, FFT, crops, profiles, filter and maths, and their removal");
    // A failure returns before anything is created and without CoUninitialize, which must be
    // paired with successful calls only.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    QyrHost::Checks check;
    {
        QyrHost::HostLogic logic;
        Threading::BackgroundWorker worker("Features", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                           Threading::MULTI_THREADED);
        std::unique_ptr<Experiment> experiment;
        Filters::MemoryImageData frames;
        // The series has this one frame, so index 0 is the frame selected everywhere below.
        frames.Append(Gratings(), nullptr, std::chrono::milliseconds(1));
        ExternalImageFeature* image = nullptr;
        FFTFeature* fft = nullptr;
        std::vector<std::string> removed;
        fastsignals::scoped_connection removedConnection;
        std::unique_ptr<Tap> cropTap, mathsTap, fftTap;
        worker.Call([&] {
            experiment = std::make_unique<Experiment>(
                ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
            // Runs during a removal. It stores the name and not the feature, because the list is
            // printed after the feature has been removed.
            removedConnection = experiment->ConnectFeatureRemovedSignal(
                [&](Feature& feature) { removed.push_back(Name(feature)); });
            FeatureNetwork& network = experiment->GetFeatureNetwork();

            // 1. The generated image, opened as the host opens an image file.
            image = &QyrHost::OpenExternalImage(*experiment, worker, frames, L"C:\\images\\gratings.tif");
            ImageDisplay* display = image->GetImageDisplay();

            // 2. What the image's display derives, then what the FFT's display derives.
            display->CreateFft(Types::WindowingMode{0}, 1.0);
            // Created before the FFT's crop, so that it is the first crop in the network when
            // at(0) is used for the tap below.
            display->CreateCrop(Rectangle(0.25, 0.25, 0.5, 0.5));
            display->CreateRadialProfile({0.5, 0.5}, {0.9, 0.5}, 360.0);
            display->CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                       Utility::UniqueWrapper<Types::OperationSettings>(
                                           std::make_unique<Types::OperationSettings>(nullptr)));
            IImageOutput* imageOutput = image->GetImageOutput(*display);
            // The equation is a tree with the operator at the top, the image output on the left
            // and the constant on the right. The order of the operands matters: swapped, it would
            // mean 2.5 - image.
            Types::MathEquation minus(std::make_unique<Types::MathBinaryOperator>(
                "-", "Subtract",
                std::make_unique<Types::MathImageOperand>(
                    Types::MathPlaceholder(Types::MathPlaceholder::Value(imageOutput))),
                std::make_unique<Types::MathOperand>(Types::MathPlaceholder(Types::MathPlaceholder::Value(2.5)))));
            auto maths = std::make_unique<MathFeature>(*experiment, worker, minus);
            // Taken before the move below, which leaves maths empty.
            MathFeature* mathsFeature = maths.get();
            network.AddFeature(std::move(maths));
            // The other features are made through a display; this one is put together by hand, so
            // adding it and announcing it are separate steps here, in that order.
            network.FireFeatureCreatedSignal(*mathsFeature);

            fft = network.GetFeaturesOfType<FFTFeature>().at(0);
            fft->GetDisplay()->CreateCrop(Rectangle(0.4, 0.4, 0.6, 0.6));
            fft->GetDisplay()->CreateIntensityProfile({0.0, 0.5}, {1.0, 0.5}, 1.0);

            // 3. Every display's label, and taps on a few results.
            QyrHost::Line("features and their displays:");
            for (Feature* feature : network.GetFeatures())
                QyrHost::Line("  " + Name(*feature));
            cropTap = std::make_unique<Tap>(*network.GetFeaturesOfType<CropFeature>().at(0)->GetImageOutput());
            mathsTap = std::make_unique<Tap>(*mathsFeature->GetImageOutput());
            fftTap = std::make_unique<Tap>(*fft->GetImageOutput());
            // The frame is selected once the taps are connected, so that its results pass through
            // them.
            image->GetFrameSelector().SelectFrame(0);
        });
        // Goes through the worker, where the feature lives. Last calls it from this thread,
        // outside worker.Call.
        const auto resend = [&] { worker.Call([&] { image->GetFrameSelector().SelectFrame(0); }); };
        const Pixels crop = cropTap->Last(resend);
        const Pixels difference = mathsTap->Last(resend);
        const Pixels transform = fftTap->Last(resend);
        // Read directly from the stored frame, without passing through any feature, as the
        // reference for the crop and the difference.
        const Pixels source = Read(frames.GetFrame(0).image);
        // The crop (0.25 to 0.5 of the image) is 16 x 16; the difference and the FFT keep the size.
        const bool arrived = check.Equal("crop width", kSize / 4, crop.width) &
                             check.Equal("crop height", kSize / 4, crop.height) &
                             check.Equal("difference width", kSize, difference.width) &
                             check.Equal("transform width", kSize, transform.width);
        // The checks are joined with & and not &&, so all four run and report even when the first
        // fails. The comparisons below index pixels by these sizes and would run past the end of
        // an empty result.
        if (arrived) {
            // Where in the image the crop's pixels lie.
            LONG cropX = -1, cropY = -1;
            // Tries every place where the crop fits, 0 to 48 in both directions, and stops at the
            // first match. Without a match both coordinates stay at -1 and the two position checks
            // fail.
            for (LONG y = 0; y + crop.height <= kSize && cropX < 0; ++y)
                for (LONG x = 0; x + crop.width <= kSize && cropX < 0; ++x) {
                    bool same = true;
                    for (LONG j = 0; j < crop.height && same; ++j)
                        for (LONG i = 0; i < crop.width && same; ++i)
                            same = crop.at(i, j) == source.at(x + i, y + j);
                    if (same) {
                        cropX = x;
                        cropY = y;
                    }
                }
            QyrHost::Line("crop " + std::to_string(crop.width) + " x " + std::to_string(crop.height) +
                          ": exactly the image's pixels from (" + std::to_string(cropX) + ", " + std::to_string(cropY) +
                          "), first pixel " + Fixed(crop.at(0, 0)));
            check.Equal("crop's column in the image (its pixels found there)", kSize / 4, cropX);
            check.Equal("crop's row in the image", kSize / 4, cropY);
            QyrHost::Line("image - 2.5 at (3, 5): " + Fixed(difference.at(3, 5)) + " (image " +
                          Fixed(source.at(3, 5)) + ")");
            // The strongest frequency away from the centre: the 8-pixel grating along x.
            LONG bestX = 0, bestY = 0;
            // Below any magnitude, so the first pixel outside the centre is always taken.
            double best = -1.0;
            for (LONG y = 0; y < kSize; ++y)
                for (LONG x = 0; x < kSize; ++x)
                    if ((std::abs(x - kSize / 2) > 1 || std::abs(y - kSize / 2) > 1) && transform.at(x, y) > best) {
                        best = transform.at(x, y);
                        bestX = x;
                        bestY = y;
                    }
            QyrHost::Line("FFT peak at (" + std::to_string(bestX) + ", " + std::to_string(bestY) +
                          "): " + std::to_string(std::abs(bestX - kSize / 2)) + " columns from the centre (" +
                          std::to_string(kSize / 8) + " for an 8-pixel grating)");
            // The spectrum of a real image is symmetric, so the peak appears at both 32 - 8 = 24
            // and 32 + 8 = 40. Taking the distance accepts either one.
            check.Equal("FFT peak's distance from the centre (columns), an 8-pixel grating", kSize / 8,
                        static_cast<LONG>(std::abs(bestX - kSize / 2)));
            // The grating along x does not vary with y, so its peak lies on the centre row, 32.
            check.Equal("FFT peak's row", kSize / 2, bestY);
            // Every pixel of the difference against image - 2.5, computed here.
            double worst = 0;
            // The largest deviation over the whole image is kept, so one wrong pixel is enough to
            // fail. The limit of 0.001 leaves room for float rounding, which is near 0.00001 at
            // these values.
            for (LONG y = 0; y < kSize; ++y)
                for (LONG x = 0; x < kSize; ++x)
                    worst = std::max(worst, std::abs(difference.at(x, y) - (source.at(x, y) - 2.5)));
            check.InRange("largest difference of image - 2.5 from the direct computation", 0.0, 1e-3, worst);
        }

        worker.Call([&] {
            // The taps are disconnected on the worker while the outputs they listen to still
            // exist; the removals below take those features away.
            cropTap.reset();
            mathsTap.reset();
            fftTap.reset();
            FeatureNetwork& network = experiment->GetFeatureNetwork();
            // 4. The FFT goes: its profile with it; its crop stays, detached.
            removed.clear();
            network.RemoveFeature(fft);
            QyrHost::Line("removing the FFT removed:");
            for (const std::string& name : removed)
                QyrHost::Line("  " + name);
            check.Equal("features removed with the FFT (its profile and itself)", std::size_t{2}, removed.size());
            // A crop without parents counts as detached. Two crops are listed here: the image's
            // own, still attached, and the one made from the FFT.
            for (CropFeature* crop : network.GetFeaturesOfType<CropFeature>())
                QyrHost::Line("stayed: " + Name(*crop) + (crop->GetParents().empty() ? ", detached" : ", attached"));
            // 5. The external image goes with everything derived from it.
            removed.clear();
            network.RemoveFeature(image);
            QyrHost::Line("removing the external image removed:");
            for (const std::string& name : removed)
                QyrHost::Line("  " + name);
            // Its crop, radial profile, filter, difference and itself.
            check.Equal("features removed with the external image", std::size_t{5}, removed.size());
            QyrHost::Line("left in the experiment:");
            for (Feature* feature : network.GetFeatures())
                QyrHost::Line("  " + Name(*feature));
            check.Equal("features left (the FFT's crop, detached)", std::size_t{1}, network.GetFeatures().size());
            // Cut before the experiment goes, so that destroying the crop that is left cannot call
            // back into the list.
            removedConnection.disconnect();
            // Released on the worker, and explicitly: frames is declared after the experiment and
            // would otherwise be destroyed before it, while the experiment could still refer to
            // it.
            experiment.reset();
        });
    }
    CoUninitialize();
    return check.Result();
}

} // namespace FeaturesSection

namespace {
// Its construction at program start registers the section under the name "features".
const QyrHost::RegisterSection featuresSectionRegistration(69, "features", FeaturesSection::Run);
}
