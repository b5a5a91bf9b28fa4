// The spectrum feature: its five constructors (which part each makes), the segments of the EDS
// part, the segment spectra, the reconnects after a closed display, the stored EELS record, the
// settings interface without summed settings, and what it leaves in the experiment.
#include "Features/SpectrumFeature.h"

#include "Acquisition/IAcquisition.h"
#include "Displays/SpectrumDisplay.h"
#include "Features/EdsSubfeature.h"
#include "HostSimulation/SimulatedSpectrumAcquisition.h"
#include "Layout/IDisplayLayout.h"
#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/SpectroscopyInputOperations.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Operations/SpectrumSumOperation.h"
#include "Operations/StreamSelectOperation.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/EdsDataSelection.h"
#include "TestExperiment.h"

#include "Pipeline/PipelineEnds.h"

#include "presenters/ElementSettings.h"
#include "SpectraFeaturesTestSupport.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumFeatureTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using Qyr::Oskel::Types::EdsSegmentType;
using Qyr::Platform::HostSimulation::SimulatedSpectrumAcquisition;
using SpectraFeaturesTestSupport::Segments;

using SpectraFeaturesTestSupport::ComApartment;

using SpectraFeaturesTestSupport::Of;

// An acquisition of STEM detectors only: no analytical source at all.
class NoSpectraAcquisition : public DataProcessing::IAcquisition
{
public:
    // The null source and the empty map below agree with each other. The two acquisitions derived
    // from this one override that pair together and inherit the other answers as they are.
    std::shared_ptr<Pipeline::ISource> GetSource(const Types::DetectorType&) override { return {}; }
    std::map<Types::DetectorType, std::shared_ptr<Pipeline::ISource>> GetSources() override { return {}; }
    KELVO::IDetector* GetDetector(const Types::DetectorType&) override { return nullptr; }
    void OnFrameLimitReached() override {}
    void CompensateDrift(const DataProcessing::DriftMeasureResult&) override {}
    // An acquisition that has not started, together with an empty connection below: the callback
    // passed in is dropped, so a feature built over it is not told of a start.
    bool HasStarted() const override { return false; }
    fastsignals::connection ConnectStarted(fastsignals::function<void()>) override { return {}; }
};

// The simulated spectrum acquisition with an EELS spectrometer whose spectra arrive through
// signals and slots, the source the EELS quantification takes.
class EelsSignalAcquisition : public NoSpectraAcquisition
{
public:
    // Keeps a reference, so the wrapped acquisition must outlive this one. The fixture declares it
    // first for that reason.
    explicit EelsSignalAcquisition(SimulatedSpectrumAcquisition& all) : m_all(all) {}
    std::shared_ptr<Pipeline::ISource> GetSource(const Types::DetectorType& detector) override
    {
        // Replaces one detector's source and passes other requests on. GetSources makes the same
        // replacement, so a feature sees the same source whichever way it asks.
        return detector == Types::DetectorType(Types::EelsTag{}) ? m_eels : m_all.GetSource(detector);
    }
    std::map<Types::DetectorType, std::shared_ptr<Pipeline::ISource>> GetSources() override
    {
        auto sources = m_all.GetSources();
        // Assigning through the index overwrites the simulated spectrometer's entry, or adds one
        // if there is none.
        sources[Types::DetectorType(Types::EelsTag{})] = m_eels;
        return sources;
    }

private:
    SimulatedSpectrumAcquisition& m_all;
    // Created once and kept, so repeated lookups return the same source. The tests connect to it
    // but send nothing through it: they check how a feature is wired, not what it computes from
    // EELS data.
    std::shared_ptr<Pipeline::ISource> m_eels = std::make_shared<Pipeline::SignalSlotSource>();
};

