// The band pass (inverse FFT of a masked FFT) and the crop FFT: labels, closure events, the stored
// forms (a restored band pass keeps its stored result unless its mask is still on the FFT display;
// a restored crop computes on the first move of its area), failed construction, and the frequency
// a band pass keeps.

#include "FeatureFixture.h"

#include "Annotations/Annotation.h"
#include "Diagnostics/Exception.h"
#include "Features/CropFeatures.h"
#include "Features/FFTFeature.h"
#include "Features/InverseFftFeature.h"
#include "Image/Image.h"
#include "Operations/CropOperation.h"
#include "Operations/FFTOperation.h"
#include "Operations/ImageStorage.h"
#include "Operations/InverseFftOperation.h"
#include "Operations/MaskFoldedFftOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Overlays/Overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace BandPassAndCropFftTests {

using namespace FeatureFixture;

// Shared by the band pass and the crop tests. The helpers hold no state of their own: each asks
// the experiment's networks again when called, so a test sees additions and removals at once. The
// tests call them inside OnWorker, where they also change the experiment.
class BandPass : public FeatureTest
{
protected:
    // The pointers are borrowed from the feature network, which owns the features. One fetched
    // before a feature is removed must not be used afterwards, so the tests call this again
    // instead of keeping the vector.
    template <class T>
    std::vector<T*> Features()
    {
        return experiment->GetFeatureNetwork().GetFeaturesOfType<T>();
    }
    // Compares addresses, so it tells whether this very operation is linked to the output, not
    // merely one of the same type.
    bool Feeds(IImageOutput& source, const Operation& operation)
    {
        // Held in a local so that begin, end and the search all refer to one list.
        const auto connected = source.GetConnectedOperations();
        return std::find(connected.begin(), connected.end(), &operation) != connected.end();
    }
    std::size_t Operations() { return experiment->GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment->GetDisplayLayout().GetDisplays().size(); }
    std::size_t Images() { return experiment->GetImages().size(); }
};

TEST_F(BandPass, TheBandPassIsLabelledAfterTheFftAndGoesWithItsMask)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(16, 4.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/g").GetImageDisplay();
        // One call on the image's display makes two features: the FFT of the image, and the band
        // pass whose mask lies on the FFT's display.
        display->CreateBandPassFilter(Ring(0.1, 0.3));
        ASSERT_EQ(Features<FFTFeature>().size(), 1u);
        ASSERT_EQ(Features<InverseFftFeature>().size(), 1u);
        InverseFftFeature& band = *Features<InverseFftFeature>()[0];
        // Belongs to the FFT feature, not to the band pass, so it outlives the first band pass and
        // can carry the second mask below.
        ImageDisplay* fftDisplay = Features<FFTFeature>()[0]->GetDisplay();
        // Labels nest from the source outwards: the file gives g, its transform FFT(g), and the
        // inverse of that iFFT(FFT(g)).
        EXPECT_EQ(band.GetDisplay()->GetLabel(), L"iFFT(FFT(g))");
        for (int capability : {6, 7})
            EXPECT_TRUE(band.GetDisplay()->HasCapability(Types::DisplayCapability{capability})) << capability;
        EXPECT_EQ(band.GetAnnotation(), band.GetArea().GetAnnotationModel());
        EXPECT_EQ(band.GetParentFeature(), Features<FFTFeature>()[0]);
        EXPECT_EQ(ProcessingFeature::CreateDisplayLabel(L"iFFT", L""), L"iFFT");

        // Deleting the mask removes the band pass.
        band.GetArea().GetAnnotationModel()->NotifyDestruction();
        EXPECT_TRUE(Features<InverseFftFeature>().empty());

        // Closing a band pass's display takes its mask off the FFT display (and the mask's end
        // takes the band pass).
        fftDisplay->CreateBandPassFilter(Ring(0.1, 0.3));
        ASSERT_EQ(Features<InverseFftFeature>().size(), 1u);
        // Counted once the second mask is in place, so closing must lower it by exactly one and
        // leave other overlays alone.
        const auto overlays = fftDisplay->GetOverlays().size();
        Features<InverseFftFeature>()[0]->GetDisplay()->NotifyClosing();
        EXPECT_EQ(fftDisplay->GetOverlays().size(), overlays - 1);
        EXPECT_TRUE(Features<InverseFftFeature>().empty());
    });
}

