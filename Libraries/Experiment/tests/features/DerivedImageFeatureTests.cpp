// The features an image display derives from its image: FFT, crop and filtered image. Their
// labels and displays, what removing their parent does to them, what a failed construction leaves,
// and the pixels they compute through the pipeline stand-in.

#include "FeatureFixture.h"

#include "DataStorage/ImageStoreNode.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/ImageFilteringFeature.h"
#include "Features/ProfileFeatures.h"
#include "FilterSettingTags.h"
#include "Image/Image.h"
#include "OperationSettings.h"
#include "Operations/CropOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageFilteringOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/SeriesSelectOperation.h"
#include "Overlays/Overlay.h"
#include "Pipeline/PipelineEnds.h"
#include "Types/Shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace DerivedImageFeatureTests {

using namespace FeatureFixture;

class Derived : public FeatureTest
{
protected:
    template <class T>
    std::vector<T*> Features()
    {
        std::vector<T*> found;
        for (Feature* feature : experiment->GetFeatureNetwork().GetFeatures())
            if (auto* typed = dynamic_cast<T*>(feature))
                found.push_back(typed);
        return found;
    }
    bool Holds(Display* display)
    {
        const auto displays = experiment->GetDisplayLayout().GetDisplays();
        return std::find(displays.begin(), displays.end(), display) != displays.end();
    }
    // The frames opened as an image file, its display's output tapped and its first frame sent.
    struct Sent {
        ExternalImageFeature* image = nullptr;
        std::unique_ptr<Tap> tap;
    };
    Sent OpenAndSend(Filters::MemoryImageData& frames, const std::wstring& path)
    {
        Sent sent;
        OnWorker([&] {
            sent.image = &Open(frames, path);
            sent.tap = std::make_unique<Tap>(*sent.image->GetImageOutput(*sent.image->GetImageDisplay()));
            sent.image->GetFrameSelector().SelectFrame(0);
        });
        return sent;
    }
};

TEST_F(Derived, CropsAreNumberedPerPrefixAndGiveTheirNumberBack)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/a").GetImageDisplay();
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(display->GetLabel(), L"a");
        auto cropLabel = [&](std::size_t i) { return Features<CropFeature>().at(i)->GetDisplay()->GetLabel(); };

        display->CreateCrop(Area(0.1, 0.1, 0.5, 0.5));
        display->CreateCrop(Area(0.2, 0.2, 0.6, 0.6));
        display->CreateFft(Types::WindowingMode{0}, 1.0);
        ASSERT_EQ(Features<CropFeature>().size(), 2u);
        ASSERT_EQ(Features<FFTFeature>().size(), 1u);
        struct Row {
            std::wstring shown, expected;
        };
        const Row rows[] = {
            {cropLabel(0), L"Crop#1(a)"},
            {cropLabel(1), L"Crop#2(a)"},
            {Features<FFTFeature>()[0]->GetDisplay()->GetLabel(), L"FFT(a)"},
        };
        for (const Row& row : rows)
            EXPECT_EQ(row.shown, row.expected);

        // The area on the source display carries the crop's number and the crop role.
        CropFeature* first = Features<CropFeature>()[0];
        EXPECT_EQ(first->GetArea().GetLabel(), L"Crop#1");
        ASSERT_TRUE(first->GetArea().GetRole());
        EXPECT_TRUE(*first->GetArea().GetRole() == *CropFeature::CropAreaRole());
        EXPECT_TRUE(first->GetDisplay()->HasCapability(Types::DisplayCapability{7}));
        EXPECT_EQ(first->GetParentFeature(), experiment->GetFeatureNetwork().GetFeature(static_cast<const Display&>(*display)));

        // The first crop goes: its number is handed out again, the second keeps its own.
        experiment->GetFeatureNetwork().RemoveFeature(first);
        display->CreateCrop(Area(0.3, 0.3, 0.7, 0.7));
        ASSERT_EQ(Features<CropFeature>().size(), 2u);
        EXPECT_EQ(cropLabel(0), L"Crop#2(a)");
        EXPECT_EQ(cropLabel(1), L"Crop#1(a)");
        // Crop numbers do not touch the numbers of other prefixes.
        EXPECT_EQ(experiment->GenerateUniqueLabel(L"FFT"), L"FFT#1");
    });
}

