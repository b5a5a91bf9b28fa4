// The root of a set of quantification settings and its two variants, on this thread, with the
// panel's view and the signals recorded into one list.
#include "ElementSettingsTestSupport.h"

#include "ExperimentLogCapture.h"
#include "Experiment/Experiment.h"
#include "Experiment/ExperimentContext.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"
#include "Operations/OperationNetwork.h"
#include "Threading/BackgroundWorker.h"
#include "Widgets/ColorPalette.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QuantificationSettingsModelTesting {

using namespace ElementSettingsTest;
using DataModel::ImageQuantificationSettingsModel;
using DataModel::QuantificationSettingsModel;
using DataModel::SpectrumQuantificationSettingsModel;
using Type = Types::QuantificationSettingsType;
using State = Types::QuantificationState;
using Mode = Types::QuantificationMode;
using MapId = Types::ElementalMapId;
using MapType = Types::ElementalMapType;
using Rgb = Qyr::Imaging::rgb_type<unsigned char>;
namespace Brix = Qyr::Imaging::Brix;

// V and S tag an expected entry with its origin, since view calls and signals share one list:
// S("settings.CancelRequested") gives "signal settings.CancelRequested". One comparison can
// therefore check the order between the two kinds.
std::string V(const std::string& call) { return "view " + call; }
std::string S(const std::string& signal) { return "signal " + signal; }
QColor Palette(std::size_t i) { return Widgets::ColorPalette::DefaultMapColorPalette()[i]; }
// Drops the alpha channel, so a colour from the element settings can be compared with one from the
// image model, which has three channels of one byte.
Rgb ToRgb(const QColor& c)
{
    return {static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
            static_cast<unsigned char>(c.blue())};
}

// The settings model's panel and its recorder, recorded.
struct Panel {
    // Attaches the view and starts recording, then throws away whatever that put into the log. A
    // test thus sees just the effects of what it does after building the panel, and must bring the
    // model into its starting state before that.
    explicit Panel(QuantificationSettingsModel& model)
        : view(log)
        , attached(model.Presenter(), view)
        , recorder(log)
    {
        recorder.Record(model);
        recorder.Record(model.GetPeriodicTableModel());
        Take(log);
    }
    // Hands over the entries since the last call and leaves the log empty, so successive steps can
    // be checked separately.
    Log Next() { return Take(log); }
    // The log must stay the first member and the view must come before its attachment: members are
    // initialised in declaration order, and the later ones are built from the earlier ones.
    // Destruction runs the other way, so the attachment ends while view and log still exist.
    Log log;
    SettingsView view;
    Attached<Presenter::QuantificationSettings, SettingsView> attached;
    SignalLog recorder;
};

// Puts the calling thread into the multithreaded COM apartment for the lifetime of the object.
// Declare it before whatever needs COM, so that it is destroyed after it.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// GoogleTest builds a new fixture for each test, so no worker is shared between tests. The models
// are locals of the test bodies and are gone before the worker member is destroyed.
struct SettingsFixture : ::testing::Test {
    Threading::BackgroundWorker worker{"QuantificationSettingsTests"};
};

// Follows one selection through the parts of a set: the periodic table says which elements are
// chosen, the multi-image model gets an image for each, and the EDS settings supply the colour.
TEST_F(SettingsFixture, SelectionDrivesTheElementImages)
{
    ImageQuantificationSettingsModel model(worker, Type::SpectrumImage);
    const auto& images = model.GetMultiImageModel();
    model.GetPeriodicTableModel().SetElementSelected(26, true);
    ASSERT_EQ(images.GetImageContexts().size(), 1u);
    EXPECT_EQ(images.GetColor({"Fe", MapType::EdsElement}), ToRgb(model.GetEdsElementSettingsModel().GetElementColor(26)));
    // Iron is already selected, so the list has to stay at one image. A second entry here would
    // mean that selection adds images without looking for an existing one.
    model.GetPeriodicTableModel().SetSelectedElements({26});   // selected again: nothing added
    EXPECT_EQ(images.GetImageContexts().size(), 1u);

    // EELS element images appear below quantification mode 2 only.
    model.CreateEelsElementSettings();
    // Iron was selected before the EELS settings existed, so creating them must also add images
    // for elements that are already selected.
    EXPECT_TRUE(images.HasImageContext(MapId{"Fe", MapType::EelsElement}));
    // The mode is changed before nickel is selected, which makes nickel the element that gets an
    // EDS image and no EELS image.
    model.GetQuantificationOptionsModel().SetQuantificationMode(Mode{2});
    model.GetPeriodicTableModel().SetElementSelected(28, true);
    EXPECT_TRUE(images.HasImageContext(MapId{"Ni", MapType::EdsElement}));
    EXPECT_FALSE(images.HasImageContext(MapId{"Ni", MapType::EelsElement}));
    EXPECT_TRUE(model.InQuantificationMode());
    // Without an argument the question is about the current mode, which is 2 here. With an
    // argument the given mode decides: -1 is refused as well, while 1 is accepted although the set
    // itself is still in mode 2.
    EXPECT_FALSE(model.IsEelsQuantificationModeSupported());
    EXPECT_FALSE(model.IsEelsQuantificationModeSupported(Mode{-1}));
    EXPECT_TRUE(model.IsEelsQuantificationModeSupported(Mode{1}));

    // A changed EDS colour reaches the element image.
    model.GetEdsElementSettingsModel().SetElementColor(28, QColor(10, 20, 30));
    EXPECT_EQ(images.GetColor({"Ni", MapType::EdsElement}), (Rgb{10, 20, 30}));
    // Deselecting takes the image away again. Iron remains selected, so this is not the case of an
    // empty selection, which cancels.
    model.GetPeriodicTableModel().SetElementSelected(28, false);
    EXPECT_FALSE(images.HasImageContext(MapId{"Ni", MapType::EdsElement}));
}

