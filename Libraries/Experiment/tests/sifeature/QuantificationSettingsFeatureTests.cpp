// The quantification-settings interface as every implementing feature shares it: save and load
// relayed to the experiment, removed element lines reported under the feature's title (marking
// the experiment modified only while it loads), periodic-table and line changes marking the
// experiment modified, and copies from a source of the feature's model class only.
#include "ExperimentLogCapture.h"
#include "ExperimentTestSupport.h"

#include "Displays/HtmlDisplay.h"
#include "Features/FeatureNetwork.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Features/SIFeature.h"
#include "Features/SpectrumFeature.h"
#include "Modification/LoadHandle.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Markers/Markers.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuantificationSettingsFeatureTests {

using namespace ExperimentTest;
namespace Brix = Qyr::Imaging::Brix;

// A spectrum-settings feature as the spectra features build theirs: the common operations under
// a title of its own.
class SpectrumSettingsFeature : public Feature,
                                public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>
{
public:
    // A null or omitted model is replaced by a new one on the given worker; a given model is taken
    // over with whatever lines it already holds. The model is a member, built after both bases, so
    // ConnectExperiment can be called only in the body.
    SpectrumSettingsFeature(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& title,
                            std::unique_ptr<SpectrumQuantificationSettingsModel> model = {})
        : Feature(experiment, worker),
          QuantificationSettingsFeature(experiment, title),
          m_model(model ? std::move(model) : std::make_unique<SpectrumQuantificationSettingsModel>(worker))
    {
        ConnectExperiment(experiment, *m_model);
    }
    // The feature keeps ownership; callers get a reference that they may modify even through a
    // const feature, and it is valid only as long as the feature lives.
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override { return *m_model; }

private:
    std::unique_ptr<SpectrumQuantificationSettingsModel> m_model;
};

// The spectrum feature's operations are COM objects: its thread joins the apartment first and
// leaves it after the feature.
struct WorkerApartment
{
    // COM counts initialisations per thread, so the constructor and destructor have to run on the
    // same thread, here the worker that makes and drops the feature.
    WorkerApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~WorkerApartment() { ::CoUninitialize(); }
    // A copy would run CoUninitialize once more than CoInitializeEx was called, and could close
    // the apartment while the feature still uses it.
    WorkerApartment(const WorkerApartment&) = delete;
    WorkerApartment& operator=(const WorkerApartment&) = delete;
};

// Bases are constructed in the order listed and destroyed in reverse, so the apartment surrounds
// the whole life of the spectrum feature. Swapping the two bases would break this.
class ApartmentSpectrumFeature : private WorkerApartment, public SpectrumFeature
{
public:
    using SpectrumFeature::SpectrumFeature;
};

// Pairs a way to build a feature with the title its log report must carry. The factory has to run
// on the worker, as the tests do inside OnWorker.
struct Row
{
    std::wstring title;
    std::function<std::unique_ptr<Feature>(Experiment&, Threading::BackgroundWorker&)> make;
};

// The shared tests run over these four features: the image feature, the local settings feature
// under two titles, and the spectrum feature with a prepared record. The factories hold no
// experiment, so each test can build its features against a new fixture.
std::vector<Row> Rows()
{
    auto spectrum = [](std::wstring title) {
        // The title is captured by value, because the returned factory outlives this call.
        return [title](Experiment& e, Threading::BackgroundWorker& w) -> std::unique_ptr<Feature> {
            return std::make_unique<SpectrumSettingsFeature>(e, w, title);
        };
    };
    return {
        {L"Spectrum Imaging",
         [](Experiment& e, Threading::BackgroundWorker& w) -> std::unique_ptr<Feature> {
             return std::make_unique<SIFeature>(e, w);
         }},
        {L"EDS Spectrum", spectrum(L"EDS Spectrum")},
        {L"Integrated Spectra", spectrum(L"Integrated Spectra")},
        // The spectrum feature answers with the EDS feature's title.
        {L"EDS Spectrum",
         [](Experiment& e, Threading::BackgroundWorker& w) -> std::unique_ptr<Feature> {
             // The record holds one segment, numbered 0, with a spectrum and a stream created by
             // the experiment, plus summed settings on the same worker. It is moved into the
             // feature, so nothing here may use it afterwards.
             auto record = std::make_unique<SpectrumFeatureContext>();
             record->eds = std::make_unique<SpectrumFeatureContext::EdsContext>();
             record->eds->spectra[Types::EdsSegmentType{0}] = e.CreateSpectrum();
             record->eds->streams[Types::EdsSegmentType{0}] = e.CreateSpectrumStream(nullptr);
             record->eds->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(w);
             return std::make_unique<ApartmentSpectrumFeature>(e, w, std::move(record));
         }},
    };
}

