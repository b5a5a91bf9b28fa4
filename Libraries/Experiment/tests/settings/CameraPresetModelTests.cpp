/*
 * Drives CameraPresetModel against a simulated camera and a view that records the calls it
 * receives. Most tests take the constructed preset or write a starting one with DoUpdatePreset,
 * make an edit, then compare the held preset, the view's calls and the camera's records. Calls to
 * the view are queued: Take lets them arrive, returns them and empties the list, so its position
 * decides which calls a later check sees. The final test runs outside the fixture with two
 * workers, because the state behind the correction warning is shared by the whole process.
 */
#include "CameraTestSupport.h"
#include "ExperimentLogCapture.h"

#include "HostSimulation/SimulatedCameraDetector.h"
#include "Settings/CameraPresetModel.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

namespace CameraPresetModelTesting {

using namespace Qyr::Oskel;
using CameraTest::RecordingPresetView;
using DataModel::CameraPresetModel;
using Qyr::Platform::HostSimulation::SimulatedCameraDetector;
using Types::CameraMode;

// GoogleTest builds a new fixture for each test, so the camera's counters and stored records start
// fresh. Objects local to a test body are destroyed before these members, so the worker and camera
// outlive the models that use them.
struct CameraPresetFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"CameraPresetTests"};
    SimulatedCameraDetector camera;

    // A model whose view is attached and whose construction calls are taken.
    struct Attached {
        CameraPresetModel model;
        RecordingPresetView view;
        Attached(Threading::BackgroundWorker& w, SimulatedCameraDetector& d)
            : model(w, d)
        {
            // Attaching brings the calls that describe the new model. Taking them here means a
            // test's first Take holds only what the test itself caused.
            model.Presenter()->GetViewSource().AttachView(view);
            view.Take();
        }
        // The destructor body runs before the members go. The view is declared after the model and
        // is destroyed first, so it has to be detached here, while both still exist.
        ~Attached() { model.Presenter()->GetViewSource().DetachView(view); }
    };
};

TEST_F(CameraPresetFixture, ConstructionShowsTheFirstModeAndTheCamerasChoices)
{
    CameraPresetModel model(worker, camera);
    RecordingPresetView view;
    model.Presenter()->GetViewSource().AttachView(view);
    // The model was built before the view was attached, so these calls must be supplied on
    // attaching. The comparison also fixes their order.
    EXPECT_EQ(view.Take(), (std::vector<std::string>{"settings 0-0", "shutters 3", "corrections 3"}));
    EXPECT_EQ(camera.ModeSettingsCreated(), 1);
    EXPECT_EQ(model.GetPreset().cameraMode, CameraMode::Viewing);
    EXPECT_EQ(model.GetPreset().shutter, Types::CameraShutter{2});
    model.Presenter()->GetViewSource().DetachView(view);
}

TEST_F(CameraPresetFixture, ShutterTwoIsNeverTakenFromTheView)
{
    Attached a(worker, camera);
    struct Row {
        int from;
        int to;
        int expected;
    };
    // A request for shutter 2 leaves the held one: from 0, asking for 2 still gives 0. Other
    // requests go through, also when 2 is held, as 2 -> 0 shows. DoUpdatePreset can place a 2 in
    // the preset because it does not pass through ShutterChanged.
    for (const Row& row : {Row{2, 2, 2}, Row{0, 2, 0}, Row{1, 2, 1}, Row{2, 0, 0}, Row{0, 1, 1}}) {
        auto preset = a.model.GetPreset();
        preset.shutter = Types::CameraShutter{row.from};
        a.model.DoUpdatePreset(preset, false);
        a.model.ShutterChanged(Types::CameraShutter{row.to});
        EXPECT_EQ(static_cast<int>(a.model.GetPreset().shutter), row.expected) << row.from << " -> " << row.to;
    }
}