// Emptying the selection of a set cancels its quantification, with no explicit call to Cancel.
TEST_F(SettingsFixture, DeselectingTheLastElementCancels)
{
    ImageQuantificationSettingsModel model(worker, Type::SpectrumImage);
    // Iron is selected before the panel is built, so the log holds the deselection alone.
    model.GetPeriodicTableModel().SetElementSelected(26, true);
    Panel panel(model);
    model.GetPeriodicTableModel().SetElementSelected(26, false);
    // The order shows the nesting. The table removes the colour and announces its change, and the
    // set cancels while that announcement is being handled. The table's own ElementSelectedChanged
    // follows last, so its listeners already find the set cancelled. Within the cancel, the
    // request signal precedes the state change, and the signal precedes the view call.
    EXPECT_EQ(panel.Next(), (Log{S("table.RemoveElementColor 26"), S("table.PeriodicTableChanged"),
                                 S("settings.CancelRequested"), S("settings.QuantificationStateChanged 2"),
                                 V("settings.SetQuantificationState 2"), S("table.ElementSelectedChanged 26 0")}));
    EXPECT_TRUE(model.GetMultiImageModel().GetImageContexts().empty());
    EXPECT_EQ(model.GetQuantificationState(), State::Cancelled);
}

// Each row runs one sequence on a new model and checks both the recorded calls and the final
// state. The numbers in the log are the states: 0 is Idle, 1 is InProgress and 2 is Cancelled.
TEST_F(SettingsFixture, StateTransitions)
{
    struct Row {
        const char* name;
        // Runs after the panel is attached, so everything it triggers is in the log that is
        // compared with the expected one.
        std::function<void(QuantificationSettingsModel&)> act;
        Log expected;
        State final;
    };
    const Row rows[] = {
        {"in progress and back",
         [](auto& m) {
             // Each real change gives one signal followed by one view call, so going there and
             // back makes four entries. Setting the state that is already current, as in the next
             // row, gives none.
             m.SetQuantificationState(State::InProgress);
             m.SetQuantificationState(State::Idle);
         },
         {S("settings.QuantificationStateChanged 1"), V("settings.SetQuantificationState 1"),
          S("settings.QuantificationStateChanged 0"), V("settings.SetQuantificationState 0")},
         State::Idle},
        {"unchanged", [](auto& m) { m.SetQuantificationState(State::Idle); }, {}, State::Idle},
        {"cancel twice",
         [](auto& m) {
             // The second Cancel repeats the request signal, so listeners hear of every attempt,
             // but the state is already 2 and no further change is reported.
             m.Cancel();
             m.Cancel();
         },
         {S("settings.CancelRequested"), S("settings.QuantificationStateChanged 2"),
          V("settings.SetQuantificationState 2"), S("settings.CancelRequested")},
         State::Cancelled},
        {"a state after a cancel",
         [](auto& m) {
             // Cancelled holds against SetQuantificationState: the attempt to go to InProgress is
             // ignored without a signal. Work that still reports progress after a cancel therefore
             // cannot revive the state.
             m.Cancel();
             m.SetQuantificationState(State::InProgress);
         },
         {S("settings.CancelRequested"), S("settings.QuantificationStateChanged 2"),
          V("settings.SetQuantificationState 2")},
         State::Cancelled},
        {"a state after a reset",
         [](auto& m) {
             // ResetQuantificationState is the way out of Cancelled. It goes through Idle and
             // reports that, after which InProgress is accepted again: the reported states are 2,
             // 0 and 1.
             m.Cancel();
             m.ResetQuantificationState();
             m.SetQuantificationState(State::InProgress);
         },
         {S("settings.CancelRequested"), S("settings.QuantificationStateChanged 2"),
          V("settings.SetQuantificationState 2"), S("settings.QuantificationStateChanged 0"),
          V("settings.SetQuantificationState 0"), S("settings.QuantificationStateChanged 1"),
          V("settings.SetQuantificationState 1")},
         State::InProgress},
    };
    for (const Row& row : rows) {
        // Model and panel are built anew for each row, because a state left at Cancelled would
        // block the state changes of the next row.
        SpectrumQuantificationSettingsModel model(worker);
        Panel panel(model);
        row.act(model);
        EXPECT_EQ(panel.Next(), row.expected) << row.name;
        EXPECT_EQ(model.GetQuantificationState(), row.final) << row.name;
    }
    // The counter starts at zero and goes up by one with each call, independently of the state.
    SpectrumQuantificationSettingsModel model(worker);
    model.IncrementQuantificationCounter();
    model.IncrementQuantificationCounter();
    EXPECT_EQ(model.GetQuantificationCounter(), 2u);
}