// The simulated spectrum acquisition without its EELS spectrometer.
class EdsOnlyAcquisition : public NoSpectraAcquisition
{
public:
    explicit EdsOnlyAcquisition(SimulatedSpectrumAcquisition& all) : m_all(all) {}
    std::shared_ptr<Pipeline::ISource> GetSource(const Types::DetectorType& detector) override
    {
        // Null here matches the entry erased in GetSources, so the spectrometer is missing by
        // either route.
        return detector == Types::DetectorType(Types::EelsTag{}) ? nullptr : m_all.GetSource(detector);
    }
    std::map<Types::DetectorType, std::shared_ptr<Pipeline::ISource>> GetSources() override
    {
        auto sources = m_all.GetSources();
        sources.erase(Types::DetectorType(Types::EelsTag{}));
        return sources;
    }

private:
    SimulatedSpectrumAcquisition& m_all;
};

// Builds spectrum features over an acquisition of the test's choice and counts the experiment's
// operations and displays, so that a test can compare before and after. The order of the members
// matters: the apartment comes first and is left last, the experiment precedes the models that use
// its worker, and the simulated acquisition precedes the two that wrap it. A feature held in a
// test's local variable is gone before any of them.
class SpectrumFeatureTest : public ::testing::Test
{
public:
    using Make = std::function<std::unique_ptr<SpectrumFeature>()>;

    std::unique_ptr<SpectrumFeature> Plain(DataProcessing::IAcquisition& acquisition)
    {
        // No element settings are given, so the feature has nothing to quantify with and shows the
        // raw data. Which part it makes depends on the sources of the acquisition.
        return std::make_unique<SpectrumFeature>(experiment, worker(), acquisition);
    }
    std::unique_ptr<SpectrumFeature> Quantified(DataProcessing::IAcquisition& acquisition)
    {
        return std::make_unique<SpectrumFeature>(experiment, worker(), acquisition, host.GetPeriodicTableModel().GetPeriodicTable(),
                                                 host.GetEdsElementSettingsModel().GetElementSettings(), options);
    }
    std::unique_ptr<SpectrumFeature> Segmented(DataProcessing::IAcquisition& acquisition, const Segments& segments)
    {
        // Differs from the call in Quantified by the trailing segment set, which selects the
        // constructor that takes single segments instead of the whole detector.
        return std::make_unique<SpectrumFeature>(experiment, worker(), acquisition, host.GetPeriodicTableModel().GetPeriodicTable(),
                                                 host.GetEdsElementSettingsModel().GetElementSettings(), options, segments);
    }
    std::unique_ptr<SpectrumFeature> Eels(DataProcessing::IAcquisition& acquisition)
    {
        // The tag carries no data. It selects the overload that makes a quantified EELS part,
        // where the same three arguments without it give the plain constructor.
        return std::make_unique<SpectrumFeature>(experiment, worker(), acquisition, SpectrumFeature::EelsAcquisitionTag{});
    }
    Threading::BackgroundWorker& worker() { return experiment.GetBackgroundWorker(); }
    std::size_t Operations() { return experiment.GetOperationNetwork().GetOperations().size(); }
    std::size_t Displays() { return experiment.GetDisplayLayout().GetDisplays().size(); }

    ComApartment apartment;
    Testing::TestExperiment experiment;
    QuantificationOptionsModel options{experiment.GetBackgroundWorker(), Types::QuantificationSettingsType::IntegratedSpectrum};
    // The periodic table and element settings the quantified constructors start from.
    SpectrumQuantificationSettingsModel host{experiment.GetBackgroundWorker()};
    // Segments 1 to 4 hold 0.4, 0.3, 0.2 and 0.1 of the counts, so the segments picked in the
    // tests below (1 and 3, or 2 and 4) all have counts of their own.
    SimulatedSpectrumAcquisition acquisition{{{14, 0.6}, {29, 0.4}}, {0.4, 0.3, 0.2, 0.1, 0.0, 0.0}};
    EdsOnlyAcquisition edsOnly{acquisition};
    EelsSignalAcquisition withEels{acquisition};
    NoSpectraAcquisition nothing;
};

