/*
 * Tests CameraSettingsModel from both sides: the trait changes it reports to its presenter, and
 * what reaches attached views, including those of the preset models it creates. Calls to views are
 * queued, so a test runs sendPostedEvents, or Take on a preset view, before it looks at the
 * result. Requests towards a model run on the background worker, where an empty Call makes the
 * test wait for them. Attached views are detached before they go out of scope.
 */
#include "CameraTestSupport.h"

#include "HostSimulation/SimulatedCameraDetector.h"
#include "Settings/CameraSettingsModel.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace CameraSettingsModelTesting {

using namespace Qyr::Oskel;
using CameraTest::RecordingPresetView;
using DataModel::CameraPresetModel;
using DataModel::CameraSettingsModel;
using Qyr::Platform::HostSimulation::SimulatedCameraDetector;

// Writes the calls down as text in order of arrival, so one vector comparison checks content,
// count and order together.
class RecordingSettingsView : public QObject, public View::ICameraSettings
{
public:
    void SetDetectorString(const std::string& text) override { calls.push_back("name " + text); }
    void AddPreset(std::shared_ptr<Presenter::CameraPreset> preset) override
    {
        presets.push_back(preset);
        calls.push_back("preset");
    }
    // Only the size is recorded. The set merges equal values, so a width and height that match
    // count once, and with the mode count the size is 2.
    void SetDetectorValues(std::set<Types::CameraDetectorValue> values) override
    {
        calls.push_back("values " + std::to_string(values.size()));
    }
    std::vector<std::string> calls;
    // Shared ownership keeps the presenters alive and lets a test compare them by identity with
    // those of the models.
    std::vector<std::shared_ptr<Presenter::CameraPreset>> presets;
};

struct CameraSettingsFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"CameraSettingsTests"};
    SimulatedCameraDetector camera;
};

TEST_F(CameraSettingsFixture, OnlyTheDefaultBeamBlankingNotifies)
{
    CameraSettingsModel model(worker, camera);
    EXPECT_FALSE(model.IsAutoBeamBlankActive());
    EXPECT_FALSE(model.IsAutoResumeViewActive());
    EXPECT_TRUE(model.m_useDefaultBeamBlank.Get());
    EXPECT_FALSE(CameraSettingsModel::DefaultAutoBeamBlank);
    EXPECT_FALSE(CameraSettingsModel::DefaultAutoResumeView);

    // What the model side reports to the presenter.
    std::vector<std::string> reported;
    // The slot appends to a local vector that is destroyed before the model, so it is disconnected
    // at the end of the test.
    auto c = model.Presenter()->GetModelSource().m_traitChanged.connect(
        [&](const Traits::id& name, const std::any&) { reported.emplace_back(name); });
    // These three calls repeat the values the model was built with, which the checks above
    // establish; a different starting value would make one of them notify.
    model.SetAutoBeamBlank(false);
    model.SetAutoResumeView(false);
    model.SetDefaultBeamBlank(true);
    EXPECT_TRUE(reported.empty()) << "equal values send nothing";
    model.SetAutoBeamBlank(true);
    EXPECT_EQ(reported, (std::vector<std::string>{"m_autoBeamBlank"}));
    EXPECT_TRUE(model.IsAutoBeamBlankActive());
    c.disconnect();
}

TEST_F(CameraSettingsFixture, TheConstructorsDefaultsReachTheViewAndOnlyOneDiffers)
{
    CameraSettingsModel model(worker, camera);
    RecordingSettingsView view;
    // The view's own traits start false: only the default beam blanking arrives as a change.
    std::vector<std::string> changed;
    // Connected before the view is attached, because attaching is what sends the model's values. A
    // later connection could miss the change.
    auto a = view.m_autoBeamBlank.Changed().connect([&](const std::any&) { changed.push_back("autoBeamBlank"); });
    auto b = view.m_autoResumeView.Changed().connect([&](const std::any&) { changed.push_back("autoResumeView"); });
    auto d = view.m_useDefaultBeamBlank.Changed().connect([&](const std::any&) { changed.push_back("useDefault"); });
    model.Presenter()->GetViewSource().AttachView(view);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed, (std::vector<std::string>{"useDefault"}));
    // Width, height (equal here) and the mode count.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"name Pixlet", "values 2"}));
    model.Presenter()->GetViewSource().DetachView(view);
    a.disconnect();
    b.disconnect();
    d.disconnect();
}