// How a set was constructed decides whether a change of its parts returns it to Idle. One made
// from a settings type alone keeps its state; one made from existing settings drops back, as its
// result no longer matches the options.
TEST_F(SettingsFixture, OnlyASetBuiltFromSettingsResetsOnAChangeOfItsOptions)
{
    ImageQuantificationSettingsModel first(worker, Type::SpectrumImage);
    first.SetQuantificationState(State::InProgress);
    first.GetQuantificationOptionsModel().SetQuantificationMode(Mode{1});
    EXPECT_EQ(first.GetQuantificationState(), State::InProgress);

    // The copy is built from the settings of the first set, which makes it react to changes. Its
    // state is set explicitly, so the check does not depend on whether the copy takes over
    // InProgress.
    ImageQuantificationSettingsModel copy(first);
    copy.SetQuantificationState(State::InProgress);
    // The first set was left in mode 1, so mode 3 is a real change for the copy as well.
    copy.GetQuantificationOptionsModel().SetQuantificationMode(Mode{3});
    EXPECT_EQ(copy.GetQuantificationState(), State::Idle);
    // The change above has put the state back to Idle, so it must be InProgress again for the next
    // check to tell a reset from no reset.
    copy.SetQuantificationState(State::InProgress);
    copy.GetEdsElementSettingsModel().SetUseForQuantification(26, false);   // iron not selected: no change
    EXPECT_EQ(copy.GetQuantificationState(), State::InProgress);
    // The periodic table counts too: switching automatic identification on resets the set just as
    // a changed mode does.
    copy.GetPeriodicTableModel().SetAutoIDEnabled(true);
    EXPECT_EQ(copy.GetQuantificationState(), State::Idle);
}

// Loading and saving are carried out by whoever is connected to the signals. The two differ in how
// they treat a handler that throws: Load reports the failure itself, Save passes it to its caller.
TEST_F(SettingsFixture, LoadAndSaveRequests)
{
    SpectrumQuantificationSettingsModel model(worker);
    Panel panel(model);
    std::vector<std::string> calls;
    // The exception ends the emission, so the handler connected second is not reached and the list
    // holds "first" alone.
    auto first = model.ConnectToLoadRequestedSignal([&](const std::wstring&, const auto&) {
        calls.push_back("first");
        throw std::runtime_error("unreadable");
    });
    auto second = model.ConnectToLoadRequestedSignal([&](const std::wstring&, const auto&) { calls.push_back("second"); });
    DataModel::Testing::LogCapture capture;
    // Load catches the exception and reports it twice in different forms. The view gets a message
    // with the path but without the cause, and the log gets one line with both. The state stays
    // Idle.
    model.Load(L"/data/settings.qs", Types::QuantificationSettingsSaveLoadType{1});
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    EXPECT_EQ(panel.Next(), (Log{V("settings.ShowErrorMessage Could not load settings file:\n\n/data/settings.qs")}));
    EXPECT_EQ(capture.Messages(),
              std::vector<std::string>{"Could not load settings file: /data/settings.qs - Exception: unreadable"});
    EXPECT_EQ(model.GetQuantificationState(), State::Idle);

    std::wstring saved;
    auto save = model.ConnectToSaveRequestedSignal([&](const std::wstring& path) {
        saved = path;
        throw std::runtime_error("disk full");
    });
    // No error message is shown by Save here, so a caller has to be ready for the handler's
    // exception. The path is stored before the throw, which shows that the handler did receive it.
    EXPECT_THROW(model.Save(L"/data/out.qs"), std::runtime_error);
    EXPECT_EQ(saved, L"/data/out.qs");

    // The two handlers add different amounts, so the sum tells which of them ran: 11 means each
    // ran once, while one signal raised twice would give 2 or 20.
    int copies = 0;
    auto c1 = model.ConnectCopyElementSettingsRequestedSignal([&] { copies += 1; });
    auto c2 = model.ConnectCopyQuantificationOptionsRequestedSignal([&] { copies += 10; });
    model.CopyElementSettings();
    model.CopyQuantificationSettings();
    EXPECT_EQ(copies, 11);
}

