/*
 * Tests the DPC, STEM and EDS settings models, each of which keeps its values behind a presenter
 * that can link it to a view. Tables and short sequences of edits check separately what a model
 * holds, what it signals and, for DPC and STEM, what reaches the view. View calls are posted
 * through Qt, so tests flush the posted events before they look at a recording view. A presenter
 * can also collect operations or view values before a model exists, and the model takes them up
 * when it is constructed.
 */
#include "Settings/DpcPresetModel.h"
#include "Settings/EdsSettingsModel.h"
#include "Settings/StemPresetModel.h"

#include "Threading/BackgroundWorker.h"
#include "Types/DetectorType.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace AcquisitionPresetModelTesting {

using namespace Qyr::Oskel;
using DataModel::DpcPresetModel;
using DataModel::EdsSettingsModel;
using DataModel::StemPresetModel;
using Types::DpcCompositeIndex;

// The models of a test share this worker; as a fixture member it outlives them, since they are
// locals of the test body.
struct PresetFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"AcquisitionPresetTests"};
};

// ---- DPC ---------------------------------------------------------------------------------------

class RecordingDpcView : public QObject, public View::IDpcPreset
{
public:
    void UpdatePreset(const Types::DpcPreset& preset) override { received.push_back(preset); }
    std::vector<Types::DpcPreset> received;
};

TEST_F(PresetFixture, AFreshDpcModelHoldsTwoDdpcComposites)
{
    DpcPresetModel model(worker);
    const auto& p = model.GetPreset();
    ASSERT_EQ(p.composites.size(), 2u);
    for (const auto& c : p.composites) {
        EXPECT_EQ(c.dpcType, Types::DpcType::DDpc);
        EXPECT_FALSE(c.display);
        EXPECT_FALSE(c.filter);
        EXPECT_EQ(c.gaussianHighPassSigma, 0.0);
    }
    EXPECT_FALSE(p.segmentDisplays);
    EXPECT_EQ(p.detectorRotation, 0.0);
    EXPECT_EQ(p.detectorRotationOffset, 0.0);
}