// Feature and the settings interface are separate bases of the same object, so only a dynamic_cast
// can go from one to the other. On a reference it throws std::bad_cast if the feature doesn't
// implement the interface.
IQuantificationSettingsFeature& Settings(Feature& feature)
{
    return dynamic_cast<IQuantificationSettingsFeature&>(feature);
}

std::string LogText(Experiment& experiment)
{
    // Each wide character is narrowed to one char, which keeps ASCII text such as the titles
    // intact; other characters would not survive.
    const std::wstring text = experiment.GetLogText().GetText();
    return std::string(text.begin(), text.end());
}

bool Contains(const std::vector<std::string>& messages, const std::string& part)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

TEST(QuantificationSettingsFeature, ALoadWithoutRemovedLinesChangesNothing)
{
    for (const Row& row : Rows()) {
        ExperimentFixture f;
        f.OnWorker([&] {
            Experiment& e = *f.experiment;
            auto feature = row.make(e, *f.worker);
            // Hiding the log, keeping its text and clearing the modified mark come after the
            // feature is made, so traces of its construction can't be taken for effects of the
            // load.
            e.GetLogDisplay().SetVisible(false);
            const std::string before = LogText(e);
            e.ResetModified();
            int loads = 0;
            IQuantificationSettingsFeature* seen = nullptr;
            auto c = e.ConnectToLoadRequestedSignal(
                [&](const std::wstring& path, const Types::QuantificationSettingsSaveLoadType&,
                    IQuantificationSettingsFeature* const& who) {
                    ++loads;
                    seen = who;
                    EXPECT_EQ(path, L"/tmp/settings.qs");
                });
            Settings(*feature).LoadSettings(L"/tmp/settings.qs", Types::QuantificationSettingsSaveLoadType{2});
            EXPECT_EQ(loads, 1);
            // Both sides are pointers to the interface part of the object, so equality shows that
            // the feature passed itself to the slot and not some other object.
            EXPECT_EQ(seen, &Settings(*feature));
            EXPECT_FALSE(e.GetLogDisplay().IsVisible());
            EXPECT_EQ(LogText(e), before);
            EXPECT_FALSE(e.IsModified());
        });
    }
}

TEST(QuantificationSettingsFeature, RemovedLinesShowTheTitledBlockAndMakeTheLogVisible)
{
    for (const Row& row : Rows()) {
        const std::string title(row.title.begin(), row.title.end());
        SCOPED_TRACE(title);
        ExperimentFixture f;
        f.OnWorker([&] {
            Experiment& e = *f.experiment;
            auto feature = row.make(e, *f.worker);
            e.GetLogDisplay().SetVisible(false);
            // The host's load slot reads a file that names a line the element does not have.
            auto c = e.ConnectToLoadRequestedSignal(
                [&](const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                    IQuantificationSettingsFeature* const& who) {
                    // Of the two lines requested for element 26, MA1 is the one it does not have.
                    // That leaves a removed line in the model for LoadSettings to report once the
                    // slot returns.
                    who->GetQuantificationSettingsModel().GetEdsElementSettingsModel().SetSelectedLines(
                        26, {Brix::KA1, Brix::MA1});
                });
            Settings(*feature).LoadSettings(L"/tmp/a.qs", Types::QuantificationSettingsSaveLoadType{0});
            // The log was hidden just before the load, so being visible now can only come from the
            // report.
            EXPECT_TRUE(e.GetLogDisplay().IsVisible());
            EXPECT_NE(LogText(e).find(title), std::string::npos) << LogText(e);
            EXPECT_FALSE(e.IsModifiedOnLoad());   // not being loaded
        });
    }
}