// Takes acquisition conditions from a metadata record with one EDS detector, then clears them. A
// negative count rate is logged but does not stop the other values from being taken over.
TEST_F(SettingsFixture, MetadataSetsTheEdxConditionsAndLogsNegativeCountRates)
{
    // Declared ahead of the model and the record, so the apartment is left after both have been
    // destroyed.
    ComApartment apartment;
    ImageQuantificationSettingsModel model(worker, Type::SpectrumImage);
    Qyr::MetadataLib::Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EdsDetector";
    detector->Enabled = true;
    // The one value out of range in this record. It gives the single expected log line,
    // "InputCountRate negative value: -5"; the negative offset energy below gives none.
    detector->InputCountRate = -5.0;
    detector->Dispersion = 5.0;
    detector->OffsetEnergy = -100.0;
    detector->ElectronicsNoise = 41.0;
    detector->RealTime = 10.0;
    detector->LiveTime = 9.0;
    record.Detectors.push_back(std::move(detector));
    // Names the same detector as the list entry, so the result in the record can be matched to the
    // conditions it was acquired under.
    record.BinaryResult.Detector = "EdsDetector";

    DataModel::Testing::LogCapture capture;
    model.SetMetadata(record);
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{"InputCountRate negative value: -5"});
    // The 41 given as ElectronicsNoise has to arrive in the EDS settings, which shows that the
    // record is passed on to them and not just stored.
    EXPECT_EQ(model.GetEdsElementSettingsModel().GetEdxSpectrumAcquisitionInfo().electronic_noise, 41.0);
    EXPECT_EQ(model.GetMetadata().Detectors.size(), 1u);

    // After a reset the conditions equal those of a default-constructed info object. Comparing
    // with that object avoids a second copy of the default value here.
    model.ResetMetadata();
    EXPECT_EQ(model.GetEdsElementSettingsModel().GetEdxSpectrumAcquisitionInfo().electronic_noise,
              Qyr::Imaging::Spectrum::EdxSpectrumAcquisitionInfo{}.electronic_noise);
    EXPECT_TRUE(model.GetMetadata().Detectors.empty());
}

// The colour of an element is held both by the EDS settings and by its element image. A change
// made at either end has to reach the other.
TEST_F(SettingsFixture, ElementColoursFromTheElementImages)
{
    ImageQuantificationSettingsModel model(worker, Type::SpectrumImage);
    model.GetPeriodicTableModel().SetElementSelected(26, true);
    const QColor before = model.GetEdsElementSettingsModel().GetElementColor(26);
    // Neither identifier stands for an element: the first has the Component type, and the second
    // has the EDS type but a name that is no element symbol. Both are ignored without an
    // exception, and iron keeps its colour.
    model.SetElementColor({"PC1", MapType::Component}, {1, 2, 3});
    model.SetElementColor({"PC1", MapType::EdsElement}, {1, 2, 3});
    EXPECT_EQ(model.GetEdsElementSettingsModel().GetElementColor(26), before);

    // The image colour has no alpha, so the element colour is expected to be fully opaque, with
    // alpha 255.
    model.SetElementColor({"Fe", MapType::EdsElement}, {1, 2, 3});
    EXPECT_EQ(model.GetEdsElementSettingsModel().GetElementColor(26), QColor(1, 2, 3, 255));
    EXPECT_EQ(model.GetMultiImageModel().GetColor({"Fe", MapType::EdsElement}), (Rgb{1, 2, 3}));
    // The multi-image model's own colour change reaches the EDS settings.
    model.GetMultiImageModel().SetColor({"Fe", MapType::EdsElement}, {4, 5, 6});
    EXPECT_EQ(model.GetEdsElementSettingsModel().GetElementColor(26), QColor(4, 5, 6));
}