TEST_F(PresetFixture, DpcEditsEmitOncePerRealChange)
{
    // One row is one edit on a fresh model. emitted counts the PresetChanged signals over the
    // whole edit, even when it ends in an exception; a null check means that the row asserts
    // nothing about the held preset.
    struct Row {
        const char* name;
        std::function<void(DpcPresetModel&)> edit;
        int emitted;
        std::function<bool(const Types::DpcPreset&)> check;
        const char* error;   // the expected exception text, or null
    };
    Types::DpcPreset sigmaApart;
    sigmaApart.composites[1].gaussianHighPassSigma = 1e-3;
    Types::DpcPreset single;
    single.composites.resize(1);
    const Row rows[] = {
        {"index 5 selects the second composite",
         [](DpcPresetModel& m) { m.SetDpcType(DpcCompositeIndex{5}, Types::DpcType::IDpc); }, 1,
         [](const Types::DpcPreset& p) {
             // Index 5 lands on composites[1] just as index 1 does in the next row, and
             // composites[0] stays as it was.
             return p.composites[1].dpcType == Types::DpcType::IDpc && p.composites[0].dpcType == Types::DpcType::DDpc;
         },
         nullptr},
        {"index 1 as well", [](DpcPresetModel& m) { m.SetCompositeDisplay(DpcCompositeIndex{1}, true); }, 1,
         [](const Types::DpcPreset& p) { return p.composites[1].display && !p.composites[0].display; }, nullptr},
        {"rotation held", [](DpcPresetModel& m) { m.SetDetectorRotation(0.0); }, 0, nullptr, nullptr},
        {"rotation differing in the last bit",
         [](DpcPresetModel& m) {
             // 0 to 0.5 is the one real change. The next double above 0.5 counts as equal, so no
             // second signal comes and the held value stays exactly 0.5. In the sigma row below,
             // 1e-3 is already a difference.
             m.SetDetectorRotation(0.5);
             m.SetDetectorRotation(std::nextafter(0.5, 1.0));
         },
         1, [](const Types::DpcPreset& p) { return p.detectorRotation == 0.5; }, nullptr},
        {"preset equal to the held one", [](DpcPresetModel& m) { m.SetPreset(Types::DpcPreset{}); }, 0, nullptr, nullptr},
        {"sigma differing by 1e-3", [&](DpcPresetModel& m) { m.SetPreset(sigmaApart); }, 1,
         [](const Types::DpcPreset& p) { return p.composites[1].gaussianHighPassSigma == 1e-3; }, nullptr},
        {"one-composite preset, then the second composite",
         [&](DpcPresetModel& m) {
             // Replacing two composites by one emits once. SetFilter then asks for a composite
             // that is not there and throws without emitting or touching composites[0], so the
             // count remains 1.
             m.SetPreset(single);
             m.SetFilter(DpcCompositeIndex{1}, true);
         },
         1, [](const Types::DpcPreset& p) { return p.composites.size() == 1 && !p.composites[0].filter; },
         "invalid vector subscript"},
        {"update preset reaches the view only", [&](DpcPresetModel& m) { m.UpdatePreset(sigmaApart); }, 0,
         [](const Types::DpcPreset& p) { return p.composites[1].gaussianHighPassSigma == 1e-3; }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DpcPresetModel model(worker);
        RecordingDpcView view;
        // Attached before the edit, so that anything the edit sends to the view is recorded; the
        // setters and SetPreset are expected to send nothing.
        model.Presenter()->GetViewSource().AttachView(view);
        int emitted = 0;
        auto c = model.ConnectPresetChanged([&] { ++emitted; });
        if (row.error) {
            try {
                row.edit(model);
                ADD_FAILURE() << "no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), row.error);
            }
        } else {
            row.edit(model);
        }
        EXPECT_EQ(emitted, row.emitted);
        if (row.check) {
            EXPECT_TRUE(row.check(model.GetPreset()));
        }
        // View calls wait among Qt's posted events. Without this flush the size check below would
        // see zero even for the row that must reach the view.
        QCoreApplication::sendPostedEvents();
        // The row is recognised by its name, so renaming it in the table means changing this text
        // too.
        const bool updated = std::string(row.name) == "update preset reaches the view only";
        ASSERT_EQ(view.received.size(), updated ? 1u : 0u);
        if (updated) {
            EXPECT_EQ(view.received[0].composites[1].gaussianHighPassSigma, 1e-3);
            model.UpdatePreset(sigmaApart);
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(view.received.size(), 1u) << "the held preset again sends nothing";
        }
        c.disconnect();
        // view is declared after model and so is destroyed first; it has to be detached while both
        // exist.
        model.Presenter()->GetViewSource().DetachView(view);
    }
}

TEST_F(PresetFixture, DpcOperationsQueuedBeforeTheModelRunOnAttach)
{
    auto presenter = std::make_shared<Presenter::DpcPreset>();
    // No model is attached yet, so the presenter holds the operation back. Constructing the model
    // with this presenter runs it, which is why no further call is needed before the check.
    presenter->GetModelSource().Invoke([](Model::IDpcPreset& m) { m.SetSegmentDisplays(true); });
    DpcPresetModel model(worker, presenter);
    EXPECT_TRUE(model.GetPreset().segmentDisplays);
}

// ---- STEM --------------------------------------------------------------------------------------

class RecordingStemView : public QObject, public View::IStemPreset
{
public:
    // std::to_string writes six decimals, so a dwell time of 1e-6 is recorded as "dwell 0.000001"
    // and smaller differences would not show.
    void SetDose(double dose) override { calls.push_back("dose " + std::to_string(dose)); }
    void SetDoseRate(double rate) override { calls.push_back("rate " + std::to_string(rate)); }
    void SetDwellTime(double time) override { calls.push_back("dwell " + std::to_string(time)); }
    void SetScanSize(Qyr::Imaging::size_2d<unsigned int> size) override
    {
        calls.push_back("scan " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    std::vector<std::string> calls;
};

// Writes the model's five signals into a list, in order.
struct StemSignals {
    std::vector<std::string> fired;
    std::vector<fastsignals::connection> c;
    // The lambdas hold this object's address, so it must stay where it was built; signals would go
    // on writing into the first object if it were copied.
    explicit StemSignals(StemPresetModel& m)
    {
        c.push_back(m.ConnectPresetChanged([this] { fired.push_back("PresetChanged"); }));
        c.push_back(m.ConnectDosePresetChanged([this] { fired.push_back("DosePresetChanged"); }));
        c.push_back(m.OnDosePresetUpdated([this] { fired.push_back("DosePresetUpdated"); }));
        c.push_back(m.ConnectReducedAreaChanged([this] { fired.push_back("ReducedAreaChanged"); }));
        c.push_back(m.ConnectDwellTimeChanged([this](const double& t) { fired.push_back("DwellTimeChanged " + std::to_string(t)); }));
    }
    // Plain fastsignals connections stay connected when destroyed, so they are cut here, before
    // fired goes away. Declare a StemSignals after its model so that this runs while the model
    // still lives.
    ~StemSignals()
    {
        for (auto& connection : c)
            connection.disconnect();
    }
};

TEST_F(PresetFixture, StemFrameCountIsTheSeriesSizeOnlyInModeTwo)
{
    // Only mode 2 uses the series size of 12; 0, 1, 3 and even -1 give one frame.
    for (int mode : {0, 1, 2, 3, -1}) {
        Types::StemPreset preset;
        preset.stemMode = Types::StemMode{mode};
        preset.seriesSize = 12;
        StemPresetModel model(worker, preset, nullptr);
        EXPECT_EQ(model.GetNbOfFrames(), mode == 2 ? 12 : 1) << mode;
    }
}

TEST_F(PresetFixture, StemProgramSettersInformTheView)
{
    StemPresetModel model(worker);
    RecordingStemView view;
    model.Presenter()->GetViewSource().AttachView(view);
    StemSignals s(model);
    // With no dose held, nullopt changes nothing. The first 2.0 is a change. The nullopt after it
    // is ignored rather than clearing the dose, or the second 2.0 would fire and reach the view
    // again.
    model.SetDose(std::nullopt);
    model.SetDose(2.0);
    model.SetDose(std::nullopt);
    model.SetDose(2.0);
    model.SetDwellTime(1e-6);
    model.SetDwellTime(1e-6);
    model.SetScanSize({512, 256});
    model.SetScanSize({512, 256});
    QCoreApplication::sendPostedEvents();
    // Of the three setters only SetDose raises one of the five signals; dwell time and scan size
    // go to the view alone, once for each new value.
    EXPECT_EQ(s.fired, (std::vector<std::string>{"DosePresetUpdated"}));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"dose 2.000000", "dwell 0.000001", "scan 512x256"}));
    EXPECT_EQ(model.GetDose(), 2.0);
    model.Presenter()->GetViewSource().DetachView(view);
}