TEST(QuantificationSettingsFeature, RemovedLinesMarkTheExperimentModifiedOnlyWhileItLoads)
{
    // Lines the model already holds as removed when the feature is made (stored settings), and a
    // feature that reports them while the experiment loads, or after.
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "loading" : "not loading");
        // A load handle given to the fixture makes the experiment count as loading; the empty
        // pointer gives one that is not.
        auto handle = loading ? std::make_shared<LoadHandle>() : std::shared_ptr<LoadHandle>();
        ExperimentFixture f(handle);
        f.OnWorker([&] {
            Experiment& e = *f.experiment;
            auto model = std::make_unique<SpectrumQuantificationSettingsModel>(*f.worker);
            // The lines are set before the feature exists, so no handler is connected yet and this
            // change can't mark the experiment. Only the stored removed lines are left for
            // HandleModifiedOnLoad to report.
            model->GetEdsElementSettingsModel().SetSelectedLines(26, {Brix::KA1, Brix::MA1});
            SpectrumSettingsFeature feature(e, *f.worker, L"Integrated Spectra", std::move(model));
            e.GetLogDisplay().SetVisible(false);
            feature.HandleModifiedOnLoad();
            // The report appears in the log in both runs; only the modified-on-load mark depends
            // on whether the experiment is loading.
            EXPECT_EQ(e.IsModifiedOnLoad(), loading);
            EXPECT_TRUE(e.GetLogDisplay().IsVisible());
            EXPECT_NE(LogText(e).find("Integrated Spectra"), std::string::npos);
        });
        if (loading) {
            // This empty call gives the worker its turn to run the scheduled switch, so the next
            // call asks for IsModified only after it. Asked in the earlier block, the answer would
            // come too early.
            f.OnWorker([] {});   // the scheduled switch to edit mode
            f.OnWorker([&] { EXPECT_TRUE(f.experiment->IsModified()); });
        }
        // Drops the test's own reference while the fixture still exists; otherwise the handle,
        // declared before the fixture, would be released after it. On the empty pointer this does
        // nothing.
        handle.reset();
    }
}

TEST(QuantificationSettingsFeature, PeriodicTableAndLineChangesSwitchToEditModeAndMarkModified)
{
    // Pairs a change to the model with the name of the handler that must appear in the log for it.
    struct Change
    {
        const char* handler;
        std::function<void(QuantificationSettingsModel&)> act;
    };
    const std::vector<Change> changes = {
        {"HandlePeriodicTableChanged",
         [](QuantificationSettingsModel& m) { m.GetPeriodicTableModel().SetElementSelected(26, true); }},
        {"HandleSelectedLinesReplaced",
         [](QuantificationSettingsModel& m) { m.GetEdsElementSettingsModel().SetSelectedLines(26, {Brix::KA1}); }},
    };
    // Two changes and four features give eight runs, each with its own handle, experiment and log
    // capture, so a message from one run can't satisfy the check of another.
    for (const Change& change : changes) {
        for (const Row& row : Rows()) {
            SCOPED_TRACE(change.handler);
            // Loading: only the switch to edit mode lets the change be reported.
            auto handle = std::make_shared<LoadHandle>();
            ExperimentFixture f(handle);
            Qyr::Oskel::DataModel::Testing::LogCapture log;
            f.OnWorker([&] {
                Experiment& e = *f.experiment;
                auto feature = row.make(e, *f.worker);
                change.act(Settings(*feature).GetQuantificationSettingsModel());
                // The experiment started out loading, so both results must come from the change
                // itself: it ends the loading state and then leaves the modified mark.
                EXPECT_FALSE(e.IsLoading());
                EXPECT_TRUE(e.IsModified());
            });
            // The modified mark alone would not show which handler did the work; the logged name
            // ties the change to the expected one. The messages are read after OnWorker has
            // returned.
            EXPECT_TRUE(Contains(log.Messages(),
                                 std::string("Qyr::Oskel::DataModel::IQuantificationSettingsFeature::"
                                             "ConnectExperiment::") +
                                     change.handler));
            handle.reset();
        }
    }
}