// A set can hold EDS settings, EELS settings or both, depending on its constructor. Its presenter
// must offer exactly the presenters of the parts that are there, and null for a part that is not.
TEST_F(SettingsFixture, ThePresenterCarriesThePartsOfEachConstruction)
{
    const DataModel::QuantificationOptionsModel options(worker, Type::IntegratedSpectrum);
    const Brix::KfactorDb db{Brix::AtomicInfo()};
    const Types::EdsElementSettings eds(db.Atomic());
    const Types::EelsElementSettings eels(db);
    const std::map<int, QColor> colors;

    // The presenters are compared as pointers, so an equal but separate presenter fails: a view
    // attached to it would hear nothing from the model.
    const auto check = [](const QuantificationSettingsModel& m, bool hasEds, bool hasEels, const char* name) {
        const auto p = m.Presenter();
        EXPECT_EQ(p->GetQuantificationOptionsPresenter(), m.GetQuantificationOptionsModel().Presenter()) << name;
        EXPECT_EQ(p->GetTrivaneSettingsPresenter(), m.GetTrivaneSettingsModel().Presenter()) << name;
        EXPECT_EQ(p->GetPeriodicTablePresenter(), m.GetPeriodicTableModel().Presenter()) << name;
        EXPECT_EQ(m.HasEdsElementSettingsModel(), hasEds) << name;
        // The condition also guards the call. Asking a set without EDS settings for that model
        // throws, and the conditional operator evaluates just the chosen branch. The EELS getter
        // returns a pointer instead, which is null when the part is absent.
        EXPECT_EQ(p->GetEdsElementSettingsPresenter(),
                  hasEds ? m.GetEdsElementSettingsModel().Presenter() : nullptr)
            << name;
        EXPECT_EQ(p->GetEelsElementSettingsPresenter(),
                  hasEels ? m.GetEelsElementSettingsModel()->Presenter() : nullptr)
            << name;
    };
    ImageQuantificationSettingsModel first(worker, Type::SpectrumProfile);
    check(first, true, false, "defaults");
    // The EELS part is added after the presenter already exists, and the same check then has to
    // find the new part's presenter in it.
    first.CreateEelsElementSettings();
    check(first, true, true, "EELS created");

    // Opens the base constructor that takes EDS and EELS settings together. Clone is defined so
    // that the type can be instantiated; the check does not call it, so the null result is not
    // used.
    struct Both : QuantificationSettingsModel {
        using QuantificationSettingsModel::QuantificationSettingsModel;
        std::unique_ptr<QuantificationSettingsModel> Clone() const override { return nullptr; }
    };
    Both both(Type::SpectrumImage, Types::PeriodicTable{}, eds, eels, colors, options, worker);
    check(both, true, true, "EDS and EELS");
    ImageQuantificationSettingsModel edsOnly(Types::PeriodicTable{}, eds, colors, options, worker, Type::SpectrumImage);
    check(edsOnly, true, false, "EDS only");
    SpectrumQuantificationSettingsModel eelsOnly(Types::PeriodicTable{}, eels, options, worker);
    check(eelsOnly, false, true, "EELS only");
    EXPECT_EQ(first.Presenter()->GetType(), Type::SpectrumProfile);
    EXPECT_EQ(first.GetMaximumAtomicNumber(), 96u);
}

// Without EDS settings a set still has its periodic table and its images, but whatever depends on
// the EDS part throws std::logic_error. Copying and cloning must not bring an EDS part into being.
TEST_F(SettingsFixture, AnEelsOnlySetHasNoEdsSettingsAndCopiesAsEelsOnly)
{
    const DataModel::QuantificationOptionsModel options(worker, Type::IntegratedSpectrum);
    Types::EelsElementSettings eels{Brix::KfactorDb{Brix::AtomicInfo{}}};
    // Gives iron a recognisable shell, so that the copy below can be shown to carry the EELS
    // values and not just an EELS part of its own.
    eels.elements[26].quantificationShell = Brix::Shell::M;
    SpectrumQuantificationSettingsModel model({false, {26, 28}}, eels, options, worker);
    EXPECT_THROW(model.GetEdsElementSettingsModel(), std::logic_error);
    // The highest atomic number comes from the EDS part, so it is refused too. Validity of an
    // element, checked next, is still answered.
    EXPECT_THROW(model.GetMaximumAtomicNumber(), std::logic_error);
    EXPECT_TRUE(model.GetPeriodicTableModel().IsValidAtom(26));
    // Elements 26 and 28 give one image each. With an EDS part there would be images of that type
    // as well.
    EXPECT_EQ(model.GetMultiImageModel().GetImageContexts().size(), 2u);   // EELS images of both

    SpectrumQuantificationSettingsModel copy(model);
    EXPECT_FALSE(copy.HasEdsElementSettingsModel());
    ASSERT_NE(copy.GetEelsElementSettingsModel(), nullptr);
    EXPECT_EQ(copy.GetEelsElementSettingsModel()->QuantificationShell(26), Brix::Shell::M);
    EXPECT_EQ(copy.GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26, 28}));
    auto clone = model.Clone();
    EXPECT_FALSE(clone->HasEdsElementSettingsModel());
    // Copying element settings needs EDS settings, so it throws between two EELS-only sets even
    // though both have matching EELS parts.
    EXPECT_THROW(copy.CopyElementSettingsFrom(model, Types::CopyElementLinesSettings::CopyLines), std::logic_error);
}

