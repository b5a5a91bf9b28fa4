// Every operation on an image, made on an opened image: its one frame was selected and nothing
// follows it, as with a file opened or an acquisition stopped. The result shows within a second
// (in an optimised build), equals the result of the same image delivered live (the operation made
// first, the frame pushed after it) and a computation made here from the pixels; a setting changed
// on it shows the new result within a second, and the result's store holds it once, in the place
// of the old.

#include "FeatureFixture.h"
#include "ProfileTestSupport.h"

#include "Annotations/Annotation.h"
#include "Displays/AuxiliaryFftView.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/InverseFftFeature.h"
#include "Features/MathFeature.h"
#include "Features/ProfileFeatures.h"
#include "FilterSettingTags.h"
#include "Image/Image.h"
#include "ImageFilter.h"
#include "ImageNode.h"
#include "Operations/DPCenterInjectOperation.h"
#include "Operations/DisplayGroup.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageFilteringOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/RadialProfileOperation.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Overlays/Overlay.h"
#include "Profiles/Profiles.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace StillImageTests {

using namespace FeatureFixture;
using ImageTestSupport::FloatImage;
using ProfileTestSupport::MetadataObject;
using ProfileTestSupport::PatternRecord;

constexpr LONG Size = 64;
// The deadline of "at once": a second in an optimised build; the debug and sanitizer builds
// (unoptimised, instrumented) run the same chains about ten times slower.
#ifdef NDEBUG
constexpr std::chrono::milliseconds Second{1000};
#else
constexpr std::chrono::milliseconds Second{10000};
#endif

// An image whose frames are pushed into its output (a live source: nothing is sent before a push),
// shown in a display of its own like an opened image.
class LiveImageFeature : public Feature
{
public:
    LiveImageFeature(Experiment& experiment, const std::wstring& label)
        : Feature(experiment, experiment.GetBackgroundWorker())
    {
        push = experiment.GetOperationNetwork().CreateOperation<PushOperation>();
        ImageDisplayContext context;
        context.label = label;
        context.image = experiment.CreateImageSeries({});
        display = experiment.CreateImageDisplay(context);
        group = std::make_unique<DisplayGroup>(experiment, *display, DisplayLevelsSettings{});
        group->Connect(push->Output());
    }
    ~LiveImageFeature() override { group.reset(); }
    IImageOutput* GetImageOutput(const Display& shown) const override
    {
        return &shown == static_cast<const Display*>(display) ? &push->Output() : nullptr;
    }
    ImageDisplay* GetImageDisplay(const IOutput* output) const override
    {
        return output == static_cast<const IOutput*>(&push->Output()) ? display : nullptr;
    }

    PushOperation* push = nullptr;
    ImageDisplay* display = nullptr;
    std::unique_ptr<DisplayGroup> group;
};

// What a row made on a display, and how its result is read.
struct Made {
    std::function<Floats()> shown;    // what shows now (empty before a result); any thread
    Image* image = nullptr;           // the result's image, whose store is checked (null: none)
    ProcessingFeature* feature = nullptr;   // the feature that stores it
    std::function<void()> change;     // the setting changed (on the worker); null: none
    std::shared_ptr<void> keep;       // readers the row holds (released on the worker)
};

// The source pixels of a rectangle.
Floats Cut(const Floats& source, LONG left, LONG top, LONG width, LONG height)
{
    Floats out;
    out.width = width;
    out.height = height;
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            out.values.push_back(source.at(left + x, top + y));
    return out;
}

Floats Map(Floats image, const std::function<double(double)>& f)
{
    for (double& v : image.values)
        v = f(v);
    return image;
}

// The image as its rows and columns convolved with the taps (anchored at the middle), the border
// mirrored without repeating the edge pixel (dcb|abcd|cba), in doubles.
Floats Convolved(const Floats& image, const std::vector<double>& taps)
{
    const LONG half = static_cast<LONG>(taps.size() / 2);
    const auto mirror = [](LONG i, LONG n) {
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * (n - 1) - i;
        return i;
    };
    Floats rows = image, out = image;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) {
            double sum = 0;
            for (LONG k = 0; k < static_cast<LONG>(taps.size()); ++k)
                sum += taps[static_cast<size_t>(k)] * image.at(mirror(x + k - half, image.width), y);
            rows.values[static_cast<size_t>(y * image.width + x)] = sum;
        }
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x) {
            double sum = 0;
            for (LONG k = 0; k < static_cast<LONG>(taps.size()); ++k)
                sum += taps[static_cast<size_t>(k)] * rows.at(x, mirror(y + k - half, image.height));
            out.values[static_cast<size_t>(y * image.width + x)] = sum;
        }
    return out;
}