TEST_F(Derived, ACropOfAnUnlabelledImageKeepsItsNumber)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/").GetImageDisplay();
        ASSERT_EQ(display->GetLabel(), L"");
        display->CreateCrop(Area(0.1, 0.1, 0.5, 0.5));
        ASSERT_EQ(Features<CropFeature>().size(), 1u);
        EXPECT_EQ(Features<CropFeature>()[0]->GetDisplay()->GetLabel(), L"Crop#1");
        // Without the source in parentheses the label's number is not read back, so it stays taken.
        experiment->GetFeatureNetwork().RemoveFeature(Features<CropFeature>()[0]);
        display->CreateCrop(Area(0.1, 0.1, 0.5, 0.5));
        ASSERT_EQ(Features<CropFeature>().size(), 1u);
        EXPECT_EQ(Features<CropFeature>()[0]->GetDisplay()->GetLabel(), L"Crop#2");
    });
}

TEST_F(Derived, TheFftDisplayIsComplexWithRaisedGammaAndExportsNothing)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(32, 8.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"C:\\g.tif").GetImageDisplay();
        display->CreateFft(Types::WindowingMode{0}, 1.0);
        ASSERT_EQ(Features<FFTFeature>().size(), 1u);
        FFTFeature& fft = *Features<FFTFeature>()[0];
        ImageDisplay* own = fft.GetDisplay();
        ASSERT_NE(own, nullptr);
        for (int capability : {6, 7, 8})
            EXPECT_TRUE(own->HasCapability(Types::DisplayCapability{capability})) << capability;
        EXPECT_EQ(fft.GetDisplayLevelsSettings().gamma, 2.0);
        EXPECT_TRUE(fft.GetExportableImageDescriptors().empty());
        EXPECT_EQ(fft.GetImageDisplay(fft.GetImageOutput()), own);
        EXPECT_EQ(own->GetRawOutput(), fft.GetImageOutput());
        EXPECT_EQ(fft.GetParentImageOutput(), display->GetRawOutput());
    });
}

TEST_F(Derived, RemovingTheFftTakesItsProfileAndLeavesItsCropDetached)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(32, 8.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"C:\\g.tif");
        image.GetImageDisplay()->CreateFft(Types::WindowingMode{0}, 1.0);
        FFTFeature* fft = Features<FFTFeature>().at(0);
        ImageDisplay* fftDisplay = fft->GetDisplay();
        fftDisplay->CreateCrop(Area(0.25, 0.25, 0.75, 0.75));
        fftDisplay->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        ASSERT_EQ(Features<CropFeature>().size(), 1u);
        ASSERT_EQ(Features<IntensityProfileFeature>().size(), 1u);
        CropFeature* crop = Features<CropFeature>()[0];
        EXPECT_EQ(crop->GetParentFeature(), fft);
        EXPECT_EQ(crop->GetDisplay()->GetLabel(), L"Crop#1(FFT(g.tif))");
        const std::size_t fftOperations = 1;

        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        experiment->GetFeatureNetwork().RemoveFeature(fft);
        EXPECT_TRUE(Features<FFTFeature>().empty());
        EXPECT_TRUE(Features<IntensityProfileFeature>().empty());
        ASSERT_EQ(Features<CropFeature>().size(), 1u);
        EXPECT_TRUE(crop->GetParents().empty());
        EXPECT_EQ(crop->GetParentDisplay(), nullptr);
        EXPECT_TRUE(Holds(crop->GetDisplay()));
        EXPECT_FALSE(Holds(fftDisplay));
        EXPECT_LE(experiment->GetOperationNetwork().GetOperations().size(), operations - fftOperations);
        const auto left = experiment->GetOperationNetwork().GetOperations();
        EXPECT_EQ(std::count(left.begin(), left.end(), static_cast<Operation*>(&crop->GetCropOperation())), 1);

        // Detached, the crop goes when its display closes.
        crop->GetDisplay()->NotifyClosing();
        EXPECT_TRUE(Features<CropFeature>().empty());
    });
}