TEST_F(CameraPresetFixture, ModeChangesSetTheirSeriesSizes)
{
    struct Row {
        int startSeries;
        CameraMode mode;
        int series;
        int seriesMode;
        bool shutterDuringReadout;
    };
    // Mode 2 replaces a series size of 0 or 1 with 50 but keeps 7. Mode 1 forces the size to 1,
    // and mode 3 sets it to 0 together with series mode 1.
    const Row rows[] = {
        {0, CameraMode{2}, 50, 0, true},
        {1, CameraMode{2}, 50, 0, true},
        {7, CameraMode{2}, 7, 0, true},
        {7, CameraMode{1}, 1, 0, false},
        {7, CameraMode{3}, 0, 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.startSeries) + " mode " + std::to_string(static_cast<int>(row.mode)));
        // A new model per row makes each mode change start from the constructed state instead of
        // the previous row's mode.
        Attached a(worker, camera);
        auto preset = a.model.GetPreset();
        preset.seriesSize = row.startSeries;
        // Both flags start true so that clearing them is visible. Mode 1 must clear the shutter
        // flag and keep noise reduction; modes 2 and 3 must do the opposite.
        preset.shutterDuringReadout = true;
        preset.reduceNoise = true;
        a.model.DoUpdatePreset(preset, false);
        a.view.Take();
        a.model.CameraModeChanged(row.mode);
        const auto& held = a.model.GetPreset();
        EXPECT_EQ(held.cameraMode, row.mode);
        EXPECT_EQ(held.seriesSize, row.series);
        EXPECT_EQ(static_cast<int>(held.seriesMode), row.seriesMode);
        EXPECT_EQ(held.shutterDuringReadout, row.shutterDuringReadout);
        EXPECT_EQ(held.reduceNoise, row.mode == CameraMode{1});
        const auto calls = a.view.Take();
        // Only the presence of the series call is required, so its place among the other calls of
        // a mode change may vary.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "series " + std::to_string(row.series)), calls.end());
        ASSERT_FALSE(a.view.presets.empty());
        EXPECT_EQ(a.view.presets.back().seriesSize, row.series);
    }
}

TEST_F(CameraPresetFixture, AnUnsupportedModeIsRefusedBeforeAnythingChanges)
{
    Attached a(worker, camera);
    // Read after construction, which asks for a settings object itself, so that the later
    // comparison counts only the refused modes.
    const int created = camera.ModeSettingsCreated();
    // The random edits further down use modes 0 to 3. These values lie just above, just below and
    // far outside that range.
    for (int mode : {4, -1, 17}) {
        try {
            a.model.CameraModeChanged(CameraMode{mode});
            // Reached only if the call returned normally. ADD_FAILURE does not end the test, so
            // the remaining modes are still tried.
            ADD_FAILURE() << "no exception for " << mode;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Specified CameraMode not supported");
        }
        EXPECT_EQ(a.model.GetPreset().cameraMode, CameraMode::Viewing);
    }
    EXPECT_EQ(camera.ModeSettingsCreated(), created) << "no settings object was asked for the refused modes";
    EXPECT_TRUE(a.view.Take().empty());
}

TEST_F(CameraPresetFixture, AlmostEqualExposureTimesChangeNothing)
{
    Attached a(worker, camera);
    a.model.ExposureTimeChanged(0.5);
    a.view.Take();
    // Read back from the model, so that the neighbouring values below are one step away from what
    // the model really holds, even if a revision had altered the 0.5.
    const double held = a.model.GetPreset().exposureTime;
    struct Row {
        double time;
        bool changes;
    };
    // nextafter yields the adjacent double, which must count as equal. For a held 0.5 the factor 1
    // + 1e-12 moves the time by 5e-13, about 4500 such steps, and that must already count as a
    // change.
    const Row rows[] = {
        {held, false},
        {std::nextafter(held, 1.0), false},
        {std::nextafter(held, 0.0), false},
        {held * (1 + 1e-12), true},
        {0.25, true},
    };
    // The rows depend on their order: the first three leave the model's time alone, while later
    // ones replace it, after which held no longer describes the model.
    for (const Row& row : rows) {
        a.model.ExposureTimeChanged(row.time);
        EXPECT_EQ(!a.view.Take().empty(), row.changes) << row.time;
    }
}