// A Gaussian of sigma cut at radius trunc(4 sigma + 0.5), its taps summing to 1.
std::vector<double> GaussianTaps(double sigma)
{
    const LONG radius = static_cast<LONG>(4.0 * sigma + 0.5);
    std::vector<double> taps;
    double sum = 0;
    for (LONG i = -radius; i <= radius; ++i) {
        taps.push_back(std::exp(-0.5 * i * i / (sigma * sigma)));
        sum += taps.back();
    }
    for (double& t : taps)
        t /= sum;
    return taps;
}

// The samples of a line over an image whose value is a * (pixel x - 0.5) (a ramp along x with
// pixel centres at i + 0.5): from the first point (relative), one pixel apart along the line,
// floor(length) + 1 of them (a whole number of pixels counted whole); each sample of a ramp is the
// ramp at its position.
Floats RampProfile(double a, Qyr::Imaging::coordinate<double> from, Qyr::Imaging::coordinate<double> to)
{
    const double x0 = from.x * Size, y0 = from.y * Size, x1 = to.x * Size, y1 = to.y * Size;
    const double length = std::hypot(x1 - x0, y1 - y0);
    // One sample a pixel from the first end point, and one at each end of a line a whole number of
    // pixels long (0.2 to 0.7 of 64 pixels is 32 pixels, though it comes out a rounding error short).
    const double whole = std::round(length);
    const double steps = std::fabs(length - whole) < 1e-9 ? whole : std::floor(length);
    Floats out;
    out.height = 1;
    out.width = static_cast<LONG>(steps) + 1;
    for (LONG i = 0; i < out.width; ++i)
        out.values.push_back(a * (x0 + std::min<double>(i, length) * (x1 - x0) / length - 0.5));
    return out;
}

// The ring means of an image about its centre: for each radius k of `count`, the mean pixel value
// of the pixels whose centres lie within a pixel of k, each weighted by 1 - |d - k|.
Floats Rings(const Floats& image, LONG count)
{
    Floats out;
    out.height = 1;
    out.width = count;
    for (LONG k = 0; k < count; ++k) {
        double sum = 0, weights = 0;
        for (LONG y = 0; y < image.height; ++y)
            for (LONG x = 0; x < image.width; ++x) {
                const double d = std::hypot(x + 0.5 - image.width / 2, y + 0.5 - image.height / 2);
                const double w = 1.0 - std::abs(d - k);
                if (w > 0) {
                    sum += w * image.at(x, y);
                    weights += w;
                }
            }
        out.values.push_back(sum / weights);
    }
    return out;
}

// Samples of a profile, as a row of floats.
Floats ProfileOf(const std::vector<float>& samples)
{
    Floats out;
    out.height = samples.empty() ? 0 : 1;
    out.width = static_cast<LONG>(samples.size());
    out.values.assign(samples.begin(), samples.end());
    return out;
}

// Whether two results are the same to the last bit.
bool Same(const Floats& a, const Floats& b)
{
    return a.width == b.width && a.height == b.height && a.values == b.values;
}

class StillImages : public FeatureTest
{
protected:
    template <class T>
    T* Newest()
    {
        const auto features = experiment->GetFeatureNetwork().GetFeaturesOfType<T>();
        return features.empty() ? nullptr : features.back();
    }
    // Made on the worker: the processing feature made last, shown through its display group.
    template <class T>
    Made FeatureResult()
    {
        T* feature = Newest<T>();
        Made made;
        if (!feature)
            return made;
        DisplayGroup* group = feature->GetDisplayGroup();
        made.shown = [group] { return Shown(group); };
        made.image = feature->GetImage();
        made.feature = feature;
        return made;
    }
    // The profile of a profile feature's operation, through a reader of its output.
    template <class Operation>
    Made ProfileResult(Operation& operation)
    {
        auto reader = std::make_shared<ProfileTestSupport::Reader>(operation.Output());
        Made made;
        made.shown = [reader] { return ProfileOf(reader->Profile()); };
        made.keep = reader;
        return made;
    }
    void ChangeSetting(DataProcessing::OperationSettings& settings, std::unique_ptr<Types::ISettingItem> item)
    {
        settings.ChangeSettingItem(std::move(item));
    }
    // The one frame a store holds (empty while it holds none or more than one), read on the worker.
    Floats OnlyFrame(Filters::MemoryImageData& kept)
    {
        Floats last;
        OnWorker([&] {
            if (kept.GetFrameCount() == 1)
                last = ReadValues(kept.GetFrame(0).image);
        });
        return last;
    }
    // Waits until the feature's store has stored what it received (on the worker).
    void FlushStore(ProcessingFeature* feature)
    {
        OnWorker([&] {
            if (ImageStorageHelper* storage = feature ? feature->GetImageStorage() : nullptr)
                if (ImageStoreBlocklet* store = storage->GetStoreBlocklet())
                    store->Flush();
        });
    }
};

