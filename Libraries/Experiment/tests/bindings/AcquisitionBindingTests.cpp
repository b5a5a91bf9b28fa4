// The acquisition preset and settings bindings: the STEM preset's equality, the camera preset's
// defaults, the replay of early view calls, and trait writes across the worker and the GUI thread.
#include "BindingsTestSupport.h"

#include "DetectorNames.h"
#include "presenters/CameraPreset.h"
#include "presenters/CameraSettings.h"
#include "presenters/DpcPreset.h"
#include "presenters/EdsSettings.h"
#include "presenters/StemPreset.h"

#include <gtest/gtest.h>

#include <QObject>

#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace AcquisitionBindingTests {

using namespace Qyr::Oskel;
namespace Imaging = Qyr::Imaging;
using BindingsTest::AttachedModel;
using Qyr::Testing::ProcessEventsUntil;

TEST(StemPreset, EqualityFieldByField)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Types::DetectorType* a = Types::DetectorType::FromName(DetectorNames::g_df4A);
    const Types::DetectorType* b = Types::DetectorType::FromName(DetectorNames::g_df4B);
    const Types::DetectorType* c = Types::DetectorType::FromName(DetectorNames::g_df4C);
    // FromName returns a pointer that is dereferenced below, so the test stops here if one of the
    // names is unknown.
    ASSERT_TRUE(a && b && c);

    // Two detectors, so that a row can swap one of them and keep the count.
    Types::StemPreset base;
    base.detectors = {*a, *b};
    EXPECT_TRUE(Types::StemPreset() == Types::StemPreset());
    EXPECT_TRUE(base == base);

    struct Row
    {
        const char* name;
        std::function<void(Types::StemPreset&)> change;
        bool equal;
    };
    // Each row changes one thing in a copy of base and says whether the copy still equals base.
    // "same count, one detector other" needs a comparison of the members, not just of the set's
    // size. "present dose of 0" tells a dose that is there from one that is absent. The timings of
    // the scan settings are the one change that equality ignores.
    const std::vector<Row> rows = {
        {"mode", [](Types::StemPreset& p) { p.stemMode = Types::StemMode::Series; }, false},
        {"one detector more", [&](Types::StemPreset& p) { p.detectors.insert(*c); }, false},
        {"same count, one detector other", [&](Types::StemPreset& p) { p.detectors = {*a, *c}; }, false},
        {"first number", [](Types::StemPreset& p) { p.parameterA = 1.0; }, false},
        {"second number", [](Types::StemPreset& p) { p.parameterB = -1.0; }, false},
        {"series size", [](Types::StemPreset& p) { p.seriesSize = 3; }, false},
        {"series mode", [](Types::StemPreset& p) { p.seriesMode = Types::StemSeriesMode::Continuous; }, false},
        {"scan width", [](Types::StemPreset& p) { p.scanResolution.width = 512; }, false},
        {"scan height", [](Types::StemPreset& p) { p.scanResolution.height = 512; }, false},
        {"dwell time", [](Types::StemPreset& p) { p.dwellTime = 1e-6; }, false},
        {"scan area present", [](Types::StemPreset& p) { p.reducedArea = Imaging::rectangle<double>{0, 0, 1, 1}; }, false},
        {"defocus start", [](Types::StemPreset& p) { p.defocusStart = 1e-9; }, false},
        {"defocus step", [](Types::StemPreset& p) { p.defocusStep = 1e-9; }, false},
        {"mains lock", [](Types::StemPreset& p) { p.mainsLockSynchronization = true; }, false},
        {"scan settings flag", [](Types::StemPreset& p) { p.siScanSettings.continuous = true; }, false},
        {"scan settings area", [](Types::StemPreset& p) { p.siScanSettings.area = Imaging::rectangle<double>{}; }, false},
        {"present dose of 0", [](Types::StemPreset& p) { p.dose = 0.0; }, false},
        {"scan settings' plain value only", [](Types::StemPreset& p) { p.siScanSettings.timings = {{1, 2, 3, 4}}; }, true},
        // A NaN in a compared number makes a preset unequal to an exact copy of itself.
        {"NaN first number", [&](Types::StemPreset& p) { p.parameterA = nan; }, false},
        {"NaN second number", [&](Types::StemPreset& p) { p.parameterB = nan; }, false},
        {"NaN dwell time", [&](Types::StemPreset& p) { p.dwellTime = nan; }, false},
        {"NaN defocus start", [&](Types::StemPreset& p) { p.defocusStart = nan; }, false},
        {"NaN defocus step", [&](Types::StemPreset& p) { p.defocusStep = nan; }, false},
        {"NaN dose", [&](Types::StemPreset& p) { p.dose = nan; }, false},
        {"NaN in the scan area", [&](Types::StemPreset& p) { p.reducedArea = Imaging::rectangle<double>{0, nan, 1, 1}; }, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so the changes do not add up.
        Types::StemPreset changed = base;
        row.change(changed);
        EXPECT_EQ(changed == base, row.equal);
        EXPECT_EQ(changed != base, !row.equal);
        // The row's name decides this check: a row whose name contains "NaN" must differ from its
        // own copy, the others must equal it. A new row has to be named accordingly.
        const bool hasNan = std::string(row.name).find("NaN") != std::string::npos;
        // Compares the preset with a copy of itself rather than with base. For a NaN row the check
        // above proves little, since the field differs from base anyway; here the NaN is the only
        // possible cause of inequality.
        EXPECT_EQ(changed == Types::StemPreset(changed), !hasNan);
    }

    // Two present doses compare by value; two present areas by all four numbers.
    Types::StemPreset withDose = base, otherDose = base;
    withDose.dose = 2.0;
    otherDose.dose = 2.0;
    EXPECT_TRUE(withDose == otherDose);
    otherDose.dose = 3.0;
    EXPECT_FALSE(withDose == otherDose);

    // The same rule on the settings themselves: different timings leave them equal, the drift
    // correction flag does not.
    Types::SIScanSettings s1, s2;
    s2.timings = {{9, 9, 9, 9}};
    EXPECT_TRUE(s1 == s2);
    s2.driftCorrection = true;
    EXPECT_TRUE(s1 != s2);
}