// A clone of an image set is not an exact copy: whatever the type of its source, here
// SpectrumProfile, it is a SpectrumImage set, and it has no EELS settings even though the source
// does.
TEST_F(SettingsFixture, ClonesAreIndependentSpectrumImageSets)
{
    ImageQuantificationSettingsModel profile(worker, Type::SpectrumProfile);
    profile.CreateEelsElementSettings();
    profile.GetPeriodicTableModel().SetSelectedElements({26, 28});
    auto clone = profile.Clone();
    EXPECT_EQ(clone->Type(), Type::SpectrumImage);
    EXPECT_EQ(clone->GetEelsElementSettingsModel(), nullptr);
    EXPECT_EQ(clone->GetEdsElementSettingsModel().GetElementColors(), profile.GetEdsElementSettingsModel().GetElementColors());
    // A presenter of its own is needed, or a view attached to the clone would also act on the
    // source.
    EXPECT_NE(clone->Presenter(), profile.Presenter());
    // Selection and images are checked on both sides: nickel disappears from the clone and stays
    // in the source.
    clone->GetPeriodicTableModel().SetElementSelected(28, false);
    EXPECT_EQ(profile.GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26, 28}));
    EXPECT_TRUE(profile.GetMultiImageModel().HasImageContext(MapId{"Ni", MapType::EdsElement}));
    EXPECT_FALSE(clone->GetMultiImageModel().HasImageContext(MapId{"Ni", MapType::EdsElement}));
}

// Covers the four pairings of target and source. Iron has the colour 9,9,9 in the target and 7,7,7
// in the source. It stays 9,9,9 just when an image set copies from a spectrum set, and becomes
// 7,7,7 in the other three cases.
TEST_F(SettingsFixture, OnlyAnImageSetCopyingFromASpectrumSetKeepsItsRememberedColours)
{
    const QColor mine(9, 9, 9);
    struct Row {
        const char* name;
        bool imageTarget;
        bool imageSource;
        bool keepsMine;
    };
    const Row rows[] = {{"image from spectrum", true, false, true},
                        {"image from image", true, true, false},
                        {"spectrum from image", false, true, false},
                        {"spectrum from spectrum", false, false, false}};
    for (const Row& row : rows) {
        std::unique_ptr<QuantificationSettingsModel> target, source;
        if (row.imageTarget)
            target = std::make_unique<ImageQuantificationSettingsModel>(worker, Type::SpectrumImage);
        else
            target = std::make_unique<SpectrumQuantificationSettingsModel>(worker);
        if (row.imageSource)
            source = std::make_unique<ImageQuantificationSettingsModel>(worker, Type::SpectrumImage);
        else
            source = std::make_unique<SpectrumQuantificationSettingsModel>(worker);
        target->GetPeriodicTableModel().SetSelectedElements({26});
        target->GetEdsElementSettingsModel().SetElementColor(26, mine);
        // Nickel is selected in the source alone, so its presence in the target afterwards shows
        // that the selection is copied in every pairing, whichever colour wins.
        source->GetPeriodicTableModel().SetSelectedElements({28, 26});
        source->GetEdsElementSettingsModel().SetElementColor(26, QColor(7, 7, 7));

        const auto lines = Types::CopyElementLinesSettings::CopyLines;
        // The overload of CopyElementSettingsFrom is chosen by the static types of both sides, so
        // the concrete types are recovered first. Exactly one of these two pointers is non-null,
        // and it selects the call below.
        auto* image = dynamic_cast<ImageQuantificationSettingsModel*>(target.get());
        auto* spectrum = dynamic_cast<SpectrumQuantificationSettingsModel*>(target.get());
        if (row.imageSource) {
            // The cast needs no runtime check, because the same row flag chose the type when the
            // source was created.
            const auto& from = static_cast<const ImageQuantificationSettingsModel&>(*source);
            image ? image->CopyElementSettingsFrom(from, lines) : spectrum->CopyElementSettingsFrom(from, lines);
        }
        else {
            const auto& from = static_cast<const SpectrumQuantificationSettingsModel&>(*source);
            image ? image->CopyElementSettingsFrom(from, lines) : spectrum->CopyElementSettingsFrom(from, lines);
        }
        EXPECT_EQ(target->GetEdsElementSettingsModel().GetElementColor(26), row.keepsMine ? mine : QColor(7, 7, 7))
            << row.name;
        EXPECT_EQ(target->GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26, 28})) << row.name;
    }
}