// One operation: the source image, how it is made on a display (on the worker), the result
// worked out from the source pixels, the setting changed and the result after it (and what the
// store then holds, where it holds another form of the result).
struct Row {
    const char* name;
    std::function<ATL::CComPtr<Pixelbank::IRawImage2>()> image;
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    std::function<Made(ImageDisplay& display, IImageOutput& source)> make;
    std::function<Floats(const Floats& source)> truth;
    double tolerance;   // of the relative difference
    std::function<Floats(const Floats& source)> changedTruth;
    std::function<Floats(const Floats& source)> storedTruth;   // null: the changed truth
};

TEST_F(StillImages, EveryOperationShowsItsResultAtOnceAndEveryChangedSettingOnceInItsStore)
{
    using std::numbers::pi;
    const auto grating = [] {
        return FloatImage(Size, Size, [](LONG x, LONG y) {
            return 100.0 + 50.0 * std::sin(2.0 * pi * x / 7.3) + 20.0 * std::cos(2.0 * pi * y / 11.7);
        });
    };
    const auto twoGratings = [] {
        return FloatImage(Size, Size, [](LONG x, LONG) {
            return 100.0 + 30.0 * std::sin(2.0 * pi * x / 8.0) + 30.0 * std::sin(2.0 * pi * x / 4.0);
        });
    };
    const auto positions = [] { return FloatImage(Size, Size, [](LONG x, LONG y) { return x + 100.0 * y; }); };
    const auto square = [] { return Square(Size); };
    const auto ramp = [] { return Ramp(Size, 2.0); };
    const auto distances = [] {
        return FloatImage(Size, Size, [](LONG x, LONG y) { return std::hypot(x + 0.5 - Size / 2, y + 0.5 - Size / 2); });
    };
    const auto disc = [] {
        return ProfileTestSupport::MakeImage<std::uint16_t>(200, 100, 1, [](int x, int y) {
            return (x - 99) * (x - 99) + (y - 49) * (y - 49) <= 15 * 15 ? 900.0 : 10.0;
        });
    };
    const auto spectrum = [](Types::WindowingMode mode, bool centred) {
        return [mode, centred](const Floats& source) { return WindowedSpectrum(source, mode, centred); };
    };
    const auto sine = [](double period) {
        return [period](const Floats&) {
            return ReadValues(FloatImage(Size, Size, [period](LONG x, LONG) { return 30.0 * std::sin(2.0 * pi * x / period); }));
        };
    };
    using ModeTag = Types::FftSettings::WindowingModeTag;
    using BlurSigma = Types::BlurKernelFilterSettings::SigmaTag;
    using HighPassSigma = Types::HighPassFilterSettings::SigmaTag;
    using MeanSize = Types::MeanKernelFilterSettings::KernelSizeTag;
    const auto noSettings = [] { return Utility::UniqueWrapper<Types::OperationSettings>(std::make_unique<Types::OperationSettings>(nullptr)); };
    // An image filter of `type` made on the display, then changed to the setting `item` makes.
    const auto filtered = [&](Types::ImageFilter type, std::function<std::unique_ptr<Types::ISettingItem>()> item) {
        return [&, type, item](ImageDisplay& display, IImageOutput&) {
            display.CreateImageFilter(type, noSettings());
            Made made = FeatureResult<ImageFilteringFeature>();
            ImageFilteringFeature* filter = Newest<ImageFilteringFeature>();
            made.change = [this, filter, item] { ChangeSetting(filter->GetFilteringOperation()->GetFilter().GetSettings(), item()); };
            return made;
        };
    };

    // A crop's area dragged to the rectangle (relative).
    const auto draggedTo = [](auto* crop, Types::RectangleShape to) {
        return [crop, to] { crop->GetArea().GetAnnotationModel()->SetGeometry(polymorphic_value<Types::Shape>(to)); };
    };

    const std::vector<Row> rows = {
        {"FFT, then another window", grating, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateFft(Types::WindowingMode::None, 1.0);
             Made made = FeatureResult<FFTFeature>();
             FFTFeature* fft = Newest<FFTFeature>();
             made.change = [this, fft] {
                 ChangeSetting(fft->GetFftOperation().GetOperationSettings(),
                               std::make_unique<Types::SettingItem<ModeTag>>(static_cast<int>(Types::WindowingMode::Hann)));
             };
             return made;
         },
         spectrum(Types::WindowingMode::None, true), 1e-4, spectrum(Types::WindowingMode::Hann, true),
         spectrum(Types::WindowingMode::Hann, false)},
        {"FFT display, then its real part shown", grating, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateFft(Types::WindowingMode::None, 1.0);
             Made made = FeatureResult<FFTFeature>();
             made.image = nullptr;   // the mode is the display's: the stored transform stays
             DisplayGroup* group = Newest<FFTFeature>()->GetDisplayGroup();
             made.change = [group] { group->GetComplexOperation()->SetComplexMode(Types::ComplexRenderingMode{1}); };
             return made;
         },
         spectrum(Types::WindowingMode::None, true), 1e-4,
         [](const Floats& source) {
             return WindowedSpectrum(source, Types::WindowingMode::None, true, [](std::complex<double> z) { return z.real(); });
         },
         nullptr},
        {"crop, then dragged to another place and size", positions, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateCrop(Area(0.25, 0.25, 0.75, 0.5));
             Made made = FeatureResult<CropFeature>();
             made.change = draggedTo(Newest<CropFeature>(), Types::RectangleShape(0.5, 0.5, 0.875, 0.75, 0));
             return made;
         },
         [](const Floats& source) { return Cut(source, 16, 16, 32, 16); }, 0.0,
         [](const Floats& source) { return Cut(source, 32, 32, 24, 16); }, nullptr},
        {"crop FFT, then dragged", grating, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateCropFft(Area(0.25, 0.25, 0.75, 0.75), Types::WindowingMode::None, 1.0);
             Made made = FeatureResult<CropFFTFeature>();
             made.change = draggedTo(Newest<CropFFTFeature>(), Types::RectangleShape(0.0, 0.0, 0.5, 0.5, 0));
             return made;
         },
         [](const Floats& source) { return WindowedSpectrum(Cut(source, 16, 16, 32, 32), Types::WindowingMode::None, true); },
         1e-4, [](const Floats& source) { return WindowedSpectrum(Cut(source, 0, 0, 32, 32), Types::WindowingMode::None, true); },
         [](const Floats& source) { return WindowedSpectrum(Cut(source, 0, 0, 32, 32), Types::WindowingMode::None, false); }},
        {"band pass, then another ring", twoGratings, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             // The ring keeps the grating of 8 pixels (0.125 of the width); moved out, that of 4.
             display.CreateBandPassFilter(Ring(0.08, 0.17));
             Made made = FeatureResult<InverseFftFeature>();
             InverseFftFeature* band = Newest<InverseFftFeature>();
             made.change = [band] {
                 band->GetArea().GetAnnotationModel()->SetGeometry(polymorphic_value<Types::Shape>(
                     Types::AnnularShape({0.5, 0.5}, 0.2, 0.3, Qyr::Imaging::rectangle<double>{0, 0, 1, 1})));
             };
             return made;
         },
         sine(8.0), 1e-4, sine(4.0), nullptr},
        {"Gaussian blur, then another sigma", square, nullptr,
         filtered(Types::ImageFilter::GaussianBlur, [] { return std::make_unique<Types::SettingItem<BlurSigma>>(3.0); }),
         [](const Floats& source) { return Convolved(source, GaussianTaps(1.0)); }, 1e-5,
         [](const Floats& source) { return Convolved(source, GaussianTaps(3.0)); }, nullptr},
        {"mean filter, then another kernel size", square, nullptr,
         filtered(Types::ImageFilter::Average, [] { return std::make_unique<Types::SettingItem<MeanSize>>(std::int32_t{5}); }),
         [](const Floats& source) { return Convolved(source, std::vector<double>(3, 1.0 / 3)); }, 1e-5,
         [](const Floats& source) { return Convolved(source, std::vector<double>(5, 1.0 / 5)); }, nullptr},
        {"high pass, then another sigma", square, nullptr,
         filtered(Types::ImageFilter::HighPass, [] { return std::make_unique<Types::SettingItem<HighPassSigma>>(5.0); }),
         [](const Floats& source) {
             Floats out = source;
             const Floats blurred = Convolved(source, GaussianTaps(20.0));
             for (size_t i = 0; i < out.values.size(); ++i)
                 out.values[i] -= blurred.values[i];
             return out;
         },
         1e-4,
         [](const Floats& source) {
             Floats out = source;
             const Floats blurred = Convolved(source, GaussianTaps(5.0));
             for (size_t i = 0; i < out.values.size(); ++i)
                 out.values[i] -= blurred.values[i];
             return out;
         },
         nullptr},
        {"intensity profile, then another line", ramp, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
             IntensityProfileFeature* profile = Newest<IntensityProfileFeature>();
             Made made = ProfileResult(profile->GetProfileOperation());
             made.change = [profile] { profile->GetLine()->SetData({0.2, 0.25}, {0.7, 0.25}, 1.0); };
             return made;
         },
         [](const Floats&) { return RampProfile(2.0, {0.1, 0.5}, {0.9, 0.5}); }, 1e-5,
         [](const Floats&) { return RampProfile(2.0, {0.2, 0.25}, {0.7, 0.25}); }, nullptr},
        {"radial profile, then another radius", distances, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.CreateRadialProfile({0.5, 0.5}, {1.0, 0.5}, 360.0);
             RadialProfileFeature* profile = Newest<RadialProfileFeature>();
             Made made = ProfileResult(profile->GetProfileOperation());
             made.change = [profile] { profile->GetArc()->SetData({0.5, 0.5}, {0.75, 0.5}, 360.0); };
             return made;
         },
         // Over an image whose every pixel holds its distance from the centre, each ring's mean
         // is about its radius: worked out here as the mean distance of the pixels within a pixel
         // of the radius, each weighted by its nearness (1 - |d - k|), out to the nearest edge
         // (32 rings; 16 when the arc is shortened).
         [](const Floats& source) { return Rings(source, Size / 2); }, 0.006,
         [](const Floats& source) { return Rings(source, Size / 4); }, nullptr},
        {"the display's FFT pane, then another window", grating, nullptr,
         [&](ImageDisplay& display, IImageOutput&) {
             display.ShowAuxiliaryDisplay(std::make_shared<Presenter::AuxiliaryDisplay>());
             AuxiliaryFftView* view = display.GetAuxiliaryFftView();
             Made made;
             // The pane's image node is its rotation's (the levels only set the greys).
             ProcessingNetwork::ImageNode* node = view->GetRotationOperation()->GetImageNode();
             made.shown = [node] { return ShownOn(*node); };
             made.change = [view] { view->GetAuxiliaryDisplay()->SetWindowingMode(Types::WindowingMode::Hann); };
             return made;
         },
         // log(1 + |F|): the float transform's error on the smallest moduli shows more than in |F|.
         [](const Floats& source) { return Map(WindowedSpectrum(source, Types::WindowingMode::None, true), [](double v) { return std::log1p(v); }); },
         1e-3,
         [](const Floats& source) { return Map(WindowedSpectrum(source, Types::WindowingMode::Hann, true), [](double v) { return std::log1p(v); }); },
         nullptr},
        {"image minus a number", ramp, nullptr,
         [&](ImageDisplay&, IImageOutput& source) {
             auto feature = std::make_unique<MathFeature>(*experiment, worker(), Equation("-", "Subtract", OutputOperand(&source), Number(2.5)));
             MathFeature* maths = feature.get();
             experiment->GetFeatureNetwork().AddFeature(std::move(feature));
             Made made;
             DisplayGroup* group = maths->GetDisplayGroup();
             made.shown = [group] { return Shown(group); };
             made.image = maths->GetImage();
             made.feature = maths;
             return made;
         },
         [](const Floats& source) { return Map(source, [](double v) { return v - 2.5; }); }, 1e-6, nullptr, nullptr},
        {"diffraction-pattern centre injection", disc,
         MetadataObject(PatternRecord(Qyr::MetadataLib::OpticsProjectorMode::Diffraction, Qyr::MetadataLib::OpticsOperatingMode::ZIV,
                                      std::pair{0.01, 0.02})),
         [&](ImageDisplay&, IImageOutput& source) {
             auto* injection = experiment->GetOperationNetwork().CreateOperation<DPCenterInjectOperation>();
             injection->Connect(source);
             auto reader = std::make_shared<ProfileTestSupport::Reader>(injection->Output());
             Made made;
             // The pixels pass as they came; the offset is minus the disc's centre (99.5, 49.5)
             // times the pixel size: shown as two more values after the pixels.
             made.shown = [reader] {
                 Floats out = ReadValues(reader->Image());
                 if (out.values.empty())
                     return out;
                 const auto offset = reader->Metadata().BinaryResult.Offset;
                 out.values.push_back(offset ? offset->X : 0.0);
                 out.values.push_back(offset ? offset->Y : 0.0);
                 return out;
             };
             made.keep = reader;
             return made;
         },
         [](const Floats& source) {
             Floats out = source;
             out.values.push_back(-99.5 * 0.01);
             out.values.push_back(-49.5 * 0.02);
             return out;
         },
         1e-12, nullptr, nullptr},
    };

    const auto matches = [](const Floats& shown, const Floats& truth, double tolerance) {
        return !shown.values.empty() && RelativeDifference(shown, truth) <= tolerance;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ATL::CComPtr<Pixelbank::IRawImage2> pixels = row.image();
        const Floats source = ReadValues(pixels);
        const Floats truth = row.truth(source);

        // Live: the operation made first, then the frame pushed.
        Floats live;
        {
            LiveImageFeature* image = nullptr;
            Made made;
            OnWorker([&] {
                auto feature = std::make_unique<LiveImageFeature>(*experiment, L"live");
                image = feature.get();
                experiment->GetFeatureNetwork().AddFeature(std::move(feature));
                made = row.make(*image->display, image->push->Output());
                image->push->Push(pixels, row.metadata);
            });
            ASSERT_TRUE(made.shown);
            EXPECT_TRUE(WaitFor([&] { return matches(made.shown(), truth, row.tolerance); }))
                << "live: differs from the truth by " << RelativeDifference(made.shown(), truth);
            live = made.shown();
            OnWorker([&] {
                made = Made{};
                experiment->GetFeatureNetwork().Clear();
            });
        }

        // Opened: the frame selected and shown, nothing after it; then the operation made.
        Filters::MemoryImageData& frames = NewFrames();
        frames.Append(pixels, row.metadata, std::chrono::milliseconds(1));
        ExternalImageFeature* image = nullptr;
        std::unique_ptr<Tap> sent;
        OnWorker([&] {
            image = &Open(frames, L"C:\\still.tif");
            sent = std::make_unique<Tap>(*image->GetImageOutput(*image->GetImageDisplay()));
            image->GetFrameSelector().SelectFrame(0);
        });
        ASSERT_EQ(sent->Last().width, source.width);
        Made made;
        OnWorker([&] { made = row.make(*image->GetImageDisplay(), *image->GetImageOutput(*image->GetImageDisplay())); });
        ASSERT_TRUE(made.shown);
        const auto began = std::chrono::steady_clock::now();
        const bool shown = WaitFor([&] { return matches(made.shown(), truth, row.tolerance); }, Second);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        EXPECT_TRUE(shown) << "opened: " << made.shown().values.size() << " values after " << took
                           << " s, differing from the truth by " << RelativeDifference(made.shown(), truth);
        if (shown) {
            EXPECT_TRUE(Same(made.shown(), live)) << "the opened image's result differs from the live one's by "
                                                  << RelativeDifference(made.shown(), live);
        }

        if (row.changedTruth && made.change) {
            // The result is stored from now on, as the host stores it.
            Filters::MemoryImageData& kept = NewFrames();
            if (made.image) {
                OnWorker([&] { made.image->SetImageDataStorageContainer({&kept}); });
                EXPECT_TRUE(WaitFor([&] { return kept.GetFrameCount() >= 1; }, Second)) << "the shown result was not stored";
            }
            const Floats changed = row.changedTruth(source);
            OnWorker([&] { made.change(); });
            const bool changedShown = WaitFor([&] { return matches(made.shown(), changed, row.tolerance); }, Second);
            EXPECT_TRUE(changedShown) << "after the change: " << made.shown().values.size()
                                      << " values, differing from the new truth by " << RelativeDifference(made.shown(), changed);
            if (made.image) {
                const Floats stored = row.storedTruth ? row.storedTruth(source) : changed;
                EXPECT_TRUE(WaitFor([&] { return matches(OnlyFrame(kept), stored, row.tolerance); }, Second))
                    << kept.GetFrameCount() << " frames stored";
                // Settled: no second frame follows.
                FlushStore(made.feature);
                EXPECT_EQ(kept.GetFrameCount(), 1u);
            }
        }
        OnWorker([&] {
            made = Made{};
            sent.reset();
            experiment->GetFeatureNetwork().Clear();
        });
    }
}