TEST_F(Derived, AFailedConstructionLeavesTheExperimentAsItWas)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Square(16), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"C:\\s.tif").GetImageDisplay();
        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        const auto displays = experiment->GetDisplayLayout().GetDisplays().size();
        const auto images = experiment->GetImages().size();
        struct Row {
            const char* name;
            std::function<void()> construct;
        };
        const Row rows[] = {
            {"filter without source",
             [&] {
                 ImageFilteringFeature(*experiment, worker(), nullptr, Types::ImageFilter::GaussianBlur,
                                       std::make_unique<Types::OperationSettings>(nullptr), L"s");
             }},
            {"filter of an unknown kind",
             [&] {
                 ImageFilteringFeature(*experiment, worker(), display->GetRawOutput(), Types::ImageFilter{987},
                                       std::make_unique<Types::OperationSettings>(nullptr), L"s");
             }},
            {"FFT without source",
             [&] { FFTFeature(*experiment, worker(), nullptr, Types::WindowingMode{0}, 0.0, L"s"); }},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_ANY_THROW(row.construct());
            EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
            EXPECT_EQ(experiment->GetDisplayLayout().GetDisplays().size(), displays);
            EXPECT_EQ(experiment->GetImages().size(), images);
        }
    });
}

// ---- Results through the pipeline stand-in ---------------------------------------------------

TEST_F(Derived, ACropHoldsExactlyItsRectanglesPixels)
{
    Filters::MemoryImageData& frames = NewFrames();
    const LONG size = 16;
    frames.Append(FloatImage(size, size, [](LONG x, LONG y) { return x + 100.0 * y; }), nullptr,
                  std::chrono::milliseconds(1));
    std::unique_ptr<Tap> tap;
    ExternalImageFeature* image = nullptr;
    OnWorker([&] {
        image = &Open(frames, L"C:\\xy.tif");
        image->GetImageDisplay()->CreateCrop(Area(0.25, 0.25, 0.75, 0.5));
        tap = std::make_unique<Tap>(*Features<CropFeature>().at(0)->GetImageOutput());
        image->GetFrameSelector().SelectFrame(0);
    });
    const Floats crop = tap->Last();
    ASSERT_FALSE(crop.values.empty());
    // About 8 x 4 pixels from about (4, 4); every pixel is the source's pixel at its offset.
    EXPECT_NEAR(crop.width, 8, 1);
    EXPECT_NEAR(crop.height, 4, 1);
    const double first = crop.at(0, 0);
    const LONG x0 = static_cast<LONG>(std::lround(first)) % 100;
    const LONG y0 = static_cast<LONG>(std::lround(first)) / 100;
    EXPECT_NEAR(x0, 4, 1);
    EXPECT_NEAR(y0, 4, 1);
    for (LONG y = 0; y < crop.height; ++y)
        for (LONG x = 0; x < crop.width; ++x)
            ASSERT_DOUBLE_EQ(crop.at(x, y), (x0 + x) + 100.0 * (y0 + y)) << x << ", " << y;
    OnWorker([&] { tap.reset(); });
}

TEST_F(Derived, AGaussianFilterLowersTheSquaresEdgeContrast)
{
    Filters::MemoryImageData& frames = NewFrames();
    const LONG size = 32;
    frames.Append(Square(size), nullptr, std::chrono::milliseconds(1));
    std::unique_ptr<Tap> tap;
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"C:\\square.tif");
        image.GetImageDisplay()->CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                                   Utility::UniqueWrapper<Types::OperationSettings>(
                                                       std::make_unique<Types::OperationSettings>(nullptr)));
        ImageFilteringFeature* filter = Features<ImageFilteringFeature>().at(0);
        EXPECT_EQ(filter->GetDisplay()->GetLabel(),
                  ProcessingFeature::CreateDisplayLabel(filter->GetFilteringOperation()->GetLabel(), L"square.tif"));
        EXPECT_NE(filter->GetFilterSettings(), nullptr);
        tap = std::make_unique<Tap>(*filter->GetImageOutput());
        image.GetFrameSelector().SelectFrame(0);
    });
    const Floats filtered = tap->Last();
    ASSERT_EQ(filtered.width, size);
    ASSERT_EQ(filtered.height, size);
    // The edge between x = 7 (ground, 20) and x = 8 (square, 200) in the middle row.
    const double step = filtered.at(size / 4, size / 2) - filtered.at(size / 4 - 1, size / 2);
    EXPECT_GT(step, 0.0);
    EXPECT_LT(step, 180.0 * 0.9);
    // Far from the edges the levels stay.
    EXPECT_NEAR(filtered.at(size / 2, size / 2), 200.0, 5.0);
    EXPECT_NEAR(filtered.at(1, 1), 20.0, 5.0);
    OnWorker([&] { tap.reset(); });
}