// Pins the values of a default-constructed preset, so that a changed initializer is noticed here.
// Enums are written by number, which also catches a renumbering of their values.
TEST(CameraPreset, Defaults)
{
    const Types::CameraPreset p;
    EXPECT_EQ(p.cameraMode, Types::CameraMode{0});
    EXPECT_EQ(p.exposureType, Types::ExposureType{1});
    EXPECT_EQ(p.exposureTime, 0.0);
    EXPECT_FALSE(p.limitFrameRate);
    EXPECT_EQ(p.frameTime, 0.0);
    EXPECT_EQ(p.correction, Types::CameraCorrection{0});
    EXPECT_EQ(p.shutter, Types::CameraShutter{2});
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(p.readoutArea, (Imaging::rectangle<int>{7, 7, 7, 7}));
    EXPECT_EQ(p.frameCombiningSize, 0);
    EXPECT_EQ(p.seriesMode, Types::CameraSeriesMode{0});
    EXPECT_EQ(p.seriesSize, 0);
    EXPECT_EQ(p.binning, (Imaging::size_2d<int>{1, 1}));
    EXPECT_EQ(p.viewBinning, (Imaging::size_2d<int>{1, 1}));
    for (bool flag : {p.shutterDuringReadout, p.reduceNoise, p.preRecord, p.alignFrames, p.storeFlicksetFormat,
                      p.storeFractions, p.doseIsLeading})
        EXPECT_FALSE(flag);
    EXPECT_EQ(p.integrationMode, Types::CameraIntegrationMode{1});
    EXPECT_EQ(p.fractionationMode, Types::FractionationMode{1});
    EXPECT_EQ(p.numberOfFractions, 0);
    EXPECT_EQ(p.doseRateParameter, 0.0);
    EXPECT_TRUE(p.additionalValues.empty());
    EXPECT_EQ(p.defocusStart, 0.0);
    // The record starts with a step of 1e-9, while the trait m_defocusStep checked below starts at
    // 0.
    EXPECT_EQ(p.defocusStep, 1e-9);
    // NaN has to be tested with isnan, since EXPECT_EQ fails for a NaN on either side. The rate's
    // usedFraction starts at 0, unlike the numbers around it.
    EXPECT_TRUE(std::isnan(p.dose));
    EXPECT_TRUE(std::isnan(p.doseRate.specimen));
    EXPECT_TRUE(std::isnan(p.doseRate.rate));
    EXPECT_EQ(p.doseRate.usedFraction, 0.0);
    EXPECT_TRUE(std::isnan(p.doseRate.target));

    // The model interface starts enabled, inactive, with both defocus traits 0.
    Presenter::CameraPresetTraits traits;
    EXPECT_TRUE(traits.m_enabled.Get());
    EXPECT_FALSE(traits.m_active.Get());
    EXPECT_EQ(traits.m_defocusStart.Get(), 0.0);
    EXPECT_EQ(traits.m_defocusStep.Get(), 0.0);
}

