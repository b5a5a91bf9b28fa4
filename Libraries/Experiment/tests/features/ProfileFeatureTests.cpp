// The intensity and radial profile features: their labels, plot displays and overlays, the
// complex rendering mode they follow, their removal with their line, and the curve of a ramp.

#include "FeatureFixture.h"
#include "ProfileTestSupport.h"

#include "Displays/PlotDisplay.h"
#include "Features/FFTFeature.h"
#include "Features/ProfileFeatures.h"
#include "Operations/IntensityProfileOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Profiles/Profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ProfileFeatureTests {

using namespace FeatureFixture;

// Checks profile features end to end on small synthetic images. The fixture tests append one frame
// to an in-memory source, open it on the worker and have its display or feature create a profile,
// then read the result back through the feature network and the display layout. Features are
// created, inspected and destroyed inside OnWorker, while polling for a computed curve happens
// outside it. The end-point equality test needs no experiment, so it stands apart from the
// fixture.
class Profiles : public FeatureTest
{
protected:
    // The pointers carry no ownership and the list is taken at the moment of the call, so a test
    // that removes a feature must call this again instead of reusing an earlier result.
    template <class T>
    std::vector<T*> Features()
    {
        return experiment->GetFeatureNetwork().GetFeaturesOfType<T>();
    }
    // Compares addresses only and never dereferences the argument, so it can still be asked about
    // a display that has already been removed.
    bool Holds(Display* display)
    {
        const auto displays = experiment->GetDisplayLayout().GetDisplays();
        return std::find(displays.begin(), displays.end(), display) != displays.end();
    }
};

TEST_F(Profiles, NewProfilesAreLabelledAfterTheirDisplayAndDrawnOnIt)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"C:\\data\\a");
        ImageDisplay* display = image.GetImageDisplay();
        // End points are fractions of the image, not pixels: on 16 pixels, 0.1 to 0.9 runs from x
        // = 1.6 to x = 14.4 at mid height.
        display->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        display->CreateRadialProfile({0.5, 0.5}, {0.8, 0.5}, 360.0);
        // A failed ASSERT leaves only this lambda, which is enough to protect the [0] lookups
        // below.
        ASSERT_EQ(Features<IntensityProfileFeature>().size(), 1u);
        ASSERT_EQ(Features<RadialProfileFeature>().size(), 1u);
        IntensityProfileFeature& line = *Features<IntensityProfileFeature>()[0];
        RadialProfileFeature& arc = *Features<RadialProfileFeature>()[0];
        // The "a" in the label is the last component of the opened path.
        EXPECT_EQ(line.GetDisplay()->GetLabel(), L"IntensityProfile(a)");
        EXPECT_EQ(line.GetLine()->GetLabel(), L"IntensityProfile(a)");
        EXPECT_EQ(arc.GetDisplay()->GetLabel(), L"RadialProfile(a)");
        EXPECT_EQ(arc.GetArc()->GetLabel(), L"RadialProfile(a)");
        for (Feature* profile : {static_cast<Feature*>(&line), static_cast<Feature*>(&arc)})
            EXPECT_EQ(profile->GetParentFeature(), &image);
        // The profile must read the very output the image display shows, hence the comparison of
        // addresses.
        EXPECT_EQ(&line.GetImageSource(), image.GetImageOutput(*display));
        EXPECT_EQ(line.GetProfileLabel(), L"ProfileOutput");
        EXPECT_TRUE(line.GetProfilePrimaryAxis());
        EXPECT_EQ(line.GetProfileColor(), QColor(Qt::black));
        EXPECT_NE(line.GetOverlay(), nullptr);
        EXPECT_NE(arc.GetOverlay(), nullptr);
        // A profile shows no image: the network never finds one behind an output.
        EXPECT_EQ(line.GetImageDisplay(&line.GetProfileOperation().Output()), nullptr);
        EXPECT_EQ(experiment->GetFeatureNetwork().GetFeature(static_cast<const IOutput&>(
                      line.GetProfileOperation().Output())),
                  nullptr);
    });
}

TEST_F(Profiles, DestroyingTheLineRemovesTheProfileAndItsPlot)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/a").GetImageDisplay();
        // Counted after the image is open but before the profile exists, so equality at the end
        // proves that the profile left no operation behind.
        const auto operations = experiment->GetOperationNetwork().GetOperations().size();
        display->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        IntensityProfileFeature* profile = Features<IntensityProfileFeature>().at(0);
        // Fetched now because the profile cannot be asked for its plot once the line is gone.
        PlotDisplay* plot = profile->GetDisplay();
        ASSERT_TRUE(Holds(plot));
        // Only the line announces its end; the feature, its plot and its operations have to follow
        // before this call returns, since the checks come straight after.
        profile->GetLine()->NotifyDestruction();
        EXPECT_TRUE(Features<IntensityProfileFeature>().empty());
        EXPECT_FALSE(Holds(plot));
        EXPECT_EQ(experiment->GetOperationNetwork().GetOperations().size(), operations);
    });
}

TEST_F(Profiles, ClosingThePlotTakesTheLinesOverlayOffTheImage)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* display = Open(frames, L"/data/a").GetImageDisplay();
        // A baseline instead of a fixed number, so overlays the display already has do not matter.
        const auto before = display->GetOverlays().size();
        display->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        IntensityProfileFeature* profile = Features<IntensityProfileFeature>().at(0);
        EXPECT_EQ(display->GetOverlays().size(), before + 1);
        profile->GetDisplay()->NotifyClosing();
        EXPECT_EQ(display->GetOverlays().size(), before);
    });
}