TEST_F(CameraSettingsFixture, ThreePresetsReachTheViewInOrder)
{
    CameraSettingsModel model(worker, camera);
    RecordingSettingsView view;
    model.Presenter()->GetViewSource().AttachView(view);
    view.calls.clear();
    // Three presets are made here; the counts of 0 and -2 that follow must add none and must not
    // throw.
    model.CreatePresets(3);
    model.CreatePresets(0);
    model.CreatePresets(-2);
    QCoreApplication::sendPostedEvents();
    const auto presets = model.GetPresetModels();
    // ASSERT ends the test on a wrong count, so the loop below cannot index past the end of either
    // vector.
    ASSERT_EQ(presets.size(), 3u);
    ASSERT_EQ(view.presets.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(view.presets[i], presets[i]->Presenter()) << i;
    model.Presenter()->GetViewSource().DetachView(view);
}

TEST_F(CameraSettingsFixture, TheLastActivePresetFollowsActivation)
{
    CameraSettingsModel model(worker, camera);
    model.CreatePresets(3);
    const auto p = model.GetPresetModels();
    struct Step {
        int preset;
        bool active;
        int expected;   // index of the last active preset, -1 for none
    };
    // The steps build on each other, so their order matters. Switching a preset on makes it the
    // last active one; switching it off changes nothing: after 2 goes on and off the answer is
    // still 2, and switching 1 off while 0 is the last leaves 0.
    const Step steps[] = {{0, false, -1}, {1, true, 1}, {2, true, 2}, {2, false, 2}, {0, true, 0}, {1, false, 0}, {1, true, 1}, {1, false, 1}};
    EXPECT_EQ(model.GetLastActivePreset(), nullptr);
    for (const Step& s : steps) {
        p[static_cast<std::size_t>(s.preset)]->m_active.Set(s.active);
        EXPECT_EQ(model.GetLastActivePreset(), s.expected < 0 ? nullptr : p[static_cast<std::size_t>(s.expected)])
            << s.preset << (s.active ? " on" : " off");
    }
}

TEST_F(CameraSettingsFixture, OffloadReportsReachThePreset)
{
    Types::OffloadInfo reported;
    reported.active = true;
    reported.freeStorage = 2e12;
    reported.totalStorage = 4e12;
    reported.pendingFrames = 12;
    reported.throughput = 1e9;
    reported.message = "offloading";
    struct Row {
        const char* name;
        bool available;
        std::optional<Types::OffloadInfo> info;
        Types::OffloadInfo expected;
    };
    // The first row has information set but no offload available, and must still yield the default
    // record: availability takes precedence over the stored information.
    const Row rows[] = {
        {"unavailable", false, reported, Types::OffloadInfo{}},
        {"available without information", true, std::nullopt, Types::OffloadInfo{}},
        {"available with information", true, reported, reported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        camera.SetOffloadAvailable(row.available);
        camera.SetOffloadInfo(row.info);
        // Built anew after the camera is configured, so no row sees offload state from the one
        // before.
        CameraSettingsModel model(worker, camera);
        CameraPresetModel& preset = model.CreatePreset();
        RecordingPresetView view;
        preset.Presenter()->GetViewSource().AttachView(view);
        view.Take();
        // The panel asks through the preset's presenter, on the worker.
        preset.Presenter()->GetModelSource().Invoke([](Model::ICameraPreset& m) { m.OffloadInfoRequested(); });
        // The request was queued on the worker. This empty call returns only after the work queued
        // before it, so the answer has been sent when Take collects it.
        worker.Call([] {});
        view.Take();
        // Exactly one answer is expected in each row, also without offload, so a view that asks is
        // not left waiting.
        ASSERT_EQ(view.offloads.size(), 1u);
        EXPECT_EQ(view.offloads[0], row.expected);
        preset.Presenter()->GetViewSource().DetachView(view);
    }
}

TEST_F(CameraSettingsFixture, CreatePresetWithModeAndExposure)
{
    CameraSettingsModel model(worker, camera);
    CameraPresetModel& preset = model.CreatePreset(Types::CameraMode{2}, 0.75);
    RecordingPresetView view;
    preset.Presenter()->GetViewSource().AttachView(view);
    view.Take();
    // A default-built record with only the two arguments filled in. The other fields compared
    // below must match it, so creating a preset may not adjust them to the chosen mode.
    Types::CameraPreset expected;
    expected.cameraMode = Types::CameraMode{2};
    expected.exposureTime = 0.75;
    const auto& held = preset.GetPreset();
    EXPECT_EQ(held.cameraMode, expected.cameraMode);
    EXPECT_EQ(held.exposureTime, expected.exposureTime);
    EXPECT_EQ(held.seriesSize, expected.seriesSize);
    EXPECT_EQ(held.correction, expected.correction);
    EXPECT_EQ(held.readoutArea, expected.readoutArea);
    EXPECT_EQ(held.shutter, expected.shutter);
    // ASSERT also guards the access to the first element in the next check.
    ASSERT_EQ(view.presets.size(), 1u) << "the record went to the preset's view";
    EXPECT_EQ(view.presets[0].exposureTime, 0.75);
    preset.Presenter()->GetViewSource().DetachView(view);
}

} // namespace CameraSettingsModelTesting