// Creating the EELS settings again is allowed and is announced to the view each time, so a view
// must cope with the notification when it already shows such settings.
TEST_F(SettingsFixture, CreatingEelsSettingsTwiceReachesTheViewTwice)
{
    ImageQuantificationSettingsModel model(worker, Type::SpectrumImage);
    model.GetPeriodicTableModel().SetElementSelected(26, true);
    Panel panel(model);
    model.CreateEelsElementSettings();
    const auto* firstEels = model.GetEelsElementSettingsModel();
    model.CreateEelsElementSettings();
    EXPECT_NE(model.GetEelsElementSettingsModel(), nullptr);
    EXPECT_EQ(panel.Next(), (Log{V("settings.EelsElementSettingsCreated"), V("settings.EelsElementSettingsCreated")}));
    EXPECT_TRUE(model.GetMultiImageModel().HasImageContext(MapId{"Fe", MapType::EelsElement}));
    // The presenter must lead to the EELS model that is current after the second call; keeping the
    // first one's presenter would leave the view tied to a part no longer in use.
    EXPECT_EQ(model.Presenter()->GetEelsElementSettingsPresenter(), model.GetEelsElementSettingsModel()->Presenter());
    (void)firstEels;
}

// A view request after an assignment, once the source is gone, reaches the assigned model.
TEST_F(SettingsFixture, AssignedModelsAnswerTheirPresenter)
{
    // Copy and move assignment run through the same steps; they differ in the last state check,
    // where the origin of the parts matters.
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        std::unique_ptr<ImageQuantificationSettingsModel> a, b;
        // Both sets are created, assigned and, for the source, destroyed on the worker, because
        // the view on this thread will send its requests there.
        worker.Call(std::function<void()>([&] {
            a = std::make_unique<ImageQuantificationSettingsModel>(worker, Type::SpectrumProfile);
            // The types differ, so finding SpectrumImage in the target later proves that the type
            // was assigned too.
            b = std::make_unique<ImageQuantificationSettingsModel>(worker, Type::SpectrumImage);
            b->GetPeriodicTableModel().SetSelectedElements({26});
            if (copy)
                *a = *b;
            else
                *a = std::move(*b);
            // The source is destroyed before any request is made. A presenter or part that still
            // referred to it would now point to a dead object instead of the target.
            b.reset();
        }));
        auto presenter = a->Presenter();
        Log log;
        SettingsView view(log);
        presenter->GetViewSource().AttachView(view);
        // Removes the state sent on attaching, so the comparison below sees the answer to Cancel
        // alone.
        Take(log);
        // The request is handed to the worker, and the empty call after it waits until the worker
        // has got past it. The log has the view call without signals, since no signal recorder is
        // connected here.
        presenter->GetModelSource().Invoke([](Model::IQuantificationSettings& m) { m.Cancel(); });
        worker.Call(std::function<void()>([] {}));
        EXPECT_EQ(Take(log), (Log{V("settings.SetQuantificationState 2")}));
        worker.Call(std::function<void()>([&] {
            EXPECT_EQ(a->GetQuantificationState(), State::Cancelled);
            EXPECT_EQ(a->Type(), Type::SpectrumImage);
            EXPECT_EQ(a->GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26}));
            // The parts point back to the assigned model.
            a->GetPeriodicTableModel().SetElementSelected(28, true);
            EXPECT_TRUE(a->GetMultiImageModel().HasImageContext(MapId{"Ni", MapType::EdsElement}));
            EXPECT_EQ(&a->GetKFactorDb(), &a->GetKFactorDb());
            // The set is still Cancelled from the view's request and would ignore InProgress until
            // it is reset.
            a->ResetQuantificationState();
            // A set built from settings keeps resetting on changes of the parts it took over.
            a->SetQuantificationState(State::InProgress);
            a->GetQuantificationOptionsModel().SetQuantificationMode(Mode{1});
            // The copy counts as built from settings, so the new mode takes it back to Idle. The
            // moved parts come from a set constructed from a type alone, which does not react, and
            // that carries over: the state stays InProgress.
            EXPECT_EQ(a->GetQuantificationState(), copy ? State::Idle : State::InProgress);
        }));
        presenter->GetViewSource().DetachView(view);
        // The model goes on the worker that created it, after the view has been detached and
        // before the next pass builds its own pair.
        worker.Call(std::function<void()>([&] { a.reset(); }));
    }
}