TEST_F(CameraPresetFixture, ARealExposureChangeRecomputesTheDoseBeforeRevising)
{
    Attached a(worker, camera);
    // The second member is the rate that the dose is computed from. Passing the same record for
    // both arguments makes the result independent of the integration mode.
    Types::DoseRate rate{1.0, 3.0, 0.0, 1.0};
    a.model.UpdateDoseRate(rate, rate, 0.5, DataModel::DoseUpdate::Keep);
    a.view.Take();
    a.model.ExposureTimeChanged(0.2);
    // Rate 3.0 times the new time 0.2 gives 0.6. The product is rounded in binary, hence the
    // comparison with tolerance.
    EXPECT_DOUBLE_EQ(a.model.GetPreset().dose, 0.6);
    EXPECT_DOUBLE_EQ(camera.StoredDosePresets().back().dose, 0.6);
    // The dose preset was stored with the time as the view gave it; the revision followed.
    EXPECT_DOUBLE_EQ(camera.StoredDosePresets().back().exposureTime, 0.2);
}

TEST_F(CameraPresetFixture, TheLeadingDoseSetsTheExposureTime)
{
    struct Row {
        const char* name;
        double rate;
        double dose;
        double exposure;
        bool revised;
    };
    // With a leading dose the time is dose / rate: 10.0 / 2.0 = 5.0. A rate of 0 gives no usable
    // time, so 0.5 stays and neither the signal nor a view call follows, though the dose itself is
    // still stored.
    const Row rows[] = {
        {"rate 2.0", 2.0, 10.0, 5.0, true},
        {"rate 0", 0.0, 10.0, 0.5, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Attached a(worker, camera);
        auto preset = a.model.GetPreset();
        // In the viewing mode a revision limits the exposure to 1.0, as a later test shows, so the
        // expected 5.0 needs another mode.
        preset.cameraMode = CameraMode{1};
        preset.exposureTime = 0.5;
        preset.doseIsLeading = true;
        preset.doseRate = Types::DoseRate{0.0, row.rate, 0.0, 0.0};
        a.model.DoUpdatePreset(preset, false);
        a.view.Take();
        int changed = 0;
        auto c = a.model.ConnectPresetValuesChangedSignal([&] { ++changed; });
        a.model.DoseChanged(row.dose);
        EXPECT_EQ(a.model.GetPreset().dose, row.dose);
        EXPECT_DOUBLE_EQ(a.model.GetPreset().exposureTime, row.exposure);
        EXPECT_EQ(changed, row.revised ? 1 : 0);
        EXPECT_EQ(a.view.Take().empty(), !row.revised);
        // The slot writes to a local counter that is destroyed before the model, so the connection
        // ends while the counter still exists.
        c.disconnect();
    }
}

TEST_F(CameraPresetFixture, DoseRateUpdateZeroMakesTheDoseLead)
{
    Attached a(worker, camera);
    a.model.ExposureTimeChanged(0.5);
    // Establishes that the dose does not lead yet; otherwise the check after UpdateDoseRate would
    // prove nothing.
    ASSERT_FALSE(a.model.GetPreset().doseIsLeading);
    const Types::DoseRate counting{1.0, 4.0, 0.1, 1.0};
    const Types::DoseRate linear{1.0, 2.0, 0.2, 1.0};
    a.model.UpdateDoseRate(counting, linear, 7.0, DataModel::DoseUpdate::MakeDoseLeading);
    const auto& p = a.model.GetPreset();
    EXPECT_TRUE(p.doseIsLeading);
    EXPECT_EQ(p.doseRate, linear) << "integration mode 1 takes the second rate";
    EXPECT_EQ(p.doseRateParameter, 7.0);
    // The unchanged exposure of 0.5 times the linear rate 2.0 gives 1.0. The counting rate 4.0
    // would have given 2.0.
    EXPECT_DOUBLE_EQ(p.dose, 1.0);

    // Integration mode 0 passes the kept rates and parameter on.
    a.model.IntegrationModeChanged(Types::CameraIntegrationMode{0});
    // The model keeps both rates from the single UpdateDoseRate call, so switching the integration
    // mode can pick the other one without a new measurement.
    EXPECT_EQ(a.model.GetPreset().doseRate, counting);
    EXPECT_EQ(a.model.GetPreset().doseRateParameter, 7.0);
}

TEST_F(CameraPresetFixture, BeforeAnyDoseRateTheParameterPassedOnIsZero)
{
    Attached a(worker, camera);
    auto preset = a.model.GetPreset();
    // This value is only in the preset. The integration mode change writes the model's own kept
    // parameter over it, which is still 0 because UpdateDoseRate has not run.
    preset.doseRateParameter = 9.0;
    a.model.DoUpdatePreset(preset, false);
    a.model.IntegrationModeChanged(Types::CameraIntegrationMode{0});
    EXPECT_EQ(a.model.GetPreset().doseRateParameter, 0.0);
    // NaN compares unequal even to itself, so an equality check could not work here. The unknown
    // rate carries over into the dose.
    EXPECT_TRUE(std::isnan(a.model.GetPreset().doseRate.rate));
    EXPECT_TRUE(std::isnan(a.model.GetPreset().dose));
}

TEST_F(CameraPresetFixture, AnUnknownIntegrationModeKeepsTheRatesThenRefuses)
{
    Attached a(worker, camera);
    auto preset = a.model.GetPreset();
    // Written through DoUpdatePreset, which accepts the unknown mode; the exception comes only
    // when UpdateDoseRate has to choose between the rates.
    preset.integrationMode = Types::CameraIntegrationMode{2};
    a.model.DoUpdatePreset(preset, false);
    const Types::DoseRate rate{1.0, 2.0, 0.0, 1.0};
    try {
        a.model.UpdateDoseRate(rate, rate, 3.0, DataModel::DoseUpdate::Keep);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown camera integration mode.");
    }
    // The kept rates reach the preset once a known mode is chosen.
    a.model.IntegrationModeChanged(Types::CameraIntegrationMode{1});
    EXPECT_EQ(a.model.GetPreset().doseRate, rate);
    EXPECT_EQ(a.model.GetPreset().doseRateParameter, 3.0);
}

TEST_F(CameraPresetFixture, ExposureParametersReviseWithoutTellingTheView)
{
    Attached a(worker, camera);
    int changed = 0;
    auto c = a.model.ConnectPresetValuesChangedSignal([&] { ++changed; });
    a.model.ExposureParametersChanged(500.0, Types::ExposureType::Time);
    EXPECT_EQ(changed, 1);
    // The 500.0 is cut to 1.0 by the revision. Listeners of the signal hear of it, but the view
    // gets no call and has to learn the revised time another way.
    EXPECT_EQ(a.model.GetPreset().exposureTime, 1.0) << "revised to the viewing mode's longest exposure";
    EXPECT_EQ(a.model.GetPreset().exposureType, Types::ExposureType::Time);
    EXPECT_TRUE(a.view.Take().empty());
    // The comparison is with the revised 1.0, not with the 500.0 requested earlier, so this call
    // counts as a repeat.
    a.model.ExposureParametersChanged(1.0, Types::ExposureType::Time);
    EXPECT_EQ(changed, 1) << "same time and type: nothing";
    c.disconnect();
}

TEST_F(CameraPresetFixture, NoOffloadClearsTheStoringOptionsOnce)
{
    Attached a(worker, camera);
    a.model.CameraModeChanged(CameraMode{2});
    a.model.StoreFractionsChanged(true);
    a.model.StoreFlicksetFormatChanged(true);
    // Without options that are really set, the checks for clearing them would pass on a model that
    // does nothing.
    ASSERT_TRUE(a.model.GetPreset().storeFractions);
    a.view.Take();
    int changed = 0;
    auto c = a.model.ConnectPresetValuesChangedSignal([&] { ++changed; });
    Types::OffloadInfo none;
    none.message = "no offload";
    a.model.DoUpdateOffloadStatus(none);
    EXPECT_FALSE(a.model.GetPreset().storeFractions);
    EXPECT_FALSE(a.model.GetPreset().storeFlicksetFormat);
    // Both options are cleared in one change: one signal, not one per option.
    EXPECT_EQ(changed, 1);
    auto calls = a.view.Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), "offload 0 no offload");

    a.model.DoUpdateOffloadStatus(none);
    EXPECT_EQ(changed, 1) << "the second report only updates the view";
    EXPECT_EQ(a.view.Take(), (std::vector<std::string>{"offload 0 no offload"}));
    c.disconnect();
}