TEST_F(Profiles, OnlyAComplexDisplaysModeReachesTheProfile)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(SineGrating(16, 4.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ImageDisplay* plain = Open(frames, L"/data/g").GetImageDisplay();
        plain->CreateFft(Types::WindowingMode{0}, 1.0);
        ImageDisplay* fftDisplay = Features<FFTFeature>().at(0)->GetDisplay();
        ASSERT_TRUE(fftDisplay->HasCapability(Types::DisplayCapability{8}));
        plain->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        fftDisplay->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        // The checks below rely on creation order: index 0 is the profile on the plain image,
        // index 1 the one on the FFT.
        const auto profiles = Features<IntensityProfileFeature>();
        ASSERT_EQ(profiles.size(), 2u);
        // The FFT display starts in complex mode 0, which the profile on it converts with.
        EXPECT_FALSE(profiles[0]->GetProfileOperation().HasComplexConversion());
        EXPECT_TRUE(profiles[1]->GetProfileOperation().HasComplexConversion());
        // A profile on a display without capability 8 follows no mode.
        EXPECT_EQ(&profiles[1]->GetSourceDisplay(), fftDisplay);
        EXPECT_EQ(profiles[1]->GetParentFeature(), Features<FFTFeature>()[0]);
    });
}

TEST_F(Profiles, AStoredRadialProfileGetsItsGeometryAfterTheWiring)
{
    Filters::MemoryImageData& frames = NewFrames();
    frames.Append(Ramp(16, 1.0), nullptr, std::chrono::milliseconds(1));
    OnWorker([&] {
        ExternalImageFeature& image = Open(frames, L"/data/a");
        RadialProfileFeatureContext context;
        // Both stored labels differ from the generated "RadialProfile(a)" form, so a default
        // overwriting them would show.
        context.plotDisplayContext.label = L"stored plot";
        context.start = {0.5, 0.5};
        context.end = {0.75, 0.5};
        context.width = 90.0;
        context.label = L"stored arc";
        RadialProfileFeature* restored =
            image.CreateRadialProfile(image.GetImageOutput(*image.GetImageDisplay()), context);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->GetArc()->GetLabel(), L"stored arc");
        EXPECT_EQ(restored->GetDisplay()->GetLabel(), L"stored plot");
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(restored->GetP2(), (Qyr::Imaging::coordinate<double>{0.75, 0.5}));
        EXPECT_DOUBLE_EQ(restored->GetWidth(), 90.0);
    });
}

TEST(ProfileCoordinates, EqualityOfTheRadialProfilesEndPoints)
{
    // For a double, min() is the smallest positive normal value, not the most negative one. Its
    // row demands that it differ from zero, which rules out a fixed absolute tolerance such as
    // epsilon.
    const double tiny = std::numeric_limits<double>::min();
    const double epsilon = std::numeric_limits<double>::epsilon();
    const struct {
        double a, b;
        bool equal;
    } rows[] = {
        {0.5, 0.5, true},
        {0.5, 0.5 + epsilon / 4, true},
        {0.5, 0.5 + 4 * epsilon, false},
        {0.0, tiny, false},
        {0.0, 0.0, true},
        {1e300, 1e300 * (1 + epsilon / 4), true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ProfileCoordinatesEqual(row.a, row.b), row.equal) << row.a << " " << row.b;
}

TEST_F(Profiles, AnIntensityProfileAlongARampIsLinear)
{
    Filters::MemoryImageData& frames = NewFrames();
    const LONG size = 32;
    frames.Append(Ramp(size, 2.0), nullptr, std::chrono::milliseconds(1));
    // Declared out here because the polling below reselects the frame through them after the first
    // worker call has ended.
    ExternalImageFeature* image = nullptr;
    IntensityProfileFeature* profile = nullptr;
    OnWorker([&] {
        image = &Open(frames, L"/data/ramp");
        image->GetImageDisplay()->CreateIntensityProfile({0.1, 0.5}, {0.9, 0.5}, 1.0);
        profile = Features<IntensityProfileFeature>().at(0);
        image->GetFrameSelector().SelectFrame(0);
    });
    std::unique_ptr<ProfileTestSupport::Reader> reader;
    OnWorker([&] { reader = std::make_unique<ProfileTestSupport::Reader>(profile->GetProfileOperation().Output()); });
    std::vector<float> curve;
    // Must be an ASSERT: the step below indexes curve[0] and curve[1], which an empty curve does
    // not have.
    ASSERT_TRUE(CamExportSupport::WaitFor([&] {
        curve = reader->Profile();
        // The line covers 0.8 of 32 pixels, 25.6 in length, so at one sample a pixel a finished
        // curve is well above 8.
        if (curve.size() >= 8)
            return true;
        // The reader was attached after the first selection, so the frame is selected again on
        // each unsuccessful poll to send it through once more.
        OnWorker([&] { image->GetFrameSelector().SelectFrame(0); });
        return false;
    }));
    // Released on the worker, where it was created, before the experiment is torn down.
    OnWorker([&] { reader.reset(); });
    // Equal steps between neighbours, rising along x.
    const float step = curve[1] - curve[0];
    EXPECT_GT(step, 0.0);
    // Starts at 1 because the first pair supplied the reference step. The tolerance is a
    // thousandth of the step but at least 0.001: a step of 2 allows 0.002.
    for (std::size_t i = 1; i + 1 < curve.size(); ++i)
        EXPECT_NEAR(curve[i + 1] - curve[i], step, 1e-3 * std::max(1.0, std::abs(static_cast<double>(step)))) << i;
}

} // namespace ProfileFeatureTests