// ---- Views and models of the tests ---------------------------------------------------------------

namespace AcquisitionBindingTest {

// Writes down the calls in the order they arrive, each with one detail that tells it apart: a
// list's size, the series size or the message. Comparing calls therefore checks order and
// delivery, not the whole content of a preset.
class CameraPresetViewRecorder : public QObject, public View::ICameraPreset
{
public:
    void UpdateAcquisitionSettings(Types::CameraAcquisitionSettings s) override { calls.push_back("settings " + std::to_string(s.binnings.size())); }
    void UpdatePreset(Types::CameraPreset p) override { calls.push_back("preset " + std::to_string(p.seriesSize)); }
    void UpdateSeriesSize(int size) override { calls.push_back("series " + std::to_string(size)); }
    void UpdateOffloadStatus(const Types::OffloadInfo& info) override { calls.push_back("offload " + info.message); }
    void UpdateAvailableShutters(const std::vector<Types::CameraShutter>& s) override { calls.push_back("shutters " + std::to_string(s.size())); }
    void UpdateSupportedCorrectionModes(const std::vector<Types::CameraCorrection>& m) override { calls.push_back("corrections " + std::to_string(m.size())); }
    std::vector<std::string> calls;
};

// A camera preset model as the settings models make it: it keeps its record and sends it back
// whenever the view changes a defocus trait.
class CameraPresetModelFake : public AttachedModel<Model::ICameraPreset, Presenter::CameraPreset>
{
public:
    // Has to run on the worker. The three calls at the end are made in the constructor, so with no
    // view attached yet they are kept by the presenter and replayed to the first one.
    CameraPresetModelFake(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::CameraPreset> presenter)
        : AttachedModel(worker, std::move(presenter))
    {
        // The slot captures this; the trait it listens to is a member of the same object. The test
        // uses it to see a trait write of the view come back as a call with the whole record.
        m_defocusStart.Changed().connect([this](const std::any& v) {
            preset.defocusStart = std::any_cast<double>(v);
            View().UpdatePreset(preset);
        });
        // Two binnings, which the recorder turns into "settings 2".
        View().UpdateAcquisitionSettings(Types::CameraAcquisitionSettings{{{1, 1}, {2, 2}}, {}, {}, {}, {}, {}, 0.0, false});
        View().UpdateAvailableShutters({Types::CameraShutter::PreSpecimen, Types::CameraShutter::Both});
        View().UpdateSupportedCorrectionModes({Types::CameraCorrection::Dark});
    }
    void CameraModeChanged(Types::CameraMode) override {}
    void ExposureTimeChanged(double) override {}
    void ExposureParametersChanged(double, Types::ExposureType) override {}
    void LimitFrameRateChanged(bool) override {}
    void FrameTimeChanged(double) override {}
    void CorrectionModeChanged(Types::CameraCorrection) override {}
    void ShutterChanged(Types::CameraShutter) override {}
    void ShutterDuringReadoutChanged(bool) override {}
    void ReadOutAreaChanged(const Imaging::rectangle<int>&) override {}
    void FrameCombiningSizeChanged(int) override {}
    void SeriesModeChanged(Types::CameraSeriesMode) override {}
    void SeriesSizeChanged(int size) override
    {
        preset.seriesSize = size;
        // Noted so that the test can prove the request ran on the worker and not on the thread
        // that made it.
        seriesOnWorker = std::this_thread::get_id();
        View().UpdateSeriesSize(size);
    }
    void BinningChanged(Imaging::size_2d<int>) override {}
    void ReduceNoiseChanged(bool) override {}
    void EnablePreRecord(bool) override {}
    void ViewBinningChanged(const Imaging::size_2d<int>&) override {}
    void AlignFramesChanged(bool) override {}
    void FractionationModeChanged(Types::FractionationMode) override {}
    void StoreFractionsChanged(bool) override {}
    void NumberOfFractionsChanged(int) override {}
    void StoreFlicksetFormatChanged(bool) override {}
    void IntegrationModeChanged(Types::CameraIntegrationMode) override {}
    void DoseChanged(double) override {}
    void DoseIsLeadingChanged(bool) override {}
    // Takes over the whole record and sends nothing back, unlike SeriesSizeChanged.
    void PresetChanged(const Types::CameraPreset& p) override { preset = p; }
    void OffloadInfoRequested() override { View().UpdateOffloadStatus({true, 1e9, 4e9, 3, 0.5, "offloading"}); }

