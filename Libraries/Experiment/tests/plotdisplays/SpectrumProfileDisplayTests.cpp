// The spectrum-profile display turns its position markers into points of the experiment's
// point-spectra feature: one feature for a display's markers, removed with its last point, adopted
// by a restored display, and let go when another display removes it.
#include "TestExperiment.h"

#include "Displays/SpectrumProfileDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/SpectroscopyFeatures.h"
#include "Markers/Markers.h"
#include "Overlays/MarkerOverlays.h"
#include "Settings/QuantificationSettingsModel.h"
#include "presenters/Markers.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SpectrumProfileDisplayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

struct SpectrumProfileDisplayFixture : ::testing::Test {
    void TearDown() override
    {
        displays.clear();
        experiment.reset();
    }

    SpectrumProfileDisplay& New(QuantificationSettingsModel* settings = nullptr)
    {
        displays.push_back(std::make_unique<SpectrumProfileDisplay>(
            *experiment, experiment->GetBackgroundWorker(), L"profile", 0, true, "", settings));
        return *displays.back();
    }
    SpectrumProfileDisplay& Restored(const std::vector<double>& positions)
    {
        PlotDisplaySettingsContext context;
        context.label = L"restored profile";
        context.positionMarkers = positions;
        displays.push_back(
            std::make_unique<SpectrumProfileDisplay>(*experiment, experiment->GetBackgroundWorker(), context, nullptr));
        return *displays.back();
    }
    // A marker the view placed; its presenter removes it again.
    std::shared_ptr<Presenter::PositionMarker> Place(SpectrumProfileDisplay& display, double x)
    {
        auto presenter = std::make_shared<Presenter::PositionMarker>();
        display.PositionMarkerAdded(x, presenter, false);
        return presenter;
    }
    std::size_t FeatureCount() const
    {
        return experiment->GetFeatureNetwork().GetFeaturesOfType<PointSpectraFeature>().size();
    }

    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
    std::vector<std::unique_ptr<SpectrumProfileDisplay>> displays;
};

TEST_F(SpectrumProfileDisplayFixture, TwoMarkersMakeOneFeatureAndRemovingBothRemovesIt)
{
    SpectrumProfileDisplay& display = New();
    EXPECT_EQ(experiment->GetPointSpectra(), nullptr);
    const auto first = Place(display, 1.0);
    const auto second = Place(display, 2.0);

    PointSpectraFeature* feature = experiment->GetPointSpectra();
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(FeatureCount(), 1u);
    EXPECT_EQ(display.GetPointSpectraFeature(), feature);
    const auto markers = display.GetPositionMarkerOverlays();
    EXPECT_EQ(feature->GetPoints(), markers);

    display.PositionMarkerRemoved(first);
    ASSERT_EQ(experiment->GetPointSpectra(), feature);
    EXPECT_EQ(feature->GetPoints(), display.GetPositionMarkerOverlays());
    display.PositionMarkerRemoved(second);
    EXPECT_EQ(experiment->GetPointSpectra(), nullptr);
    EXPECT_EQ(display.GetPointSpectraFeature(), nullptr);
}

TEST_F(SpectrumProfileDisplayFixture, ANewDisplayNeverAdoptsAndARestoredOneDoes)
{
    PointSpectraFeature* existing = experiment->CreatePointSpectra();
    ASSERT_NE(existing, nullptr);

    // A display built from arguments that never held a feature: removing changes nothing.
    SpectrumProfileDisplay& fresh = New();
    fresh.PositionMarkerRemoved(std::make_shared<Presenter::PositionMarker>());
    EXPECT_EQ(experiment->GetPointSpectra(), existing);
    EXPECT_TRUE(existing->IsEmpty());

    // Its saved markers are not added again; its next marker joins the existing feature.
    SpectrumProfileDisplay& restored = Restored({0.5, 1.5});
    ASSERT_EQ(restored.GetPositionMarkerOverlays().size(), 2u);
    EXPECT_TRUE(existing->IsEmpty());
    Place(restored, 3.0);
    EXPECT_EQ(FeatureCount(), 1u);
    EXPECT_EQ(restored.GetPointSpectraFeature(), existing);
    ASSERT_EQ(existing->GetPoints().size(), 1u);
    EXPECT_EQ(existing->GetPoints()[0]->GetPositionMarker()->GetPosition(), 3.0);

    // The display built from arguments makes a second feature for its first marker.
    Place(fresh, 4.0);
    EXPECT_EQ(FeatureCount(), 2u);
    EXPECT_NE(fresh.GetPointSpectraFeature(), existing);
}

TEST_F(SpectrumProfileDisplayFixture, AFeatureRemovedElsewhereIsLetGoAndTheNextMarkerMakesANewOne)
{
    SpectrumProfileDisplay& display = New();
    const auto first = Place(display, 1.0);
    PointSpectraFeature* feature = display.GetPointSpectraFeature();
    ASSERT_NE(feature, nullptr);

    // Another display (or the experiment) removes the feature: the display no longer holds it.
    experiment->RemovePointSpectra(feature);
    EXPECT_EQ(display.GetPointSpectraFeature(), nullptr);
    EXPECT_EQ(FeatureCount(), 0u);

    // Removing the old marker touches no freed feature; the next marker makes a new one.
    display.PositionMarkerRemoved(first);
    EXPECT_EQ(FeatureCount(), 0u);
    Place(display, 2.0);
    ASSERT_NE(display.GetPointSpectraFeature(), nullptr);
    EXPECT_EQ(experiment->GetPointSpectra(), display.GetPointSpectraFeature());
    EXPECT_EQ(display.GetPointSpectraFeature()->GetPoints().size(), 1u);

    // Removing a feature the experiment does not have, or none, is ignored.
    experiment->RemovePointSpectra(nullptr);
    EXPECT_EQ(FeatureCount(), 1u);
}

TEST_F(SpectrumProfileDisplayFixture, TheSettingsPresenterIsTheSettingsOwnOrEmpty)
{
    EXPECT_EQ(New().GetQuantSettingsPresenter(), nullptr);
    const auto settings = experiment->CreateSpectrumProfileQuantificationSettings();
    ASSERT_NE(settings, nullptr);
    SpectrumProfileDisplay& display = New(settings.get());
    EXPECT_NE(display.GetQuantSettingsPresenter(), nullptr);
    EXPECT_EQ(display.GetQuantSettingsPresenter(), settings->Presenter());
    displays.clear();
}

} // namespace SpectrumProfileDisplayTests