TEST_F(Derived, TheFftOfASineGratingPeaksAtTheGratingsFrequency)
{
    Filters::MemoryImageData& frames = NewFrames();
    const LONG size = 64;
    const double period = 8.0;
    frames.Append(SineGrating(size, period), nullptr, std::chrono::milliseconds(1));
    std::unique_ptr<Tap> tap;
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"C:\\grating.tif");
        image.GetImageDisplay()->CreateFft(Types::WindowingMode{0}, 1.0);
        tap = std::make_unique<Tap>(*Features<FFTFeature>().at(0)->GetImageOutput());
        image.GetFrameSelector().SelectFrame(0);
    });
    const Floats spectrum = tap->Last();
    ASSERT_EQ(spectrum.width, size);
    ASSERT_EQ(spectrum.height, size);
    // The centred spectrum: zero frequency at (32, 32). Away from it, the strongest pixel lies
    // size / period columns beside it, on its row.
    const LONG c = size / 2;
    LONG bestX = 0, bestY = 0;
    double best = -1.0;
    for (LONG y = 0; y < size; ++y)
        for (LONG x = 0; x < size; ++x) {
            if (std::abs(x - c) <= 1 && std::abs(y - c) <= 1)
                continue;
            if (spectrum.at(x, y) > best) {
                best = spectrum.at(x, y);
                bestX = x;
                bestY = y;
            }
        }
    EXPECT_EQ(std::abs(bestX - c), static_cast<LONG>(size / period));
    EXPECT_EQ(bestY, c);
    OnWorker([&] { tap.reset(); });
}