    Types::CameraPreset preset;
    // Holds the id of no thread until the first SeriesSizeChanged, so it cannot match the worker
    // by accident.
    std::thread::id seriesOnWorker;
};

// Keeps the preset presenters it is handed as well as the calls, so the test can compare them with
// the model's by identity.
class CameraSettingsViewRecorder : public QObject, public View::ICameraSettings
{
public:
    void SetDetectorString(const std::string& text) override { calls.push_back("detector " + text); }
    void AddPreset(std::shared_ptr<Presenter::CameraPreset> preset) override
    {
        calls.push_back("preset");
        presets.push_back(std::move(preset));
    }
    void SetDetectorValues(std::set<Types::CameraDetectorValue> values) override
    {
        calls.push_back("values " + std::to_string(values.size()));
    }
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<Presenter::CameraPreset>> presets;
};

// Writes the three flags as the camera settings model does, then tells the view about the
// detector; presets are created on request.
class CameraSettingsModelFake : public AttachedModel<Model::ICameraSettings, Presenter::CameraSettings>
{
public:
    CameraSettingsModelFake(Threading::BackgroundWorker& worker, std::shared_ptr<Presenter::CameraSettings> presenter)
        : AttachedModel(worker, std::move(presenter))
        , m_worker(worker)
    {
        // The slots are connected before the flags are written, so these first writes are counted
        // too. Both auto flags already are false and writing false announces nothing; the default
        // beam blank flag goes from false to true and counts once.
        m_useDefaultBeamBlank.Changed().connect([this](const std::any&) { ++defaultBeamBlankChanges; });
        m_autoBeamBlank.Changed().connect([this](const std::any&) { ++otherChanges; });
        m_autoResumeView.Changed().connect([this](const std::any&) { ++otherChanges; });
        m_autoBeamBlank.Set(false);
        m_autoResumeView.Set(false);
        m_useDefaultBeamBlank.Set(true);
        View().SetDetectorString("Kestro");
        View().SetDetectorValues({Types::CameraDetectorValue{1}, Types::CameraDetectorValue{4}});
    }
    // Call it on the worker, as the new preset model is built here and belongs to that thread.
    void CreatePreset()
    {
        // The preset model is owned by this list, while its presenter is shared with whoever
        // receives it through AddPreset. The preset model's own early calls wait in that presenter
        // until a view attaches to it.
        presets.push_back(std::make_unique<CameraPresetModelFake>(m_worker, std::make_shared<Presenter::CameraPreset>()));
        View().AddPreset(presets.back()->Presenter());
    }
    int defaultBeamBlankChanges = 0;
    int otherChanges = 0;
    std::vector<std::unique_ptr<CameraPresetModelFake>> presets;

private:
    // Passed on to the preset models, so the worker has to outlive this object.
    Threading::BackgroundWorker& m_worker;
};

// Records the dose, the dwell time and the scan size; the dose rate is ignored.
class StemPresetViewRecorder : public QObject, public View::IStemPreset
{
public:
    void SetDose(double dose) override { calls.push_back("dose " + std::to_string(dose)); }
    void SetDoseRate(double) override {}
    // Six decimals are just enough for 2e-6, which becomes "0.000002"; a time below half a
    // microsecond would read as zero.
    void SetDwellTime(double time) override { calls.push_back("dwell " + std::to_string(time)); }
    void SetScanSize(Imaging::size_2d<unsigned int> s) override
    {
        calls.push_back("scan " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    std::vector<std::string> calls;
};

// Takes part through its traits alone, so there are no calls to record.
class EdsSettingsView : public QObject, public View::IEdsSettings
{
};

using EdsSettingsModelFake = AttachedModel<Model::IEdsSettings, Presenter::EdsSettings>;

} // namespace AcquisitionBindingTest

using namespace AcquisitionBindingTest;

TEST(CameraPresetBinding, EarlyCallsReachTheFirstViewOnceAndDefocusChangesComeBackAsThePreset)
{
    Threading::BackgroundWorker worker("camera preset model");
    auto presenter = std::make_shared<Presenter::CameraPreset>();
    std::unique_ptr<CameraPresetModelFake> model;
    // Call returns after the job has run, so the locals captured by reference stay valid and model
    // is set from here on.
    worker.Call([&] { model = std::make_unique<CameraPresetModelFake>(worker, presenter); });

    CameraPresetViewRecorder first;
    presenter->GetViewSource().AttachView(first);
    // Replayed inside AttachView in the order the model's constructor made the calls; no event
    // processing is needed for this.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"settings 2", "shutters 2", "corrections 1"}));
    CameraPresetViewRecorder second;
    presenter->GetViewSource().AttachView(second);
    EXPECT_TRUE(second.calls.empty()) << "the replay copies are gone once replayed";

    // A defocus written by the view reaches the model's record; the model sends the whole record.
    first.m_defocusStart.Set(2e-9);
    presenter->GetModelSource().Invoke([](Model::ICameraPreset& m) { m.SeriesSizeChanged(12); });
    presenter->GetModelSource().Invoke([](Model::ICameraPreset& m) { m.OffloadInfoRequested(); });
    // The model's replies are posted once the worker has run the three requests.
    worker.Call([] {});
    // Three replayed calls plus three replies make six. The replies are posted to this thread, so
    // its events have to be processed while waiting.
    ASSERT_TRUE(ProcessEventsUntil([&] { return first.calls.size() == 6; }));
    // The size is still 0, because the defocus change was answered before the request for a series
    // of 12 was run.
    EXPECT_EQ(first.calls[3], "preset 0");
    EXPECT_EQ(first.calls[4], "series 12");
    EXPECT_EQ(first.calls[5], "offload offloading");
    // The second view missed the replay but receives the replies like the first.
    EXPECT_EQ(second.calls, (std::vector<std::string>{"preset 0", "series 12", "offload offloading"}));
    // The write of one view also reaches the trait of the other.
    EXPECT_EQ(second.m_defocusStart.Get(), 2e-9);
    // The model is read on the worker, where it is also written, so no lock is needed. The thread
    // id is taken inside the job for the same reason: there it is the worker's.
    worker.Call([&] {
        EXPECT_EQ(model->preset.defocusStart, 2e-9);
        EXPECT_EQ(model->preset.seriesSize, 12);
        EXPECT_EQ(model->seriesOnWorker, std::this_thread::get_id());
        EXPECT_EQ(model->m_defocusStart.Get(), 2e-9);
    });

    // Views are detached before they go out of scope, and the model is destroyed on the worker it
    // was built on, while that worker still runs.
    presenter->GetViewSource().DetachView(second);
    presenter->GetViewSource().DetachView(first);
    worker.Call([&] { model.reset(); });
}

TEST(CameraSettingsBinding, PresetsCreatedEarlyArriveAfterTheDetectorInCreationOrder)
{
    Threading::BackgroundWorker worker("camera settings model");
    auto presenter = std::make_shared<Presenter::CameraSettings>();
    std::unique_ptr<CameraSettingsModelFake> model;
    // No view exists yet, so the detector calls from the constructor and the three AddPreset calls
    // are all kept by the presenter.
    worker.Call([&] {
        model = std::make_unique<CameraSettingsModelFake>(worker, presenter);
        for (int i = 0; i < 3; ++i)
            model->CreatePreset();
    });
    worker.Call([&] {
        // One real change among the three flags written in the constructor.
        EXPECT_EQ(model->defaultBeamBlankChanges, 1);
        EXPECT_EQ(model->otherChanges, 0);
    });

    CameraSettingsViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    // The detector text and values come first because the constructor sent them before
    // CreatePreset was called.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"detector Kestro", "values 2", "preset", "preset", "preset"}));
    // Attaching also hands the model's current trait values to the view.
    EXPECT_TRUE(view.m_useDefaultBeamBlank.Get());
    EXPECT_FALSE(view.m_autoBeamBlank.Get());
    // The same presenter objects, at the same positions, as the model holds; its list is read on
    // the worker.
    worker.Call([&] {
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(view.presets[i], model->presets[i]->Presenter()) << i;
    });

    // The view changes a flag; it reaches the model on the worker and does not come back.
    int viewChanges = 0;
    auto connection = view.m_autoResumeView.Changed().connect([&](const std::any&) { ++viewChanges; });
    view.m_autoResumeView.Set(true);
    // Looks at the model's flag on the worker again and again, with events processed in between,
    // until the write has arrived.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        bool resumed = false;
        worker.Call([&] { resumed = model->m_autoResumeView.Get(); });
        return resumed;
    }));
    // Gives an echo from the model the chance to arrive; a count of 2 would then show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewChanges, 1);

    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });
}