TEST_F(CameraPresetFixture, ShutterDuringReadoutAppliesTheShutter)
{
    Attached a(worker, camera);
    a.model.ShutterChanged(Types::CameraShutter::PostSpecimen);
    a.model.ShutterDuringReadoutChanged(true);
    a.model.ShutterDuringReadoutChanged(true);
    // Setting the flag to the value it already has must not apply the shutter again, so the
    // repeated call adds no second entry.
    EXPECT_EQ(camera.AppliedShutters(), (std::vector<Types::CameraShutter>{Types::CameraShutter::PostSpecimen}));
}

TEST_F(CameraPresetFixture, DefocusTraitsFeedThePresetWithoutRevision)
{
    Attached a(worker, camera);
    int changed = 0;
    auto c = a.model.ConnectPresetValuesChangedSignal([&] { ++changed; });
    a.model.m_defocusStart.Set(-2e-6);
    a.model.m_defocusStep.Set(5e-8);
    EXPECT_EQ(a.model.GetPreset().defocusStart, -2e-6);
    EXPECT_EQ(a.model.GetPreset().defocusStep, 5e-8);
    EXPECT_EQ(changed, 2);
    // Nothing has reached the view yet although both values are in the preset; the queued calls
    // arrive during the next Take, one for each Set.
    ASSERT_EQ(a.view.presets.size(), 0u);
    a.view.Take();
    ASSERT_EQ(a.view.presets.size(), 2u);
    EXPECT_EQ(a.view.presets.back().defocusStep, 5e-8);
    c.disconnect();
}