// Assigning a set to itself must neither rebuild its parts nor notify anyone: the log stays empty,
// and the type and the selection are as before.
TEST_F(SettingsFixture, SelfAssignmentChangesNothing)
{
    ImageQuantificationSettingsModel model(worker, Type::SpectrumProfile);
    model.GetPeriodicTableModel().SetSelectedElements({26});
    Panel panel(model);
    auto& same = model;
    model = same;
    EXPECT_EQ(panel.Next(), Log{});
    EXPECT_EQ(model.Type(), Type::SpectrumProfile);
    EXPECT_EQ(model.GetPeriodicTableModel().GetSelectedElements(), (std::set<int>{26}));
}

// ---- the experiment's creators

struct CreatorParts {
    // Stands in for the application logic an experiment needs. The one answer that varies is
    // whether trivane is available.
    struct Logic : Qyr::Oskel::Logic::ILogicModel {
        explicit Logic(bool available)
            : trivane(available)
        {
        }
        QuantificationSettingsModel& GetQuantificationSettingsModel() override
        {
            // Creating settings must not ask the logic for its current ones; if it did, this
            // exception would fail the test.
            throw std::logic_error("not used");
        }
        DataModel::Experiment* GetCurrentExperiment() const override { return nullptr; }
        bool IsTrivaneAvailable() const override { return trivane; }
        DataModel::OffscreenRenderingInfrastructure GetOffscreenRenderingInfrastructure() const override
        {
            return {};
        }
        bool trivane;
    };
    // Satisfies the experiment context without real operations: the network is ignored and no
    // factory is supplied, which is enough while no quantification runs.
    struct Factories : DataModel::IOperationFactories {
        void SetOperationNetwork(DataModel::OperationNetwork&) override {}
        std::unique_ptr<DataModel::IImageQuantificationOperationFactory> CreateImageQuantificationOperationFactory() override
        {
            return nullptr;
        }
    };
    explicit CreatorParts(bool available)
        : logic(available)
    {
    }
    Threading::BackgroundWorker worker{"CreatorTests"};
    Logic logic;
};

// The order of the bases matters. CreatorParts comes first, so the worker and the logic are
// constructed before the Experiment base that receives them, and are destroyed after it.
struct CreatorExperiment : CreatorParts, DataModel::Experiment {
    explicit CreatorExperiment(bool trivane)
        : CreatorParts(trivane)
        , Experiment(DataModel::ExperimentContext(std::make_unique<Factories>(), worker, logic, {}))
    {
    }
};

// Checks what each creator chooses: the settings type, the EDS or EELS part, and whether elements
// are identified automatically.
TEST(ExperimentQuantificationSettings, TheFourCreators)
{
    // Both answers of the logic are tried, so a fixed availability in the created settings would
    // fail in one of the passes.
    for (const bool available : {true, false}) {
        CreatorExperiment experiment(available);
        const auto image = experiment.CreateImageQuantificationSettings();
        EXPECT_EQ(image->Type(), Type::SpectrumImage);
        EXPECT_EQ(image->GetTrivaneSettingsModel().IsAvailable(), available);
        EXPECT_FALSE(image->GetPeriodicTableModel().AutoIDEnabled());
    }
    CreatorExperiment experiment(false);
    const auto profile = experiment.CreateSpectrumProfileQuantificationSettings();
    EXPECT_EQ(profile->Type(), Type::SpectrumProfile);
    const auto eds = experiment.CreateEdsSpectrumQuantificationSettings();
    EXPECT_EQ(eds->Type(), Type::IntegratedSpectrum);
    EXPECT_TRUE(eds->HasEdsElementSettingsModel());
    // Automatic identification is on for an EDS spectrum, in contrast to the image settings above,
    // where it is off.
    EXPECT_TRUE(eds->GetPeriodicTableModel().AutoIDEnabled());
    const auto eels = experiment.CreateEelsSpectrumQuantificationSettings();
    EXPECT_EQ(eels->Type(), Type::IntegratedSpectrum);
    // The EELS spectrum settings come without an EDS part, so callers must ask
    // HasEdsElementSettingsModel before they use the EDS getter, which would throw.
    EXPECT_FALSE(eels->HasEdsElementSettingsModel());
    ASSERT_NE(eels->GetEelsElementSettingsModel(), nullptr);
    // The options model holds a settings type of its own, which has to agree with that of the set.
    EXPECT_EQ(eels->GetQuantificationOptionsModel().GetSettingsType(), Type::IntegratedSpectrum);
}

} // namespace QuantificationSettingsModelTesting