TEST(StemPresetBinding, TraitsCrossBothWaysAndAnEqualModeListAnnouncesNothing)
{
    Threading::BackgroundWorker worker("STEM preset model");
    auto presenter = std::make_shared<Presenter::StemPreset>();
    // Stubs for the interface, apart from PresetUpdateRequested, which keeps the preset it gets,
    // and GetPresenter, which hands out the base's presenter. The requests other than the preset
    // go unanswered.
    struct StemModel : AttachedModel<Model::IStemPreset, Presenter::StemPreset>
    {
        using AttachedModel::AttachedModel;
        void SetDose(std::optional<double>) override {}
        std::optional<double> GetDose() override { return {}; }
        double GetDwellTime() const override { return 0.0; }
        int GetNbOfFrames() const override { return 1; }
        Types::StemMode GetStemMode() override { return {}; }
        Types::StemSeriesMode GetSeriesMode() override { return {}; }
        Imaging::size_2d<unsigned int> GetScanResolution() override { return {}; }
        void StemModeUpdateRequested(Types::StemMode) override {}
        void DetectorUpdateRequested(const std::set<Types::DetectorType>&) override {}
        void SeriesSizeUpdateRequested(int) override {}
        void SeriesModeUpdateRequested(Types::StemSeriesMode) override {}
        void ScanSizeUpdateRequested(Imaging::size_2d<unsigned int>) override {}
        void DwellTimeUpdateRequested(double) override {}
        void DoseUpdateRequested(double) override {}
        void DefocusStartUpdateRequested(double) override {}
        void DefocusStepUpdateRequested(double) override {}
        void ScanAreaUpdateRequested(const Imaging::rectangle<double>&) override {}
        void MainsLockSynchronizationUpdateRequested(bool) override {}
        void SiScanSettingsUpdateRequested(const Types::SIScanSettings&) override {}
        void PresetUpdateRequested(const Types::StemPreset& p) override { received = p; }
        std::shared_ptr<Presenter::StemPreset> GetPresenter() override { return Presenter(); }
        Types::StemPreset received;
    };
    std::unique_ptr<StemModel> model;
    int modeChanges = 0;
    worker.Call([&] {
        model = std::make_unique<StemModel>(worker, presenter);
        // Connected before the first write, so the first list counts and the second, equal one
        // shows that it is not announced again.
        model->m_availableStemModes.Changed().connect([&](const std::any&) { ++modeChanges; });
        model->m_availableStemModes.Set({Types::StemMode::Image, Types::StemMode::Series});
        model->m_availableStemModes.Set({Types::StemMode::Image, Types::StemMode::Series});
        model->m_active.Set(true);
        // Called without a view, so these three are kept for the replay below, while the traits
        // set above reach the view by their value.
        presenter->GetViewSource().SetDose(5.0);
        presenter->GetViewSource().SetDwellTime(2e-6);
        presenter->GetViewSource().SetScanSize({1024, 512});
    });
    // Can be read here without a lock, as Call has returned and the writes are done.
    EXPECT_EQ(modeChanges, 1);

    StemPresetViewRecorder view;
    presenter->GetViewSource().AttachView(view);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"dose 5.000000", "dwell 0.000002", "scan 1024x512"}));
    EXPECT_TRUE(view.m_active.Get());
    // The list arrives with its order intact; vectors with the same modes in another order would
    // not compare equal.
    EXPECT_EQ(view.m_availableStemModes.Get(), (std::vector<Types::StemMode>{Types::StemMode::Image, Types::StemMode::Series}));

    // The model's m_active (declared in its base) takes the view's value.
    view.m_active.Set(false);
    Types::StemPreset preset;
    // Makes the preset differ from the default one in received, so the comparison below cannot
    // succeed unless the request arrived.
    preset.dose = 1.0;
    // The preset is captured by value, because the request runs later on the worker and must not
    // depend on this local.
    presenter->GetModelSource().Invoke([preset](Model::IStemPreset& m) { m.PresetUpdateRequested(preset); });
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // Starts as true, the value that keeps the wait going, so the loop ends only on a false
        // read from the model.
        bool active = true;
        worker.Call([&] { active = model->m_active.Get(); });
        return !active;
    }));
    worker.Call([&] {
        EXPECT_TRUE(model->received == preset);
        // GetPresenter gives back the very presenter the model was built with, not a second one.
        EXPECT_EQ(model->GetPresenter(), presenter);
    });
    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });
}