// Each row restores a band pass from a stored image, checks that it loads instead of computing,
// then sends source frames. Only the row with a mask on the FFT display may go over to computing.
TEST_F(BandPass, ARestoredBandPassKeepsItsStoredResultWithoutItsMask)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(16, 4.0), nullptr, std::chrono::milliseconds(1));
    Filters::MemoryImageData& kept = NewFrames();
    // A plain ramp can serve as the stored result because the test looks at working modes and
    // links, not at pixels.
    kept.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    struct Row {
        const char* name;
        bool maskOnFft;
    };
    for (const Row row : {Row{"mask kept on the FFT display", true}, Row{"no mask", false}}) {
        SCOPED_TRACE(row.name);
        DisplayGroupContext stored;
        stored.imageDisplayContext.label = L"iFFT(FFT(g))";
        ExternalImageFeature* image = nullptr;
        FFTFeature* fft = nullptr;
        InverseFftFeature* restored = nullptr;
        OnWorker([&] {
            image = &Open(frames, L"/data/g");
            // The FFT has to exist first: the restored band pass takes it as parent feature and
            // its display as parent display.
            image->GetImageDisplay()->CreateFft(Types::WindowingMode{0}, 1.0);
            fft = Features<FFTFeature>().at(0);
            if (row.maskOnFft) {
                // The context below carries no pointer to the mask, so the annotation and its role
                // must be on the FFT display before the feature is constructed. Without them
                // GetAnnotation answers null.
                AnnotationOverlay* mask = fft->GetDisplay()->CreateFeatureAnnotation(Ring(0.1, 0.3), false);
                Types::Overlay::InverseFFTOverlayRole role;
                role.code = 12;
                mask->SetRole(polymorphic_value<Types::OverlayRoleBase>(std::move(role)));
            }
            ProcessingFeatureContext context(fft, fft->GetDisplay(), experiment->CreateImageSeries({&kept}), stored);
            auto feature = std::make_unique<InverseFftFeature>(*experiment, worker(), context);
            // Taken before the move. The network then owns the same object, so the pointer stays
            // valid until the network is cleared at the end of the row.
            restored = feature.get();
            experiment->GetFeatureNetwork().AddFeature(std::move(feature));
            EXPECT_EQ(restored->GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
            EXPECT_EQ(restored->GetDisplay()->GetLabel(), L"iFFT(FFT(g))");
            EXPECT_EQ(restored->GetAnnotation() != nullptr, row.maskOnFft);
            // Shown from the store: nothing computes yet.
            EXPECT_FALSE(Feeds(fft->GetFftOperation().GetFoldedFftImageOutput(), restored->GetMaskOperation()));
        });
        // New data at the source: with its mask the band pass computes again (masked); without it,
        // it keeps the stored result and never builds an unmasked inverse transform.
        for (int i = 0; i < 5; ++i)
            OnWorker([&] { image->GetFrameSelector().SelectFrame(0); });
        if (row.maskOnFft) {
            // Polls from the test thread and enters the worker only for each look, so the worker
            // is free in between to handle the frames and relink.
            EXPECT_TRUE(WaitFor([&] {
                bool fed = false;
                OnWorker([&] {
                    fed = Feeds(fft->GetFftOperation().GetFoldedFftImageOutput(), restored->GetMaskOperation());
                    // Selects the frame again on each failed look, so the test does not depend on
                    // how many frames the feature needs before it starts computing.
                    if (!fed)
                        image->GetFrameSelector().SelectFrame(0);
                });
                return fed;
            }));
        } else {
            OnWorker([&] {
                EXPECT_EQ(restored->GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
                EXPECT_FALSE(Feeds(fft->GetFftOperation().GetFoldedFftImageOutput(), restored->GetMaskOperation()));
            });
        }
        OnWorker([&] {
            // Holds for both rows: the inverse transform may get its input neither from the FFT's
            // output nor from the image directly, as either link would go round the mask.
            EXPECT_FALSE(Feeds(*fft->GetImageOutput(), restored->GetInverseFftOperation()));
            EXPECT_FALSE(Feeds(*image->GetImageOutput(*image->GetImageDisplay()), restored->GetInverseFftOperation()));
            // The next row takes the first FFT in the network, so this row's features must be
            // gone. The pointers image, fft and restored are dead from here on.
            experiment->GetFeatureNetwork().Clear();
        });
    }
}

TEST_F(BandPass, ABandPassKeepsTheFrequencyInsideItsAnnulus)
{
    // A width of 32 holds 4 whole periods of 8 pixels and 8 of 4 pixels, so neither grating breaks
    // at the image's edge and smears into the other's frequency.
    const LONG size = 32;
    Filters::MemoryImageData& frames = NewFrames();
    // Two gratings along x: 8 pixels (frequency 0.125 of the width) and 4 pixels (0.25).
    frames.Append(FloatImage(size, size,
                             [](LONG x, LONG) {
                                 return 100.0 + 30.0 * std::sin(2.0 * std::numbers::pi * x / 8.0) +
                                        30.0 * std::sin(2.0 * std::numbers::pi * x / 4.0);
                             }),
                  nullptr, std::chrono::milliseconds(1));
    ExternalImageFeature* image = nullptr;
    std::unique_ptr<Tap> tap;
    OnWorker([&] {
        image = &Open(frames, L"/data/two");
        // On 32 pixels the ring from 0.08 to 0.17 reaches from about 2.6 to 5.4 cycles: the 4
        // cycles of the wide grating lie inside, the 8 of the narrow one outside.
        image->GetImageDisplay()->CreateBandPassFilter(Ring(0.08, 0.17));
        // Attached before the frame is selected, so an unfiltered image sent ahead of the filtered
        // one would be recorded too.
        tap = std::make_unique<Tap>(*Features<InverseFftFeature>().at(0)->GetImageOutput());
        image->GetFrameSelector().SelectFrame(0);
    });
    // The one frame selected: its folded transform gives the mask its size, and the band pass
    // shows it filtered (it waits for its mask); no unfiltered image comes out before it.
    const Floats filtered = tap->Last();
    ASSERT_EQ(filtered.width, size);
    // Both gratings start with amplitude 30. The one inside must stay between 24 and 36, the one
    // outside must drop below a tenth.
    EXPECT_NEAR(Amplitude(filtered, 8.0), 30.0, 6.0);
    EXPECT_LT(Amplitude(filtered, 4.0), 3.0);
    // Goes through every recorded frame, not just the last: an unfiltered one would still show the
    // narrow grating at about 30.
    for (unsigned int i = 0; i < tap->frames.GetFrameCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(Amplitude(ReadValues(tap->frames.GetFrame(i).image), 4.0), 3.0);
    }
    // The tap was made on the worker and is released there; left to the end of the scope, it would
    // be destroyed on the test thread.
    OnWorker([&] { tap.reset(); });
}

// ---- Crop FFT and restored crops -----------------------------------------------------------------

TEST_F(BandPass, ACropFftIsNumberedApartFromCropsAndShowsTheTransformOfTheCut)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(32, 8.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/a").GetImageDisplay();
        // Takes Crop#1 first. If the prefixes shared one count, the crop FFT made next would be
        // FFT#2.
        display->CreateCrop(Area(0.1, 0.1, 0.5, 0.5));
        display->CreateCropFft(Area(0.2, 0.2, 0.7, 0.7), Types::WindowingMode{0}, 1.0);
        ASSERT_EQ(Features<CropFFTFeature>().size(), 1u);
        CropFFTFeature& cropFft = *Features<CropFFTFeature>()[0];
        EXPECT_EQ(cropFft.GetDisplay()->GetLabel(), L"FFT#1(a)");
        EXPECT_EQ(Features<CropFeature>().at(0)->GetDisplay()->GetLabel(), L"Crop#1(a)");
        EXPECT_EQ(cropFft.GetArea().GetLabel(), L"FFT#1");
        // Both sides are dereferenced, so the roles are compared by value and not by where they
        // are stored.
        EXPECT_TRUE(*cropFft.GetArea().GetRole() == *CropFFTFeature::CropFftAreaRole());
        for (int capability : {6, 7, 8})
            EXPECT_TRUE(cropFft.GetDisplay()->HasCapability(Types::DisplayCapability{capability})) << capability;
        EXPECT_EQ(cropFft.GetDisplayLevelsSettings().gamma, 2.0);
        // The crop feeds the transform; the transform is what the display shows.
        EXPECT_TRUE(Feeds(cropFft.GetCropOperation()->GetImageOutput(), *cropFft.GetFftOperation()));
        EXPECT_TRUE(cropFft.GetExportableImageDescriptors().empty());
        // Its number comes back when it goes.
        experiment->GetFeatureNetwork().RemoveFeature(&cropFft);
        // Asking for a label also takes its number. FFT#1 comes back only because the removal
        // released it; otherwise this would be FFT#2.
        EXPECT_EQ(experiment->GenerateUniqueLabel(L"FFT"), L"FFT#1");
    });
}