// An image opened and shown sends no further frame (a file, a stopped acquisition). An FFT, a
// crop, a filter and a band pass made of it afterwards show their result all the same: the
// filters linked after the source's last frame receive that frame.
TEST_F(Derived, FeaturesMadeOfAShownImageShowTheirResultWithoutAnotherFrame)
{
    const LONG size = 64;
    const double period = 8.0;
    struct Row {
        const char* name;
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        std::function<void(ImageDisplay&)> make;
        std::function<void(const Floats&)> check;
    };
    const auto fullSize = [&](const Floats& shown) {
        EXPECT_EQ(shown.width, size);
        EXPECT_EQ(shown.height, size);
        return shown.width == size && shown.height == size;
    };
    const Row rows[] = {
        {"fft", SineGrating(size, period), [](ImageDisplay& display) { display.CreateFft(Types::WindowingMode{0}, 1.0); },
         [&](const Floats& shown) {
             if (!fullSize(shown))
                 return;
             // The centred spectrum of the grating: away from zero frequency the strongest pixel
             // lies size / period columns beside the centre, on its row.
             const LONG c = size / 2;
             LONG bestX = 0, bestY = 0;
             double best = -1.0;
             for (LONG y = 0; y < size; ++y)
                 for (LONG x = 0; x < size; ++x)
                     if ((std::abs(x - c) > 1 || std::abs(y - c) > 1) && shown.at(x, y) > best) {
                         best = shown.at(x, y);
                         bestX = x;
                         bestY = y;
                     }
             EXPECT_EQ(std::abs(bestX - c), static_cast<LONG>(size / period));
             EXPECT_EQ(bestY, c);
         }},
        {"crop", FloatImage(size, size, [](LONG x, LONG y) { return x + 100.0 * y; }),
         [](ImageDisplay& display) { display.CreateCrop(Area(0.25, 0.25, 0.75, 0.5)); },
         [&](const Floats& shown) {
             ASSERT_FALSE(shown.values.empty());
             EXPECT_NEAR(shown.width, size / 2, 1);
             EXPECT_NEAR(shown.height, size / 4, 1);
             // Every shown pixel is the source's pixel at its offset from about (16, 16).
             const LONG x0 = static_cast<LONG>(std::lround(shown.at(0, 0))) % 100;
             const LONG y0 = static_cast<LONG>(std::lround(shown.at(0, 0))) / 100;
             EXPECT_NEAR(x0, size / 4, 1);
             EXPECT_NEAR(y0, size / 4, 1);
             for (LONG y = 0; y < shown.height; ++y)
                 for (LONG x = 0; x < shown.width; ++x)
                     ASSERT_DOUBLE_EQ(shown.at(x, y), (x0 + x) + 100.0 * (y0 + y)) << x << ", " << y;
         }},
        {"high-pass filter", Square(size),
         [](ImageDisplay& display) {
             display.CreateImageFilter(Types::ImageFilter::HighPass, Utility::UniqueWrapper<Types::OperationSettings>(
                                                                         std::make_unique<Types::OperationSettings>(nullptr)));
         },
         [&](const Floats& shown) {
             if (!fullSize(shown))
                 return;
             // The square (200 on 20) less its blur (sigma 20 pixels, so wide that it nearly
             // levels the image): above 0 on the square, below on the ground, about 0 on average.
             double sum = 0.0;
             for (double v : shown.values)
                 sum += v;
             const double mean = sum / static_cast<double>(shown.values.size());
             EXPECT_NEAR(mean, 0.0, 5.0);
             EXPECT_GT(shown.at(size / 2, size / 2), 50.0);
             EXPECT_LT(shown.at(size / 2, size / 2), 200.0);
             EXPECT_LT(shown.at(2, 2), -10.0);
             // Across the square's left edge (x = 16): the source's step of 180 less the blur's
             // rise over one pixel (at most 180 / (sigma sqrt(2 pi)), 3.6).
             const double step = shown.at(size / 4, size / 2) - shown.at(size / 4 - 1, size / 2);
             EXPECT_GT(step, 176.0);
             EXPECT_LT(step, 180.0);
         }},
        {"band pass", FloatImage(size, size,
                                 [](LONG x, LONG) {
                                     return 100.0 + 30.0 * std::sin(2.0 * std::numbers::pi * x / 8.0) +
                                            30.0 * std::sin(2.0 * std::numbers::pi * x / 4.0);
                                 }),
         [](ImageDisplay& display) { display.CreateBandPassFilter(Ring(0.08, 0.17)); },
         [&](const Floats& shown) {
             if (!fullSize(shown))
                 return;
             // The grating of 8 pixels (0.125 of the width) lies inside the ring, that of 4 outside.
             EXPECT_NEAR(Amplitude(shown, 8.0), 30.0, 6.0);
             EXPECT_LT(Amplitude(shown, 4.0), 3.0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData& frames = NewFrames();
        frames.Append(row.image, nullptr, std::chrono::milliseconds(1));
        auto [image, sent] = OpenAndSend(frames, L"C:\\shown.tif");
        // The frame was sent, and nothing follows it.
        ASSERT_EQ(sent->Last().width, size);
        OnWorker([&] { row.make(*image->GetImageDisplay()); });
        const auto* derived = dynamic_cast<ProcessingFeature*>(experiment->GetFeatureNetwork().GetFeatures().back());
        ASSERT_NE(derived, nullptr);
        ASSERT_NE(derived, static_cast<Feature*>(image));
        EXPECT_TRUE(WaitFor([&] { return !Shown(derived->GetDisplayGroup()).values.empty(); }));
        row.check(Shown(derived->GetDisplayGroup()));
        OnWorker([&] { sent.reset(); });
    }
}

// An FFT of an image that no longer updates, and the user chooses another window: the FFT
// operation relinks its transform to the source, which passes its last frame again because the
// window changed, so the display shows the transform with the window the settings name, each
// time, and back to none; the storage keeps one transform of the one frame, the last window's,
// in the place of the one before. A grating of a period that does not divide the width, whose
// leakage beside its peaks each window shapes differently.
TEST_F(Derived, TheFftOfAnImageThatNoLongerUpdatesFollowsTheWindowChosen)
{
    using ModeTag = Types::FftSettings::WindowingModeTag;
    const LONG size = 64;
    const auto source = FloatImage(size, size, [](LONG x, LONG y) {
        return 100.0 + 50.0 * std::sin(2.0 * std::numbers::pi * x / 7.3) + 20.0 * std::cos(2.0 * std::numbers::pi * y / 11.7);
    });
    const Floats pixels = ReadValues(source);
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(source, nullptr, std::chrono::milliseconds(1));
    auto [image, sent] = OpenAndSend(frames, L"C:\\grating.tif");
    ASSERT_EQ(sent->Last().width, size);   // sent, and nothing follows
    FFTFeature* fft = nullptr;
    Filters::MemoryImageData& kept = NewFrames();
    OnWorker([&] {
        image->GetImageDisplay()->CreateFft(Types::WindowingMode::None, 1.0);
        fft = Features<FFTFeature>().at(0);
    });
    const double tolerance = 1e-4;   // float transforms of 64 x 64 pixels
    const auto shows = [&](Types::WindowingMode mode) {
        const Floats truth = WindowedSpectrum(pixels, mode, true);
        const bool shown = WaitFor([&] { return RelativeDifference(Shown(fft->GetDisplayGroup()), truth) < tolerance; });
        EXPECT_TRUE(shown) << "shown differs from the truth by " << RelativeDifference(Shown(fft->GetDisplayGroup()), truth);
        return shown;
    };
    ASSERT_TRUE(shows(Types::WindowingMode::None));
    // From now on the result is also stored (the folded transform, as a save writes it).
    OnWorker([&] { fft->GetImage()->SetImageDataStorageContainer({&kept}); });
    const auto stored = [&](std::size_t count) {
        Floats last;
        OnWorker([&] {
            if (kept.GetFrameCount() == count)
                last = ReadValues(kept.GetFrame(count - 1).image);
        });
        return last;
    };
    // The windows differ where it shows: well beside the peaks, no window leaks far more.
    ASSERT_GT(RelativeDifference(WindowedSpectrum(pixels, Types::WindowingMode::None, true),
                                 WindowedSpectrum(pixels, Types::WindowingMode::Hann, true)),
              0.01);
    for (const auto mode : {Types::WindowingMode::Hann, Types::WindowingMode::Hamming, Types::WindowingMode::BlackmanHarris,
                            Types::WindowingMode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        OnWorker([&] {
            fft->GetFftOperation().GetOperationSettings().ChangeSettingItem(
                std::make_unique<Types::SettingItem<ModeTag>>(static_cast<int>(mode)));
            ASSERT_EQ(fft->GetFftOperation().GetWindowingMode(), mode);
        });
        shows(mode);
        // One stored transform of the one frame, the new window's.
        const Floats folded = WindowedSpectrum(pixels, mode, false);
        const bool storedRight = WaitFor([&] { return RelativeDifference(stored(1), folded) < tolerance; });
        EXPECT_TRUE(storedRight) << kept.GetFrameCount() << " stored, the last differs from the truth by "
                                 << RelativeDifference(stored(1), folded);
    }
    OnWorker([&] { sent.reset(); });
}

// ---- Stored results ------------------------------------------------------------------------------

// The stored form of a derived feature's display, as a saved experiment gives it back.
DisplayGroupContext StoredDisplay(const std::wstring& label)
{
    DisplayGroupContext stored;
    stored.imageDisplayContext.label = label;
    return stored;
}

bool Feeds(IImageOutput& source, const Operation& operation)
{
    const auto connected = source.GetConnectedOperations();
    return std::find(connected.begin(), connected.end(), &operation) != connected.end();
}

TEST_F(Derived, RestoredFeaturesShowTheirStoredImageUntilTheSourceChanges)
{
    struct Row {
        const char* name;
        // Makes the feature new on the image's display and answers it.
        std::function<ProcessingFeature*(ImageDisplay&)> makeNew;
        // Restores it from the stored image; answers the feature and the operation the source feeds.
        std::function<std::pair<ProcessingFeature*, const Operation*>(ProcessingFeatureContext&)> restore;
    };
    const Row rows[] = {
        {"FFT",
         [&](ImageDisplay& display) -> ProcessingFeature* {
             display.CreateFft(Types::WindowingMode{0}, 1.0);
             return Features<FFTFeature>().at(0);
         },
         [&](ProcessingFeatureContext& context) -> std::pair<ProcessingFeature*, const Operation*> {
             auto feature = std::make_unique<FFTFeature>(*experiment, worker(),
                                                         FftFeatureContext{context, Types::WindowingMode{0}, 1.0});
             FFTFeature* raw = feature.get();
             experiment->GetFeatureNetwork().AddFeature(std::move(feature));
             return {raw, &raw->GetFftOperation()};
         }},
        {"filter",
         [&](ImageDisplay& display) -> ProcessingFeature* {
             display.CreateImageFilter(Types::ImageFilter::GaussianBlur,
                                       Utility::UniqueWrapper<Types::OperationSettings>(
                                           std::make_unique<Types::OperationSettings>(nullptr)));
             return Features<ImageFilteringFeature>().at(0);
         },
         [&](ProcessingFeatureContext& context) -> std::pair<ProcessingFeature*, const Operation*> {
             ImageFilteringFeatureContext filterContext(context, Types::ImageFilter::GaussianBlur,
                                                        std::make_unique<Types::OperationSettings>(nullptr));
             auto feature = std::make_unique<ImageFilteringFeature>(*experiment, worker(), filterContext);
             ImageFilteringFeature* raw = feature.get();
             experiment->GetFeatureNetwork().AddFeature(std::move(feature));
             EXPECT_EQ(filterContext.settings, nullptr);   // taken out of the context
             EXPECT_EQ(context.displayGroupContext.imageDisplayContext.capabilities,
                       (std::set<Types::DisplayCapability>{Types::DisplayCapability{6}, Types::DisplayCapability{7}}));
             return {raw, raw->GetFilteringOperation()};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Filters::MemoryImageData& frames = NewFrames();
        frames.Append(SineGrating(32, 8.0), nullptr, std::chrono::milliseconds(1));
        ExternalImageFeature* image = nullptr;
        ProcessingFeature* computed = nullptr;
        OnWorker([&] {
            image = &Open(frames, L"C:\\g.tif");
            // A new feature computes at once.
            computed = row.makeNew(*image->GetImageDisplay());
            EXPECT_EQ(computed->GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Compute);
        });
        // The result a saved experiment holds: an image with a frame in its store.
        Filters::MemoryImageData& kept = NewFrames();
        kept.Append(SineGrating(32, 8.0), nullptr, std::chrono::milliseconds(1));
        Image* stored = nullptr;
        OnWorker([&] { stored = experiment->CreateImageSeries({&kept}); });
        ASSERT_TRUE(ImageStorageHelper::HasData(stored));
        std::wstring label;
        ProcessingFeature* restored = nullptr;
        const Operation* fed = nullptr;
        DisplayGroupContext display = StoredDisplay(L"");
        OnWorker([&] {
            label = computed->GetDisplay()->GetLabel();
            // As after saving and loading: the computed feature is gone, its image stays.
            experiment->GetFeatureNetwork().RemoveFeature(computed);
            display = StoredDisplay(label);
            ProcessingFeatureContext context(image, image->GetImageDisplay(), stored, display);
            std::tie(restored, fed) = row.restore(context);
            ASSERT_NE(restored, nullptr);
            EXPECT_EQ(restored->GetDisplay()->GetLabel(), label);
            EXPECT_EQ(restored->GetImage(), stored);
            EXPECT_EQ(restored->GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
            EXPECT_FALSE(Feeds(*image->GetImageDisplay()->GetRawOutput(), *fed));
        });
        // The first frame the source shows after loading is the one the result was stored from;
        // a later one is a change, and the feature computes from it.
        EXPECT_TRUE(WaitFor([&] {
            bool computing = false;
            OnWorker([&] {
                computing = restored->GetImageStorage()->GetWorkingMode() == ImageStorageHelper::WorkingMode::Compute;
                if (!computing)
                    image->GetFrameSelector().SelectFrame(0);
            });
            return computing;
        }));
        OnWorker([&] {
            EXPECT_TRUE(Feeds(*image->GetImageDisplay()->GetRawOutput(), *fed));
            experiment->GetFeatureNetwork().RemoveFeature(image);
        });
    }
}

} // namespace DerivedImageFeatureTests