TEST_F(CameraPresetFixture, RevisionsThroughTheCameraAlwaysLeaveAnAcceptedPreset)
{
    CameraPresetModel model(worker, camera);
    // Corrections every mode supports: no revision here changes the correction, so the
    // process-wide revision warning stays for its own test.
    auto start = model.GetPreset();
    start.correction = Types::CameraCorrection::Dark;
    model.DoUpdatePreset(start, false);
    // The fixed seed repeats the same edits on each run with one standard library. The
    // distributions are not specified exactly, so another library may produce a different
    // sequence.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<double> time(-1.0, 200.0);
    std::uniform_int_distribution<int> small(-10, 2000);
    for (int edit = 0; edit < 400; ++edit) {
        switch (pick(random)) {
        case 0: model.CameraModeChanged(CameraMode{pick(random) % 4}); break;
        case 1: model.ExposureTimeChanged(time(random)); break;
        case 2: model.FrameTimeChanged(time(random)); break;
        // The remainder keeps the sign of the dividend, so -8 % 9 stays -8. Zero and negative
        // binnings are therefore among the inputs the revision has to repair.
        case 3: model.BinningChanged({small(random) % 9, small(random) % 9}); break;
        case 4: model.ReadOutAreaChanged({small(random) * 3, small(random) * 3, small(random) * 3, small(random) * 3}); break;
        case 5: model.SeriesSizeChanged(small(random)); break;
        case 6: model.CorrectionModeChanged(Types::CameraCorrection{1 + pick(random) % 2}); break;
        case 7: model.ViewBinningChanged({small(random) % 5, 1}); break;
        case 8: model.StoreFractionsChanged(pick(random) % 2 == 0); break;
        default: model.NumberOfFractionsChanged(small(random)); break;
        }
        // Checked after each edit, so a failure names the first edit that left a preset the camera
        // refuses.
        ASSERT_TRUE(camera.Accepts(model.GetPreset())) << "edit " << edit << ": " << CameraTest::PresetText(model.GetPreset());
    }
}