// Operations made one after another on one opened image, as a user makes them: an FFT, a crop of
// the image, a radial profile, a blur and the FFT pane. Each shows its result within a second of
// being made, and the FFT's store, set once the FFT shows (as the host sets it on the new
// feature), holds its transform.
TEST_F(StillImages, OperationsMadeOneAfterAnotherOnOneOpenedImageEachShowAtOnce)
{
    using std::numbers::pi;
    const auto pixels = FloatImage(Size, Size, [](LONG x, LONG y) {
        return 100.0 + 50.0 * std::sin(2.0 * pi * x / 7.3) + 20.0 * std::cos(2.0 * pi * y / 11.7) + 0.01 * (x + 100.0 * y);
    });
    const Floats source = ReadValues(pixels);
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(pixels, nullptr, std::chrono::milliseconds(1));
    ExternalImageFeature* image = nullptr;
    std::unique_ptr<Tap> sent;
    OnWorker([&] {
        image = &Open(frames, L"C:\\one.tif");
        sent = std::make_unique<Tap>(*image->GetImageOutput(*image->GetImageDisplay()));
        image->GetFrameSelector().SelectFrame(0);
    });
    ASSERT_EQ(sent->Last().width, Size);
    ImageDisplay* display = image->GetImageDisplay();
    const auto shows = [&](const std::function<Floats()>& shown, const Floats& truth, double tolerance) {
        return WaitFor([&] {
            const Floats now = shown();
            return !now.values.empty() && RelativeDifference(now, truth) <= tolerance;
        }, Second);
    };
    Filters::MemoryImageData& kept = NewFrames();
    {
        SCOPED_TRACE("FFT");
        Made fft;
        OnWorker([&] {
            display->CreateFft(Types::WindowingMode::None, 1.0);
            fft = FeatureResult<FFTFeature>();
        });
        EXPECT_TRUE(shows(fft.shown, WindowedSpectrum(source, Types::WindowingMode::None, true), 1e-4));
        OnWorker([&] { fft.image->SetImageDataStorageContainer({&kept}); });
        EXPECT_TRUE(WaitFor([&] { return kept.GetFrameCount() == 1; }, Second)) << kept.GetFrameCount() << " stored";
    }
    {
        SCOPED_TRACE("crop after the FFT");
        Made crop;
        OnWorker([&] {
            display->CreateCrop(Area(0.25, 0.25, 0.75, 0.5));
            crop = FeatureResult<CropFeature>();
        });
        EXPECT_TRUE(shows(crop.shown, Cut(source, 16, 16, 32, 16), 0.0));
    }
    {
        SCOPED_TRACE("radial profile after the crop");
        Made radial;
        OnWorker([&] {
            display->CreateRadialProfile({0.5, 0.5}, {1.0, 0.5}, 360.0);
            radial = ProfileResult(Newest<RadialProfileFeature>()->GetProfileOperation());
        });
        EXPECT_TRUE(WaitFor([&] { return radial.shown().width == Size / 2; }, Second)) << radial.shown().width << " rings";
        OnWorker([&] { radial = Made{}; });
    }
    {
        SCOPED_TRACE("blur after the profile");
        Made blur;
        OnWorker([&] {
            display->CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                       Utility::UniqueWrapper<Types::OperationSettings>(std::make_unique<Types::OperationSettings>(nullptr)));
            blur = FeatureResult<ImageFilteringFeature>();
        });
        EXPECT_TRUE(shows(blur.shown, Convolved(source, GaussianTaps(1.0)), 1e-5));
    }
    {
        SCOPED_TRACE("the FFT pane last");
        ProcessingNetwork::ImageNode* node = nullptr;
        OnWorker([&] {
            display->ShowAuxiliaryDisplay(std::make_shared<Presenter::AuxiliaryDisplay>());
            node = display->GetAuxiliaryFftView()->GetRotationOperation()->GetImageNode();
        });
        EXPECT_TRUE(shows([node] { return ShownOn(*node); },
                          Map(WindowedSpectrum(source, Types::WindowingMode::None, true), [](double v) { return std::log1p(v); }), 1e-3));
    }
    OnWorker([&] {
        sent.reset();
        experiment->GetFeatureNetwork().Clear();
    });
}