TEST_F(PresetFixture, StemPanelRequestsEmitTheirSignals)
{
    const auto* haadf = Types::DetectorType::FindByName("HAADF");
    ASSERT_NE(haadf, nullptr);
    Types::SIScanSettings scan;
    scan.continuous = true;
    Types::SIScanSettings timingsOnly;
    timingsOnly.timings = {{1, 2, 3, 4}};
    Types::StemPreset doseOnly;
    doseOnly.dose = 4.0;
    struct Row {
        const char* name;
        std::function<void(StemPresetModel&)> request;
        std::vector<std::string> first;   // signals of the first request
    };
    // The signal depends on the request: the dwell time raises two, in this order, while the dose
    // raises only DosePresetChanged and the scan area only ReducedAreaChanged. A dose of 0 differs
    // from no dose, so it counts as a change. A dose that arrives inside a whole preset raises
    // PresetChanged instead.
    const Row rows[] = {
        {"stem mode", [](StemPresetModel& m) { m.StemModeUpdateRequested(Types::StemMode::Series); }, {"PresetChanged"}},
        {"detectors", [&](StemPresetModel& m) { m.DetectorUpdateRequested({*haadf}); }, {}},
        {"series size", [](StemPresetModel& m) { m.SeriesSizeUpdateRequested(9); }, {"PresetChanged"}},
        {"series mode", [](StemPresetModel& m) { m.SeriesModeUpdateRequested(Types::StemSeriesMode::Continuous); }, {"PresetChanged"}},
        {"scan size", [](StemPresetModel& m) { m.ScanSizeUpdateRequested({1024, 1024}); }, {"PresetChanged"}},
        {"dwell time", [](StemPresetModel& m) { m.DwellTimeUpdateRequested(2e-6); },
         {"PresetChanged", "DwellTimeChanged 0.000002"}},
        {"dose 0 on no dose", [](StemPresetModel& m) { m.DoseUpdateRequested(0.0); }, {"DosePresetChanged"}},
        {"defocus start", [](StemPresetModel& m) { m.DefocusStartUpdateRequested(-1e-7); }, {"PresetChanged"}},
        {"defocus step", [](StemPresetModel& m) { m.DefocusStepUpdateRequested(1e-9); }, {"PresetChanged"}},
        {"scan area", [](StemPresetModel& m) { m.ScanAreaUpdateRequested({0.1, 0.1, 0.5, 0.5}); }, {"ReducedAreaChanged"}},
        {"mains lock", [](StemPresetModel& m) { m.MainsLockSynchronizationUpdateRequested(true); }, {"PresetChanged"}},
        {"scan settings", [&](StemPresetModel& m) { m.SiScanSettingsUpdateRequested(scan); }, {"PresetChanged"}},
        {"scan settings differing in the first area only", [&](StemPresetModel& m) { m.SiScanSettingsUpdateRequested(timingsOnly); }, {}},
        {"preset differing in the dose only", [&](StemPresetModel& m) { m.PresetUpdateRequested(doseOnly); }, {"PresetChanged"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StemPresetModel model(worker);
        RecordingStemView view;
        model.Presenter()->GetViewSource().AttachView(view);
        StemSignals s(model);
        row.request(model);
        EXPECT_EQ(s.fired, row.first);
        // Cleared so that the list shows only the second request, which meets the value the first
        // one stored.
        s.fired.clear();
        row.request(model);
        EXPECT_TRUE(s.fired.empty()) << "the same request again emits nothing";
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(view.calls.empty()) << "panel requests send nothing back";
        model.Presenter()->GetViewSource().DetachView(view);
    }
}

TEST_F(PresetFixture, StemDetectorsChangeWithoutASignalAndThePresetThenMatches)
{
    const auto* haadf = Types::DetectorType::FindByName("HAADF");
    ASSERT_NE(haadf, nullptr);
    StemPresetModel model(worker);
    StemSignals s(model);
    model.DetectorUpdateRequested({*haadf});
    Types::StemPreset same;
    same.detectors = {*haadf};
    // The detector request above stored its list silently, so this preset equals the held one and
    // is silent too.
    model.PresetUpdateRequested(same);
    EXPECT_TRUE(s.fired.empty());
    EXPECT_EQ(model.GetPreset().detectors.size(), 1u);
}

TEST_F(PresetFixture, StemModelBehindAPresenter)
{
    auto presenter = std::make_shared<Presenter::StemPreset>();
    EXPECT_EQ(DataModel::GetStemPresetModel(presenter), nullptr);
    EXPECT_EQ(DataModel::GetStemPresetModel(std::shared_ptr<Presenter::StemPreset>()), nullptr);
    {
        // The inner scope ends the model while the presenter lives on; destroying the model
        // detaches it, and the lookup gives null again.
        StemPresetModel model(worker, presenter, {Types::StemMode::Image, Types::StemMode::Series});
        EXPECT_EQ(DataModel::GetStemPresetModel(presenter), &model);
        EXPECT_EQ(DataModel::GetStemPresetModel(*presenter), &model);
        EXPECT_EQ(model.m_availableStemModes.Get().size(), 2u);
        EXPECT_EQ(model.GetPresenter(), presenter);
    }
    EXPECT_EQ(DataModel::GetStemPresetModel(presenter), nullptr) << "detached";
    // Writing out the vector type picks the constructor that takes the available modes. It refuses
    // a null presenter, whereas the one taking a StemPreset accepts nullptr in the frame count
    // test.
    EXPECT_THROW(StemPresetModel(worker, nullptr, std::vector<Types::StemMode>{}), std::invalid_argument);
}

// A presenter holding view values for some traits only: those are taken, the others keep the
// model's values (and the view side hears them).
TEST_F(PresetFixture, StemAttachTakesTheViewValuesItHas)
{
    auto presenter = std::make_shared<Presenter::StemPreset>();
    // This arrives before any model, so the presenter keeps it under the trait's name until one
    // attaches. m_enabled and m_active have no such value and keep the model's own.
    presenter->GetModelSource().OnViewTrait("m_useStem4D", std::any(true));
    StemPresetModel model(worker, Types::StemPreset{}, presenter);
    EXPECT_TRUE(model.m_useStem4D.Get());
    EXPECT_TRUE(model.m_enabled.Get());
    EXPECT_FALSE(model.m_active.Get());
}

// ---- EDS settings ------------------------------------------------------------------------------

TEST_F(PresetFixture, EdsSettingsReportOnlyRealChanges)
{
    EdsSettingsModel model(worker, std::make_shared<Presenter::EdsSettings>());
    EXPECT_EQ(model.GetDispersion(), 0.0);
    EXPECT_EQ(model.GetShapingTime(), 0.0);
    using Segments = std::set<Types::EdsSegmentType>;
    EXPECT_EQ(model.GetSegmentsSelection(), (Segments{Types::EdsSegmentType{1}, Types::EdsSegmentType{2}}));

    std::vector<std::string> reported;
    // Connected after construction, so anything published while the model attached is not in the
    // list.
    auto c = model.Presenter()->GetModelSource().m_traitChanged.connect(
        [&](const Traits::id& name, const std::any&) { reported.emplace_back(name); });
    model.SetSegmentsSelection({Types::EdsSegmentType{2}, Types::EdsSegmentType{1}});
    EXPECT_TRUE(reported.empty()) << "{2, 1} is the held {1, 2}";
    // NaN is unequal to itself, so setting it again still looks like a change and is reported
    // again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    model.SetDispersion(nan);
    model.SetDispersion(nan);
    EXPECT_EQ(reported, (std::vector<std::string>{"m_dispersion", "m_dispersion"})) << "NaN reports every time";
    model.SetShapingTime(0.0);
    model.SetShapingTime(4e-6);
    EXPECT_EQ(reported.back(), "m_shapingTime");
    EXPECT_EQ(reported.size(), 3u);
    c.disconnect();
}

TEST_F(PresetFixture, EdsValuesAViewWroteBeforeTheModelAreKept)
{
    struct Row {
        const char* name;
        bool writeAll;
    };
    for (const Row& row : {Row{"all three", true}, Row{"dispersion only", false}}) {
        SCOPED_TRACE(row.name);
        auto presenter = std::make_shared<Presenter::EdsSettings>();
        auto& source = presenter->GetModelSource();
        source.OnViewTrait("m_dispersion", std::any(12.5));
        if (row.writeAll) {
            source.OnViewTrait("m_shapingTime", std::any(3e-6));
            // std::any_cast matches types exactly and does not convert, so the set type is written
            // out.
            source.OnViewTrait("m_segmentsSelection", std::any(std::set<Types::EdsSegmentType>{Types::EdsSegmentType{3}}));
        }
        std::vector<std::string> published;
        // Connected after the view's writes and before the model, so the list holds what the
        // model's construction publishes: nothing if all three values were written, two traits if
        // only the dispersion was.
        auto c = source.m_traitChanged.connect([&](const Traits::id& name, const std::any&) { published.emplace_back(name); });
        EdsSettingsModel model(worker, presenter);
        EXPECT_EQ(model.GetDispersion(), 12.5);
        EXPECT_EQ(model.GetShapingTime(), row.writeAll ? 3e-6 : 0.0);
        EXPECT_EQ(model.GetSegmentsSelection().size(), row.writeAll ? 1u : 2u);
        // The model's own values go out only for the traits the view did not write.
        EXPECT_EQ(published.size(), row.writeAll ? 0u : 2u);
        c.disconnect();
    }
}

} // namespace AcquisitionPresetModelTesting