// Runs the plain, quantified and EELS constructors one after another in the same experiment. The
// baselines are taken anew for each case, so a feature that left something behind fails in its own
// case. The constructors that take segments or a stored record have their own tests further down.
TEST_F(SpectrumFeatureTest, EachConstructorMakesItsPart)
{
    struct Case
    {
        const char* name;
        // Receives the fixture as an argument, so the lambdas in the table need no capture.
        std::function<std::unique_ptr<SpectrumFeature>(SpectrumFeatureTest&)> make;
        bool eds;
        bool eels;
        bool quantified;
        bool source;
    };
    const Case cases[] = {
        {"1 with EELS and EDS sources: only the EELS part", [](auto& t) { return t.Plain(t.withEels); }, false, true,
         false, true},
        {"1 with EDS sources: the whole detector", [](auto& t) { return t.Plain(t.edsOnly); }, true, false, false, true},
        {"1 without analytical detectors: an empty source", [](auto& t) { return t.Plain(t.nothing); }, true, false,
         false, false},
        {"2: the whole detector, quantified", [](auto& t) { return t.Quantified(t.edsOnly); }, true, false, true, true},
        {"2 without analytical detectors", [](auto& t) { return t.Quantified(t.nothing); }, true, false, true, false},
        {"4: the EELS spectrum, quantified", [](auto& t) { return t.Eels(t.withEels); }, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto operations = Operations();
        const auto displays = Displays();
        auto feature = c.make(*this);
        EXPECT_EQ(feature->HasEdsSubfeature(), c.eds);
        EXPECT_EQ(feature->HasEelsSubfeature(), c.eels);
        EXPECT_EQ(Displays(), displays + 1);
        if (c.eds) {
            // The whole detector goes under segment 0. The input exists even when the acquisition
            // has no source for it, which is what the cases without analytical detectors rely on.
            EDSInputOperation* input = feature->GetEdsInputOperation(EdsSegmentType{0});
            ASSERT_NE(input, nullptr);
            EXPECT_EQ(feature->GetEdsAvailableSegments(), Of({0}));
            EXPECT_EQ(feature->GetEdsSummedSegments(), Of({0}));
            EXPECT_EQ(feature->GetEdsSummedSpectrumDisplay().GetLabel(), L"EDS Spectrum");
            EXPECT_NE(feature->GetEdsSpectrumColorManager(), nullptr);
            // One operation reads the input, and a quantified part adds a second one for the
            // quantification.
            EXPECT_EQ(Operations(), operations + (c.quantified ? 2u : 1u));
            if (!c.quantified) { // the raw stream is shown
                EXPECT_EQ(feature->GetEdsSummedSpectrumDisplay().GetInputOperationCount(), 1u);
            }
            if (c.quantified) {
                auto& quantification = feature->GetEdsSummedSpectrumQuantificationOperation();
                // Compares addresses: the display has to show the output of this very
                // quantification, not another one with equal content.
                EXPECT_EQ(feature->GetEdsSummedSpectrumDisplay().GetChannel(0), &quantification.Output(0));
                EXPECT_NE(quantification.GetSpectrum(), nullptr);
            }
        } else {
            // Colours belong to the EDS part, so a feature with EELS alone has no colour manager
            // to give.
            EXPECT_EQ(feature->GetEdsSpectrumColorManager(), nullptr);
            EXPECT_EQ(feature->GetEelsSpectrumDisplay().GetLabel(), L"EELS Spectrum");
            EXPECT_EQ(feature->GetEelsQuantificationOperation() != nullptr, c.quantified);
            if (!c.quantified) { // the raw spectrum is shown
                EXPECT_EQ(feature->GetEelsSpectrumDisplay().GetInputOperationCount(), 1u);
            }
            EXPECT_EQ(Operations(), operations + (c.quantified ? 2u : 1u));
        }
        // Destroyed before counting: the feature's destructor is what has to take its operations
        // and its display out of the experiment.
        feature.reset();
        EXPECT_EQ(Operations(), operations);
        EXPECT_EQ(Displays(), displays);
    }
}

TEST_F(SpectrumFeatureTest, WithoutSummedSettingsTheInterfaceRefusesAndTheSpectraCommandsDoNothing)
{
    SpectrumQuantificationSettingsModel source(worker());
    const Types::ExportQuantificationSettings exportSettings{};
    // The casts give both pointers the common base type, without which the braced list would have
    // no single element type.
    for (auto* acquisitionOf : {static_cast<DataProcessing::IAcquisition*>(&edsOnly),
                                static_cast<DataProcessing::IAcquisition*>(&withEels)}) {
        // Constructor 1 over EDS (no settings) and constructor 4 (EELS only).
        auto feature = acquisitionOf == &edsOnly ? Plain(*acquisitionOf) : Eels(*acquisitionOf);
        IQuantificationSettingsFeature& settings = *feature;
        // With no summed settings there is no model to return a reference to, so the call throws.
        // The other members of the interface act on the same model and refuse in the same way.
        EXPECT_THROW(settings.GetQuantificationSettingsModel(), std::logic_error);
        EXPECT_THROW(settings.SetElementSettings(source), std::logic_error);
        EXPECT_THROW(settings.SetQuantificationSettings(source), std::logic_error);
        EXPECT_THROW(settings.SaveSettings(L"settings.xml"), std::logic_error);
        EXPECT_THROW(settings.LoadSettings(L"settings.xml", Types::QuantificationSettingsSaveLoadType{}),
                     std::logic_error);
        EXPECT_THROW(settings.HandleModifiedOnLoad(), std::logic_error);
        // Counted after construction, so the feature's own display is part of the baseline and
        // only a display added by the commands would show.
        const auto displays = Displays();
        feature->ShowSegmentSpectra(true);
        feature->ShowSegmentSpectra(false);
        feature->ExportSpectraCompositionAndLines(exportSettings);
        EXPECT_EQ(Displays(), displays);
    }
}

TEST_F(SpectrumFeatureTest, SegmentsFeedTheirSumInputsAndASelectionSumsOnlyThem)
{
    auto feature = Segmented(acquisition, Of({1, 3}));
    EdsSubfeature& eds = *feature->GetEdsSubfeature();
    SpectrumSumOperation* sum = eds.GetSum();
    ASSERT_NE(sum, nullptr);
    // Segment n feeds input n - 1: segments 1 and 3 occupy inputs 0 and 2, and the other inputs
    // stay unconnected.
    for (int input = 0; input < SpectrumSumOperation::InputCount; ++input)
        EXPECT_EQ(sum->IsConnected(input), input == 0 || input == 2) << input;
    EXPECT_EQ(feature->GetEdsAvailableSegments(), Of({1, 3}));
    EXPECT_EQ(feature->GetEdsSummedSegments(), Of({1, 3}));
    EXPECT_TRUE(sum->IsInputSummed(0));
    EXPECT_TRUE(sum->IsInputSummed(2));
    // The acquisition does offer the whole detector, but a feature built from segments makes no
    // input for it, as its counts are already in the segments.
    EXPECT_THROW(feature->GetEdsInputOperation(EdsSegmentType{0}), std::out_of_range);
    for (int segment : {1, 3}) {
        EXPECT_EQ(feature->GetEdsInputOperation(EdsSegmentType{segment})->GetSegmentType(), EdsSegmentType{segment});
        EXPECT_NE(feature->GetEdsSpectrumForSegment(EdsSegmentType{segment}), nullptr);
    }

    // Every acquired input off, then the selected ones on.
    eds.GetDataSelection()->SelectSegments(Of({3}));
    // Input 0 is segment 1, which was acquired but is not in the selection. Input 2 is segment 3:
    // switched off with the others, then on again.
    EXPECT_FALSE(sum->IsInputSummed(0));
    EXPECT_TRUE(sum->IsInputSummed(2));
    EXPECT_EQ(feature->GetEdsSummedSegments(), Of({3}));
}

TEST_F(SpectrumFeatureTest, SegmentSpectraShowOnceAndStartFromAFreshCopyOfTheSummedSettings)
{
    auto feature = Segmented(acquisition, Of({2, 4}));
    // Both baselines include the summed part, so the differences below belong to the segment
    // spectra alone.
    const auto operations = Operations();
    const auto displays = Displays();
    for (int round = 0; round < 2; ++round) {
        // The summed settings change between the rounds: each showing copies them anew.
        const int element = round == 0 ? 26 : 29;
        // Element 29 is selected after the first showing has made its copy. Finding it in the
        // segmented settings in the second round therefore proves that a new copy was made, and
        // the old one was not reused.
        feature->GetEdsSummedQuantificationSettings().GetPeriodicTableModel().SetElementSelected(element, true);
        feature->ShowSegmentSpectra(true);
        SpectrumDisplay* display = feature->GetEdsSegmentedSpectrumDisplay();
        ASSERT_NE(display, nullptr);
        // Showing what is already shown has to keep the same display and add nothing. The counts
        // below are taken after this second call.
        feature->ShowSegmentSpectra(true);
        EXPECT_EQ(feature->GetEdsSegmentedSpectrumDisplay(), display);
        EXPECT_EQ(Displays(), displays + 1);
        // The one new operation is the segment quantification. It reads the segment inputs that
        // already exist.
        EXPECT_EQ(Operations(), operations + 1);
        EXPECT_EQ(display->GetLabel(), L"Segment Spectra");
        // Quantification inputs by position among the segments (0, 1), not by segment (2, 4).
        auto* quantification = feature->GetEdsSegmentedSpectrumQuantificationOperation();
        ASSERT_EQ(display->GetChannels().size(), 2u);
        EXPECT_EQ(display->GetChannel(0), &quantification->Output(0));
        EXPECT_EQ(display->GetChannel(1), &quantification->Output(1));
        EXPECT_TRUE(feature->GetEdsSegmentedQuantificationSettings().GetPeriodicTableModel().IsElementSelected(element));

        feature->ShowSegmentSpectra(false);
        // Hiding twice is harmless too: the second call finds nothing to remove.
        feature->ShowSegmentSpectra(false);
        EXPECT_EQ(feature->GetEdsSegmentedSpectrumDisplay(), nullptr);
        EXPECT_EQ(Displays(), displays);
        EXPECT_EQ(Operations(), operations);
        // The segmented settings stay until the next showing.
        EXPECT_NO_THROW(feature->GetEdsSegmentedQuantificationSettings());
    }
}

TEST_F(SpectrumFeatureTest, AClosedPlainDisplayComesBackWithTheNextAcquisition)
{
    auto eds = Plain(edsOnly);
    // Plays the part of a user closing the display. Afterwards the getter that returns a pointer
    // gives null, so it is the one used from here until the reconnect.
    eds->GetEdsSummedSpectrumDisplay().NotifyClosing();
    EXPECT_EQ(eds->GetEdsSpectrumDisplay(), nullptr);
    EXPECT_FALSE(eds->IsVisible());
    // The feature has no EELS part, and reconnecting does not create one: it throws instead of
    // quietly ignoring the acquisition.
    EXPECT_THROW(eds->ConnectEelsAcquisition(acquisition), std::runtime_error);
    // Connecting brings back a closed display as well as the data: a new one with the old label,
    // already showing the input again.
    eds->ConnectEdsAcquisition(edsOnly);
    ASSERT_NE(eds->GetEdsSpectrumDisplay(), nullptr);
    EXPECT_TRUE(eds->GetEdsSpectrumDisplay()->IsClosable());
    EXPECT_EQ(eds->GetEdsSpectrumDisplay()->GetLabel(), L"EDS Spectrum");
    EXPECT_EQ(eds->GetEdsSpectrumDisplay()->GetInputOperationCount(), 1u);

    auto eels = Plain(withEels);
    // The EDS feature above is still alive, so its display is in this count along with the EELS
    // one.
    const auto displays = Displays();
    eels->GetEelsSpectrumDisplay().NotifyClosing();
    EXPECT_EQ(Displays(), displays - 1);
    EXPECT_FALSE(eels->IsVisible());
    // Written as try and catch because the text of the error is checked too. The failure after the
    // call reports the case where nothing is thrown.
    try {
        eels->ConnectEdsAcquisition(acquisition);
        ADD_FAILURE() << "connected";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Eds sub feature does not exists");
    }
    eels->ConnectEelsAcquisition(withEels);
    EXPECT_EQ(Displays(), displays);
    EXPECT_EQ(eels->GetEelsSpectrumDisplay().GetLabel(), L"EELS Spectrum");
    EXPECT_EQ(eels->GetEelsSpectrumDisplay().GetInputOperationCount(), 1u);
}

TEST_F(SpectrumFeatureTest, TheEelsContextDescribesAFixedDisplayAndRestoresAQuantifiedSpectrum)
{
    auto live = Eels(withEels);
    auto context = live->CreateEelsContext();
    // The context points at the live feature's spectrum instead of copying it, so the live feature
    // stays alive for as long as the restored one uses the spectrum.
    EXPECT_EQ(context->spectrum, &live->GetEelsInputOperation()->GetSpectrum());
    // The settings are left null for whoever stores the context. They have to be filled in before
    // a feature is restored from it, as is done below.
    EXPECT_EQ(context->settings, nullptr);
    EXPECT_EQ(context->display.id, "id");
    EXPECT_EQ(context->display.label, L"EELS Spectrum");
    EXPECT_EQ(context->display.priority, 0);
    EXPECT_FALSE(context->display.closable);
    EXPECT_EQ(context->display.quantificationSettings, nullptr);
    EXPECT_TRUE(context->display.positionMarkers.empty());

    // Completed by the host, it restores the EELS part, quantified.
    const auto operations = Operations();
    const auto displays = Displays();
    context->settings = experiment.CreateEelsSpectrumQuantificationSettings();
    auto record = std::make_unique<SpectrumFeatureContext>();
    record->eels = std::move(context);
    auto restored = std::make_unique<SpectrumFeature>(experiment, worker(), std::move(record));
    EXPECT_FALSE(restored->HasEdsSubfeature());
    ASSERT_TRUE(restored->HasEelsSubfeature());
    EXPECT_NE(restored->GetEelsQuantificationOperation(), nullptr);
    // Follows from the context, which described the display as not closable.
    EXPECT_FALSE(restored->GetEelsSpectrumDisplay().IsClosable());
    EXPECT_EQ(Operations(), operations + 2);
    EXPECT_EQ(Displays(), displays + 1);
    restored.reset();
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

TEST_F(SpectrumFeatureTest, AStoredEdsPartWithIndependentChannelsIsSegmentedAndAFailedOneLeavesNothing)
{
    const auto operations = Operations();
    const auto displays = Displays();
    auto record = std::make_unique<SpectrumFeatureContext>();
    record->eds = std::make_unique<SpectrumFeatureContext::EdsContext>();
    for (int segment : {0, 1, 2})
        record->eds->spectra[EdsSegmentType{segment}] = experiment.CreateSpectrum();
    record->eds->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(worker());
    // Independent channels make the restored part work from single segments. The stored spectrum
    // of segment 0 is then not offered, which leaves 1 and 2 available.
    record->eds->independentChannels = true;
    record->eds->selectedSegments = Of({2});
    auto feature = std::make_unique<SpectrumFeature>(experiment, worker(), std::move(record));
    EXPECT_EQ(feature->GetEdsAvailableSegments(), Of({1, 2}));
    EXPECT_EQ(feature->GetEdsSummedSegments(), Of({2}));
    // The cast brings both sides to the same base type so that the addresses can be compared: the
    // interface returns the summed settings themselves, not a copy.
    EXPECT_EQ(&feature->GetQuantificationSettingsModel(),
              static_cast<QuantificationSettingsModel*>(&feature->GetEdsSummedQuantificationSettings()));
    EXPECT_EQ(feature->GetSettingsTitle(), L"EDS Spectrum");
    feature.reset();
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);

    // A segment beyond 6, after the summed quantification and display exist.
    auto bad = std::make_unique<SpectrumFeatureContext>();
    bad->eds = std::make_unique<SpectrumFeatureContext::EdsContext>();
    for (int segment : {0, 1, 7})
        bad->eds->spectra[EdsSegmentType{segment}] = experiment.CreateSpectrum();
    bad->eds->summedSettings = std::make_unique<SpectrumQuantificationSettingsModel>(worker());
    bad->eds->independentChannels = true;
    // When a constructor throws, the object's own destructor does not run. Only its finished
    // members and bases are destroyed, so it is they that must remove what was already added, and
    // the counts below check that they do.
    EXPECT_THROW(std::make_unique<SpectrumFeature>(experiment, worker(), std::move(bad)), std::out_of_range);
    EXPECT_EQ(Operations(), operations);
    EXPECT_EQ(Displays(), displays);
}

} // namespace SpectrumFeatureTests