TEST_F(CameraPresetFixture, AFailedRevisionIsLoggedAndTheModelGoesOn)
{
    // Created before the model and so destroyed after it, which lets it cover the model's whole
    // lifetime.
    DataModel::Testing::LogCapture capture;
    Attached a(worker, camera);
    a.model.ExposureTimeChanged(0.5);
    camera.SetReviseFailure("camera busy");
    int changed = 0;
    auto c = a.model.ConnectPresetValuesChangedSignal([&] { ++changed; });
    EXPECT_NO_THROW(a.model.ExposureTimeChanged(0.25));
    EXPECT_EQ(changed, 1);
    // The requested 0.25 is lost: with the revision failed, the model takes back the last revised
    // preset. The signal above fires all the same, so listeners must read the preset and not
    // assume their edit was kept.
    EXPECT_EQ(a.model.GetPreset().exposureTime, 0.5) << "the mode settings report the preset they revised last";
    const auto messages = capture.Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to revise camera settings: camera busy"), messages.end());
    camera.SetReviseFailure(std::nullopt);
    a.model.ExposureTimeChanged(0.125);
    EXPECT_EQ(a.model.GetPreset().exposureTime, 0.125);
    c.disconnect();
}

TEST_F(CameraPresetFixture, PresetModelBehindAPresenter)
{
    CameraPresetModel model(worker, camera);
    EXPECT_EQ(DataModel::GetCameraPresetModel(*model.Presenter()), &model);
    model.CameraModeChanged(CameraMode{2});
    EXPECT_EQ(DataModel::GetPresetCameraMode(*model.Presenter()), CameraMode{2});

    const auto bare = std::make_shared<Presenter::CameraPreset>();
    // A presenter without a model gives null here, while asking it for the mode throws, since
    // there is no mode to return. Callers need to handle the two differently.
    EXPECT_EQ(DataModel::GetCameraPresetModel(*bare), nullptr);
    EXPECT_THROW(DataModel::GetPresetCameraMode(*bare), std::runtime_error);
}

// The warning flag is process-wide and never cleared: ctest runs this test in a process of its
// own, and no other test of this file makes a revision change the correction.
TEST(CameraPresetCorrectionRevision, OnlyOneOfTwoConcurrentRevisionsWritesTheWarning)
{
    DataModel::Testing::LogCapture capture;
    SimulatedCameraDetector camera;
    // The camera answers each revision with None, while the models start with DarkandGain, so both
    // revisions change the correction and compete for the one warning.
    camera.ForceRevisedCorrection(Types::CameraCorrection::None);
    Threading::BackgroundWorker first{"CorrectionRevisionA"}, second{"CorrectionRevisionB"};
    CameraPresetModel a(first, camera), b(second, camera);
    // Holds both threads until the second arrives, so that the two revisions have a real chance to
    // overlap.
    std::barrier start(2);
    auto revise = [&](Threading::BackgroundWorker& worker, CameraPresetModel& model) {
        // The thread copies pointers to the worker and model but refers to the barrier itself, so
        // it must be joined before the barrier goes out of scope.
        return std::thread([&start, w = &worker, m = &model] {
            start.arrive_and_wait();
            // Each model is edited on its own worker. The checks after the joins rely on Call
            // returning only when the edit has finished.
            w->Call([m] { m->ExposureTimeChanged(0.5); });
        });
    };
    std::thread ta = revise(first, a), tb = revise(second, b);
    ta.join();
    tb.join();
    const std::string expected = "Camera correction is revised from DarkandGain to None";
    const auto messages = capture.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), expected), 1);
    // Compares two booleans: they differ only if one message is empty and the other is not. Which
    // model wins depends on timing, so neither is named.
    EXPECT_NE(a.GetRevisionMessage().empty(), b.GetRevisionMessage().empty()) << "exactly one keeps the message";
    // One part is empty, so joining them yields the full text whichever model kept it.
    EXPECT_EQ(a.GetRevisionMessage() + b.GetRevisionMessage(), expected);
    EXPECT_EQ(a.GetPreset().correction, Types::CameraCorrection::None);
    EXPECT_EQ(b.GetPreset().correction, Types::CameraCorrection::None);
}

} // namespace CameraPresetModelTesting