// Arithmetic on opened images: one opened image minus another, and an opened image minus its own
// blur (a result of the first computed on its own thread, paired with the image itself). Each
// shows within a second of being made; the blur's sigma changed, the difference follows within a
// second, and its store holds it once.
TEST_F(StillImages, ArithmeticOfOpenedImagesShowsAtOnceAndFollowsAChangedOperand)
{
    using std::numbers::pi;
    const auto first = FloatImage(Size, Size, [](LONG x, LONG y) {
        return 100.0 + 50.0 * std::sin(2.0 * pi * x / 7.3) + 20.0 * std::cos(2.0 * pi * y / 11.7);
    });
    const auto second = FloatImage(Size, Size, [](LONG x, LONG y) { return 0.5 * x + 3.0 * y; });
    const Floats a = ReadValues(first);
    const Floats b = ReadValues(second);
    const auto minus = [](Floats left, const Floats& right) {
        for (size_t i = 0; i < left.values.size(); ++i)
            left.values[i] -= right.values[i];
        return left;
    };
    Filters::MemoryImageData& framesA = NewFrames();
    Filters::MemoryImageData& framesB = NewFrames();
    framesA.Append(first, nullptr, std::chrono::milliseconds(1));
    framesB.Append(second, nullptr, std::chrono::milliseconds(1));
    IImageOutput* outA = nullptr;
    IImageOutput* outB = nullptr;
    ExternalImageFeature* imageA = nullptr;
    OnWorker([&] {
        imageA = &Open(framesA, L"C:\\a.tif");
        ExternalImageFeature& imageB = Open(framesB, L"C:\\b.tif");
        outA = imageA->GetImageOutput(*imageA->GetImageDisplay());
        outB = imageB.GetImageOutput(*imageB.GetImageDisplay());
        imageA->GetFrameSelector().SelectFrame(0);
        imageB.GetFrameSelector().SelectFrame(0);
    });
    const auto makeMaths = [&](IImageOutput* left, IImageOutput* right) {
        auto feature = std::make_unique<MathFeature>(*experiment, worker(), Equation("-", "Subtract", OutputOperand(left), OutputOperand(right)));
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        return FeatureResult<MathFeature>();
    };
    const auto shows = [](const Made& made, const Floats& truth) {
        return WaitFor([&] {
            const Floats now = made.shown();
            return !now.values.empty() && RelativeDifference(now, truth) <= 1e-5;
        }, Second);
    };
    {
        SCOPED_TRACE("one opened image minus another");
        Made difference;
        OnWorker([&] { difference = makeMaths(outA, outB); });
        EXPECT_TRUE(shows(difference, minus(a, b))) << RelativeDifference(difference.shown(), minus(a, b));
    }
    {
        SCOPED_TRACE("an opened image minus its blur, then another sigma");
        Made difference;
        ImageFilteringFeature* blur = nullptr;
        OnWorker([&] {
            imageA->GetImageDisplay()->CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                                         Utility::UniqueWrapper<Types::OperationSettings>(
                                                             std::make_unique<Types::OperationSettings>(nullptr)));
            blur = Newest<ImageFilteringFeature>();
            difference = makeMaths(outA, blur->GetImageOutput());
        });
        EXPECT_TRUE(shows(difference, minus(a, Convolved(a, GaussianTaps(1.0)))));
        Filters::MemoryImageData& kept = NewFrames();
        OnWorker([&] { difference.image->SetImageDataStorageContainer({&kept}); });
        EXPECT_TRUE(WaitFor([&] { return kept.GetFrameCount() >= 1; }, Second)) << "the shown result was not stored";
        const Floats changed = minus(a, Convolved(a, GaussianTaps(3.0)));
        OnWorker([&] {
            ChangeSetting(blur->GetFilteringOperation()->GetFilter().GetSettings(),
                          std::make_unique<Types::SettingItem<Types::BlurKernelFilterSettings::SigmaTag>>(3.0));
        });
        EXPECT_TRUE(shows(difference, changed)) << RelativeDifference(difference.shown(), changed);
        EXPECT_TRUE(WaitFor([&] {
            const Floats last = OnlyFrame(kept);
            return !last.values.empty() && RelativeDifference(last, changed) <= 1e-5;
        }, Second)) << kept.GetFrameCount() << " frames stored";
        FlushStore(difference.feature);
        EXPECT_EQ(kept.GetFrameCount(), 1u);
    }
    {
        SCOPED_TRACE("a live image minus a number, stored");
        LiveImageFeature* live = nullptr;
        Made difference;
        Filters::MemoryImageData& kept = NewFrames();
        OnWorker([&] {
            auto feature = std::make_unique<LiveImageFeature>(*experiment, L"live");
            live = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            auto maths = std::make_unique<MathFeature>(*experiment, worker(), Equation("-", "Subtract", OutputOperand(&live->push->Output()), Number(2.5)));
            experiment->GetFeatureNetwork().AddFeature(std::move(maths));
            difference = FeatureResult<MathFeature>();
            difference.image->SetImageDataStorageContainer({&kept});
            live->push->Push(first, nullptr);
        });
        const Floats truth = Map(a, [](double v) { return v - 2.5; });
        EXPECT_TRUE(shows(difference, truth));
        EXPECT_TRUE(WaitFor([&] { return kept.GetFrameCount() >= 1; }, Second)) << "the live result was not stored";
        FlushStore(difference.feature);
        EXPECT_EQ(kept.GetFrameCount(), 1u);
    }
    OnWorker([&] { experiment->GetFeatureNetwork().Clear(); });
}

} // namespace StillImageTests