TEST_F(BandPass, ARestoredCropComputesWhenItsAreaFirstMoves)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    Filters::MemoryImageData& kept = NewFrames();
    kept.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"/data/a");
        DisplayGroupContext stored;
        stored.imageDisplayContext.label = L"Crop#3(a)";
        // Deliberately a different capability from the one expected later, which shows that the
        // constructor replaces the stored set instead of adding to it.
        stored.imageDisplayContext.capabilities = {Types::DisplayCapability{1}};
        // Passed by pointer, and the constructor writes the role into it, so the caller's own
        // object is what the role check reads.
        Types::Annotation area = Area(0.2, 0.2, 0.6, 0.6);
        CropFeatureContext context{
            ProcessingFeatureContext(&image, image.GetImageDisplay(), experiment->CreateImageSeries({&kept}), stored),
            &area};
        auto feature = std::make_unique<CropFeature>(*experiment, worker(), context);
        CropFeature& crop = *feature;
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        // The stored area got the crop role, the stored display the crop's capability.
        EXPECT_TRUE(*area.role == *CropFeature::CropAreaRole());
        EXPECT_EQ(stored.imageDisplayContext.capabilities, (std::set<Types::DisplayCapability>{Types::DisplayCapability{7}}));
        EXPECT_EQ(crop.GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Load);
        EXPECT_FALSE(Feeds(*image.GetImageOutput(*image.GetImageDisplay()), crop.GetCropOperation()));
        // The number is taken again.
        EXPECT_EQ(experiment->GenerateUniqueLabel(L"Crop"), L"Crop#1");
        EXPECT_EQ(experiment->GenerateUniqueLabel(L"Crop"), L"Crop#2");
        // The restored display holds number 3. The calls fill the gaps 1 and 2, then skip to 4.
        EXPECT_EQ(experiment->GenerateUniqueLabel(L"Crop"), L"Crop#4");

        // The change of geometry switches the storage to computing and links the crop to the
        // source within this call, so the checks follow without waiting.
        crop.GetArea().GetAnnotationModel()->SetGeometry(
            polymorphic_value<Types::Shape>(Types::RectangleShape(0.1, 0.1, 0.5, 0.5, 0)));
        EXPECT_EQ(crop.GetImageStorage()->GetWorkingMode(), ImageStorageHelper::WorkingMode::Compute);
        EXPECT_TRUE(Feeds(*image.GetImageOutput(*image.GetImageDisplay()), crop.GetCropOperation()));
    });
}

TEST_F(BandPass, ARestoredCropWithoutAParentGoesWhenItsDisplayCloses)
{
    Filters::MemoryImageData& kept = NewFrames();
    kept.Append(Ramp(8, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        DisplayGroupContext stored;
        stored.imageDisplayContext.label = L"Crop#1(gone)";
        // No parent feature, no parent display and no area: only the stored image and the
        // display's label are left to restore from.
        CropFeatureContext context{
            ProcessingFeatureContext(nullptr, nullptr, experiment->CreateImageSeries({&kept}), stored), nullptr};
        auto feature = std::make_unique<CropFeature>(*experiment, worker(), context);
        CropFeature& crop = *feature;
        experiment->GetFeatureNetwork().AddFeature(std::move(feature));
        EXPECT_FALSE(crop.HasArea());
        // GetArea throws instead of answering null, so callers have to ask HasArea first.
        EXPECT_THROW(crop.GetArea(), std::logic_error);
        // Removes the feature from the network that owns it. The reference crop is dead
        // afterwards, so the check asks the network.
        crop.GetDisplay()->NotifyClosing();
        EXPECT_TRUE(Features<CropFeature>().empty());
    });
}

} // namespace BandPassAndCropFftTests