// The view's traits start with the interface's values, and a selection is then followed from the
// view to the model.
TEST(EdsSettingsBinding, InitialValuesAndSegmentSelectionWrites)
{
    using Set = std::set<Types::EdsSegmentType>;
    Threading::BackgroundWorker worker("EDS settings model");
    auto presenter = std::make_shared<Presenter::EdsSettings>();
    std::unique_ptr<EdsSettingsModelFake> model;
    worker.Call([&] { model = std::make_unique<EdsSettingsModelFake>(worker, presenter); });
    EdsSettingsView view;
    presenter->GetViewSource().AttachView(view);
    // Both segments are selected at the start; the rows below count their changes from this set.
    EXPECT_EQ(view.m_segmentsSelection.Get(), (Set{Types::EdsSegmentType{1}, Types::EdsSegmentType{2}}));
    EXPECT_EQ(view.m_dispersion.Get(), 0.0);
    EXPECT_EQ(view.m_shapingTime.Get(), 0.0);

    std::vector<Set> announced;
    // The any holds exactly the set type, so the cast gives a copy that stays valid after the
    // announcement.
    auto connection = view.m_segmentsSelection.Changed().connect(
        [&](const std::any& v) { announced.push_back(std::any_cast<Set>(v)); });
    struct Row
    {
        const char* name;
        Set value;
        bool announces;
    };
    // Each row is compared with the selection the previous one left. {2, 1} equals {1, 2} because
    // a set has no insertion order; {1, 3} has the same size but another member; {1} is smaller.
    const std::vector<Row> rows = {
        {"same members", {Types::EdsSegmentType{2}, Types::EdsSegmentType{1}}, false},
        {"same size, one member other", {Types::EdsSegmentType{1}, Types::EdsSegmentType{3}}, true},
        {"one member fewer", {Types::EdsSegmentType{1}}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The list grows over all rows, so a row is judged by the difference and not by the total.
        const auto before = announced.size();
        view.m_segmentsSelection.Set(row.value);
        EXPECT_EQ(announced.size() - before, row.announces ? 1u : 0u);
    }
    // A vector of the right element type is still the wrong type for the trait; it is refused, not
    // converted.
    EXPECT_THROW(Traits::Item<View::IEdsSettings>::Find(Traits::g_traitTable<View::IEdsSettings>, "m_segmentsSelection")
                     .Set(view, std::any(std::vector<Types::EdsSegmentType>{})),
                 std::bad_any_cast);

    // The last selection reaches the model on the worker.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        // The model may show {1, 2} or {1, 3} at first, so the wait goes on until it holds {1}.
        // That this is the final value also shows that the refused vector left nothing behind.
        Set seen;
        worker.Call([&] { seen = model->m_segmentsSelection.Get(); });
        return seen == Set{Types::EdsSegmentType{1}};
    }));
    // The view lets go first, then the model ends on its worker.
    presenter->GetViewSource().DetachView(view);
    worker.Call([&] { model.reset(); });
}

} // namespace AcquisitionBindingTests