TEST(QuantificationSettingsFeature, SaveSettingsPassesTheOwnModel)
{
    for (const Row& row : Rows()) {
        ExperimentFixture f;
        f.OnWorker([&] {
            Experiment& e = *f.experiment;
            auto feature = row.make(e, *f.worker);
            // Keeps the address of each model, so the comparison below asks for the very same
            // object and would reject a copy with equal contents.
            std::vector<std::pair<std::wstring, QuantificationSettingsModel*>> saved;
            auto c = e.ConnectToSaveRequestedSignal(
                [&](const std::wstring& path, QuantificationSettingsModel& model) { saved.emplace_back(path, &model); });
            QuantificationSettingsModel& own = Settings(*feature).GetQuantificationSettingsModel();
            // Both routes must end in the same experiment signal: the feature's SaveSettings
            // directly, and the model's own Save through what the feature connected. The different
            // paths show which entry came from which route, and in what order.
            Settings(*feature).SaveSettings(L"/tmp/direct.qs");   // the host calls it directly
            own.Save(L"/tmp/panel.qs");                            // the panel's save command
            // Stops this lambda before saved[0] and saved[1] are read if a route sent nothing; the
            // loop then goes on with the next feature.
            ASSERT_EQ(saved.size(), 2u);
            EXPECT_EQ(saved[0], std::make_pair(std::wstring(L"/tmp/direct.qs"), &own));
            EXPECT_EQ(saved[1], std::make_pair(std::wstring(L"/tmp/panel.qs"), &own));
        });
    }
}

TEST(QuantificationSettingsFeature, AFailingLoadSlotSkipsTheRemovedLinesReport)
{
    for (const Row& row : Rows()) {
        ExperimentFixture f;
        f.OnWorker([&] {
            Experiment& e = *f.experiment;
            auto feature = row.make(e, *f.worker);
            e.GetLogDisplay().SetVisible(false);
            auto c = e.ConnectToLoadRequestedSignal(
                [&](const std::wstring&, const Types::QuantificationSettingsSaveLoadType&,
                    IQuantificationSettingsFeature* const& who) {
                    // Leaves a removed line behind before throwing. Without it there would be
                    // nothing to report, and the hidden log would prove nothing about the skipped
                    // step.
                    who->GetQuantificationSettingsModel().GetEdsElementSettingsModel().SetSelectedLines(
                        26, {Brix::KA1, Brix::MA1});
                    throw std::runtime_error("unreadable");
                });
            // The slot's exception passes through LoadSettings to the direct caller, and the step
            // that would show the log is not reached.
            EXPECT_THROW(Settings(*feature).LoadSettings(L"/tmp/bad.qs", {}), std::runtime_error);
            EXPECT_FALSE(e.GetLogDisplay().IsVisible());
            // Through the panel's load command the model reports the failure itself.
            Settings(*feature).GetQuantificationSettingsModel().Load(L"/tmp/bad.qs", {});
            // The preceding Load call meets the same throwing slot but must return normally, and
            // the removed line must again stay unreported.
            EXPECT_FALSE(e.GetLogDisplay().IsVisible());
        });
    }
}

// Both setters take the common base class, so the compiler accepts any settings model; whether the
// source has the feature's own model class is decided at run time.
TEST(QuantificationSettingsFeature, CopiesComeOnlyFromTheFeaturesModelClass)
{
    ExperimentFixture f;
    f.OnWorker([&] {
        Experiment& e = *f.experiment;
        SIFeature si(e, *f.worker);
        SpectrumSettingsFeature eds(e, *f.worker, L"EDS Spectrum");

        ImageQuantificationSettingsModel imageSource(*f.worker, Types::QuantificationSettingsType::SpectrumImage);
        // Element 29 serves as the marker: it turns up in the image feature after a copy and must
        // be absent from the spectrum feature after the refused ones.
        imageSource.GetPeriodicTableModel().SetElementSelected(29, true);
        si.SetElementSettings(imageSource);
        EXPECT_TRUE(si.GetQuantificationSettingsModel().GetPeriodicTableModel().GetSelectedElements().count(29));

        // Another class: a clear error and nothing copied.
        EXPECT_THROW(eds.SetElementSettings(imageSource), std::invalid_argument);
        EXPECT_THROW(eds.SetQuantificationSettings(imageSource), std::invalid_argument);
        // Checked after both refusals, so it shows that the class is tested before anything is
        // written: a refused copy leaves no partial selection.
        EXPECT_FALSE(eds.GetQuantificationSettingsModel().GetPeriodicTableModel().GetSelectedElements().count(29));
        SpectrumQuantificationSettingsModel spectrumSource(*f.worker);
        // The refusal works the other way round too: an image feature doesn't accept a spectrum
        // model.
        EXPECT_THROW(si.SetQuantificationSettings(spectrumSource), std::invalid_argument);
    });
}

} // namespace QuantificationSettingsFeatureTests
