// The EDS image quantification operation over a recording node: element outputs and stores,
// the settings changes that become node runs (throttled per group), the loaded maps of a
// reopened experiment, progress and state, and the counts-per-pixel advice.
#include "ExperimentLogCapture.h"
#include "TestExperiment.h"

#include "Features/ColorMixProfileFeature.h"
#include "Features/FeatureNetwork.h"
#include "Features/IntegratedSpectraFeature.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Strings/StringConversion.h"
#include "Threading/BackgroundWorker.h"

#include "CheckedCoCreateInstance.h"
#include "ExperimentLogger.h"
#include "Spectra/SpectrumCube.h"
#include "chromaline/Chromaline.h"
#include "filters/ImageData.h"
#include "QyrClock/Clock.h"

#include <boost/log/sources/record_ostream.hpp>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace ImageQuantificationOperationTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
using DataProcessing::EdxQuantUnits;
using Mode = Types::QuantificationMode;
using Step = Types::ProcessingStep;
using State = Types::QuantificationState;
namespace Imaging = Qyr::Imaging;
namespace Clock = Qyr::Clock;

// A source that carries the id it was requested under. Tests compare the pointers, so identity
// decides which node output feeds an element.
struct NamedSource : Pipeline::ISource {
    explicit NamedSource(std::size_t i) : id(i) {}
    std::size_t id;
};
// Accepts any connection and forgets it, which lets the operation wire up the node without a real
// pipeline behind it.
struct NullSink : Pipeline::ISink {
    void Connect(Pipeline::ISource&) override {}
    void Disconnect() override {}
};

// Writes every node call as "node <name>" to the application log, so that the calls interleave
// with the operation's own records; answers the element-map output ids it is given.
class RecordingNode : public DataProcessing::IEdsImageQuantificationNode,
                      public DataProcessing::IInternalNode,
                      public DataProcessing::Node
{
public:
    RecordingNode() : Node(true, true) {}
    ~RecordingNode() override = default;

    // Handed back unchanged by GetElementMapOutputs. The operation pairs these ids by position
    // with its elements in ascending atomic number, so a list shorter than the selection leaves
    // the heaviest elements without a source.
    std::vector<std::size_t> elementIds;
    EdxQuantUnits units{0};
    // Number of CancelQuantification calls. Tests check the exact count, for example 1 when
    // pre-filtering interrupts a run and 0 when no run was going on.
    int stops = 0;
    // Tests fire this and the three signals below by hand to play the part of a working node.
    // Handlers run inside the call, on the test thread.
    fastsignals::signal<void(double)> progress;
    fastsignals::signal<void(double)> countsPerPixel;
    fastsignals::signal<void()> outputsChanged;
    fastsignals::signal<void(const Qyr::MetadataLib::Metadata&)> metadata;

    std::shared_ptr<Pipeline::ISink> GetSink(std::size_t id) override
    {
        // operator[] inserts an empty pointer for an unknown id, which is then filled. Later
        // requests for the same id return the same sink.
        auto& sink = m_sinks[id];
        if (!sink)
            sink = std::make_shared<NullSink>();
        return sink;
    }
    std::shared_ptr<Pipeline::ISource> GetSource(std::size_t id) override
    {
        // The source must be created once per id and kept. A fresh object on each call would make
        // comparisons such as SourceOf(8) == node->GetSource(5) fail although the wiring is right.
        auto& source = m_sources[id];
        if (!source)
            source = std::make_shared<NamedSource>(id);
        return source;
    }
    void Wait() override { Record("Wait"); }

    void SetEnergyCalibration(double, double) override { Record("SetEnergyCalibration"); }
    void SetQuantUnits(EdxQuantUnits u) override
    {
        // Kept as well as recorded, so that a test can check the final units through the field and
        // their place in the call order through the log.
        units = u;
        Record("SetQuantUnits " + std::to_string(static_cast<int>(u)));
    }
    EdxQuantUnits GetQuantUnits() const override { return units; }
    void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>&) override { Record("SetOutputFamilies"); }
    void SetEnergyLines(const std::vector<Imaging::Brix::LineIdentifier>&) override { Record("SetEnergyLines"); }
    void SetPeakIds(const std::vector<Imaging::Brix::LineIdentifier>&) override { Record("SetPeakIds"); }
    void SetIonizationCrossSectionMethod(std::int32_t) override { Record("SetIonizationCrossSectionMethod"); }
    void SetAbsorptionCorrection(const DataProcessing::AbsorptionCorrectionSettings&) override
    {
        Record("SetAbsorptionCorrection");
    }
    void SetBackground(std::int32_t, bool, const std::vector<Imaging::Brix::EnergyWindow>&, std::int32_t) override
    {
        Record("SetBackground");
    }
    void InvalidateQuantification() override { Record("InvalidateQuantification"); }
    bool FullQuantificationPending() const override { return false; }
    void ApplySettings() override { Record("ApplySettings"); }
    void RecreateOutputs() override { Record("RecreateOutputs"); }
    std::vector<std::size_t> GetElementMapOutputs() override
    {
        // Reading the ids is logged too, because tests expect it directly after RecreateOutputs:
        // the operation has to ask again once the outputs were rebuilt.
        Record("GetElementMapOutputs");
        return elementIds;
    }
    std::vector<std::size_t> GetIntegrationOutputs() override { return {}; }
    void ConnectTotalSpectrumMonitor() override { Record("ConnectTotalSpectrumMonitor"); }
    void PublishSummationAreas() override {}
    void SetSummationArea(const Types::Shape&, std::int32_t) override {}
    void SetSummationAreas(const std::vector<std::shared_ptr<Types::Shape>>&) override {}
    // A real quantification filter, which the spectrum cube lends its data to.
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> GetFilter() override
    {
        // Created on first request, so tests that do not ask for the filter create no COM object.
        // The calling thread needs COM to be initialised, which the fixture's first member takes
        // care of.
        if (!m_filter)
            m_filter = Qyr::CheckedCoCreateInstance<Conduvia::IEdxQuantificationFilter>(Conduvia::CLSID_EdxQuantificationFilter);
        return m_filter;
    }
    ATL::CComPtr<IUnknown> GetFilterResult() override { return {}; }
    void UpdateMetadata(::MetadataLib::IMetadata*) override { Record("UpdateMetadata"); }
    void SetSpectrumDataStorage(Filters::ISpectrumImageData*) override { Record("SetSpectrumDataStorage"); }
    void SetElementStores(const ElementStores&) override { Record("SetElementStores"); }
    void SetScanArea(const Imaging::rectangle<double>&, const Imaging::size_2d<std::uint32_t>&) override {}
    fastsignals::connection ConnectSummationAreasUpdated(std::function<void()> callback) override
    {
        return outputsChanged.connect(std::move(callback));
    }
    fastsignals::connection ConnectCountsPerPixelChanged(std::function<void(double)> callback) override
    {
        return countsPerPixel.connect(std::move(callback));
    }
    void EnableImageFilter(bool used) override { Record(std::string("EnableImageFilter ") + (used ? "1" : "0")); }
    void SetImageFilterParameter(std::int32_t type, double value) override
    {
        // The cast drops the fraction, so 5.0 is logged as "5" and 2.9 would be logged as "2".
        Record("SetImageFilterParameter " + std::to_string(type) + " " + std::to_string(static_cast<int>(value)));
    }
    void SetWienerFilter(double, double) override { Record("SetWienerFilter"); }
    void SetImageFilter(const Types::QuantificationOptions::ImageFilter&) override { Record("SetImageFilter"); }
    void SetFit(const Imaging::Fit&) override { Record("SetFit"); }
    void CancelQuantification() override
    {
        ++stops;
        Record("CancelQuantification");
    }
    void Flush(bool) override { Record("Flush"); }
    fastsignals::connection ConnectMetadataChanged(std::function<void(const Qyr::MetadataLib::Metadata&)> callback) override
    {
        return metadata.connect(std::move(callback));
    }
    fastsignals::connection ConnectProgressChanged(std::function<void(double)> callback) override
    {
        return progress.connect(std::move(callback));
    }

private:
    // Uses the same logger as the operation at trace level. One captured list then holds both
    // kinds of record in their true order, and the "node " prefix tells them apart.
    static void Record(const std::string& call) { BOOST_LOG_SEV(ExperimentLogger(), Logger::trace) << "node " << call; }

    std::map<std::size_t, std::shared_ptr<Pipeline::ISink>> m_sinks;
    std::map<std::size_t, std::shared_ptr<Pipeline::ISource>> m_sources;
    ATL::CComPtr<Conduvia::IEdxQuantificationFilter> m_filter;
};

// A source operation with the pass-through output of a spectrum image.
class SourceOperation : public Operation
{
public:
    // The output is built with a reference to its owning operation, whose base part is already
    // constructed at this point.
    explicit SourceOperation(Experiment& experiment) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    SpectrumImageOutput output;
};

// Ties COM initialisation to a scope. Declared as a member, it covers the lifetime of everything
// declared after it.
struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

// Start of the record the operation writes for each node run. The name of the change follows, then
// " (throttled)" if the run went through the worker, as in "... = ElementSelection (throttled)".
const std::string change = "ImageQuantificationOperation::QuantNodeChange = ";

// Holds the parts an operation needs, in dependency order: members are destroyed in reverse, so
// the operation goes before the log capture, the settings, the worker, the experiment and finally
// COM. Tests select elements, build the operation with Make or MakeOverLoadedMaps, and then read
// the log between a Mark and a Since.
class ImageQuantificationTest : public ::testing::Test
{
protected:
    // Must stay the first member: COM is then ready before any other member is built and is closed
    // after the last one has released its interfaces.
    ComApartment com;
    Testing::TestExperiment experiment;
    // Declared before the settings model, which is constructed with a reference to it and must not
    // outlive it.
    Threading::BackgroundWorker worker{"ImageQuantificationTests"};
    std::unique_ptr<ImageQuantificationSettingsModel> settings =
        std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
    Testing::LogCapture capture;
    // Not owned. It points into the node that was moved into the operation, so it is valid only
    // until the operation is reset or replaced.
    RecordingNode* node = nullptr;
    std::unique_ptr<ImageQuantificationOperation> operation;

    ~ImageQuantificationTest() override
    {
        // Queued runs may still use the operation, so the queue is drained before the operation is
        // destroyed.
        worker.Wait();
        operation.reset();
    }

    // Adds to the current selection and clears nothing. Called before Make it sets the starting
    // elements; called afterwards it acts as a user's change and leads to a node run.
    void Select(std::initializer_list<int> elements)
    {
        for (int z : elements)
            settings->GetPeriodicTableModel().SetElementSelected(z, true);
    }
    std::unique_ptr<RecordingNode> NewNode(std::vector<std::size_t> ids = {})
    {
        auto made = std::make_unique<RecordingNode>();
        made->elementIds = std::move(ids);
        // The raw pointer is taken while the node is still held here, because the caller moves the
        // returned unique_ptr into the operation.
        node = made.get();
        return made;
    }
    void Make(std::vector<std::size_t> ids = {})
    {
        operation = std::make_unique<ImageQuantificationOperation>(experiment, worker, *settings, NewNode(std::move(ids)));
    }
    // Uses the constructor that also takes saved images by element, which puts the operation in
    // the state of a reopened experiment.
    void MakeOverLoadedMaps(ImageQuantificationOperation::Images& maps, std::vector<std::size_t> ids = {})
    {
        operation =
            std::make_unique<ImageQuantificationOperation>(experiment, worker, *settings, maps, NewNode(std::move(ids)));
    }
    QuantificationOptionsModel& Options() { return settings->GetQuantificationOptionsModel(); }
    std::shared_ptr<Pipeline::ISource> SourceOf(int element)
    {
        // Crosses from the image interface to the pipeline interface. Casting a reference throws
        // std::bad_cast if the output does not implement it, while a null result means that the
        // output has no source yet.
        return dynamic_cast<IPipelineOutput&>(operation->ElementalMapOutput(element)).GetSource();
    }
    // Position in the captured log. Pass it to Since to get what was logged after this point: with
    // a mark of 5 and 8 messages, Since returns the last 3.
    std::size_t Mark() const { return capture.Messages().size(); }
    std::vector<std::string> Since(std::size_t mark) const
    {
        // The messages are copied once so that both iterators belong to the same vector. The mark
        // is clamped to the size, which gives an empty result instead of an iterator past the end.
        auto all = capture.Messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end()};
    }
    static int Count(const std::vector<std::string>& lines, const std::string& text)
    {
        // Compares whole lines, not substrings. A record without " (throttled)" therefore does not
        // match the throttled one.
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    static bool Contains(const std::vector<std::string>& lines, const std::string& text) { return Count(lines, text) > 0; }
};

// ---- element outputs and stores -----------------------------------------------------------------

TEST_F(ImageQuantificationTest, ElementOutputsAreNumberedByAtomicNumberAndFedByRank)
{
    // Selected out of order on purpose: the operation has to report the elements sorted by atomic
    // number.
    Select({26, 8, 14});
    // Two ids for three elements. By rank, 8 gets id 5, 14 gets id 7, and 26 is left without a
    // source.
    Make({5, 7});
    EXPECT_EQ(operation->GetElements(), (std::vector<int>{8, 14, 26}));
    for (int z : {8, 14, 26})
        EXPECT_EQ(dynamic_cast<Output&>(operation->ElementalMapOutput(z)).GetOutputId(), z);

    operation->Reconnect();
    EXPECT_EQ(SourceOf(8), node->GetSource(5));
    EXPECT_EQ(SourceOf(14), node->GetSource(7));
    EXPECT_EQ(SourceOf(26), nullptr);
    // The count in the record includes the unfed output of element 26.
    EXPECT_TRUE(Contains(capture.Messages(), "ImageQuantificationOperation::Reconnect 3 maps."));
}

TEST_F(ImageQuantificationTest, SelectionKeepsOneOutputAndTheRunComesAfterIt)
{
    Select({8});
    Make();
    // The address is kept because whatever is connected to an output holds on to that object.
    // Selecting the element again must not replace it.
    IImageOutput* first = &operation->ElementalMapOutput(8);
    Select({8});
    EXPECT_EQ(&operation->ElementalMapOutput(8), first);

    // The output of a new selection exists at once; its node run waits for the worker.
    std::promise<void> gate;
    // Blocks the worker until the gate opens, so anything posted after this stays queued. share()
    // gives a copyable future, which keeps the lambda copyable too.
    worker.Post([f = gate.get_future().share()] { f.wait(); });
    const auto mark = Mark();
    Select({14});
    EXPECT_EQ(operation->GetElements(), (std::vector<int>{8, 14}));
    EXPECT_FALSE(Contains(Since(mark), change + "ElementSelection (throttled)"));
    // Opens the gate. The throttled run can now execute, and Wait returns once it has been logged.
    gate.set_value();
    worker.Wait();
    EXPECT_TRUE(Contains(Since(mark), change + "ElementSelection (throttled)"));
}

TEST_F(ImageQuantificationTest, DeselectingTheLastElementFinishesTheQuantifyingStepFirst)
{
    Select({8});
    Make();
    ProgressMap seen;
    // Listens on the output that is about to disappear. The final progress must be sent before the
    // output is removed, or a listener would stay at an unfinished step.
    auto probe = dynamic_cast<Output&>(operation->ElementalMapOutput(8)).ConnectProgressChanged(
        [&](const ProgressMap& progress) { seen = progress; });
    settings->GetPeriodicTableModel().SetElementSelected(8, false);
    EXPECT_TRUE(operation->GetElements().empty());
    // Checked with ASSERT because at() below would throw if the step were absent.
    ASSERT_EQ(seen.count(Step{3}), 1u);
    EXPECT_EQ(seen.at(Step{3}), 1.0);
    // Drains work the selection change may have queued while the locals captured above still
    // exist.
    worker.Wait();
}

TEST_F(ImageQuantificationTest, AddElementTwiceKeepsTheSecondTargetAndRemoveElementDropsTheStore)
{
    Select({8});
    Make({1});
    Image a(experiment);
    Image b(experiment);
    IImageOutput& output = operation->ElementalMapOutput(8);
    // The same element and output are registered with two targets in turn. The later target
    // replaces the earlier one and no error is raised.
    operation->AddElement(8, &a, &output);
    operation->AddElement(8, &b, &output);
    EXPECT_TRUE(operation->HasStore(8));
    EXPECT_EQ(operation->GetElementImage(8), &b);
    // Removes the store and its target image. The element is still selected, so its output stays.
    operation->RemoveElement(8);
    EXPECT_FALSE(operation->HasStore(8));
    EXPECT_EQ(operation->GetElementImage(8), nullptr);
    EXPECT_EQ(operation->GetElements(), (std::vector<int>{8})); // the output goes with the selection
}

TEST_F(ImageQuantificationTest, ReconnectStoresTheTargetsOfTheFedOutputsOnly)
{
    Select({8, 14});
    // One id for two elements: 8 is fed from output 3 and 14 gets nothing. After Reconnect, 14 has
    // no store although a target image was added for it.
    Make({3});
    Image a(experiment);
    Image b(experiment);
    operation->AddElement(8, &a, &operation->ElementalMapOutput(8));
    operation->AddElement(14, &b, &operation->ElementalMapOutput(14));
    operation->Reconnect();
    EXPECT_TRUE(operation->HasStore(8));
    EXPECT_FALSE(operation->HasStore(14));
}

TEST_F(ImageQuantificationTest, ConnectingTwiceIsRefusedAndDisconnectAllowsANewConnection)
{
    Make();
    SourceOperation source(experiment);
    operation->Disconnect(); // unconnected: nothing
    operation->Connect(source.output);
    // Written out instead of using EXPECT_THROW because the message text is checked as well as the
    // exception type.
    try {
        operation->Connect(source.output);
        FAIL() << "connected twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Connecting to an already connected input is not allowed.");
    }
    // Clears the connection, after which the same source is accepted again.
    operation->Disconnect();
    EXPECT_NO_THROW(operation->Connect(source.output));
    operation->Disconnect();
}

TEST_F(ImageQuantificationTest, TheElementMapContainerReachesTheNodeAsItsStorages)
{
    Select({8});
    Make({0});
    auto mark = Mark();
    operation->SetElementMapImageContainer({});
    EXPECT_TRUE(Since(mark).empty()); // an empty container leaves the node alone

    Image bare(experiment);
    // This image was made without image data, so looking up its storage for the mode throws
    // std::out_of_range.
    EXPECT_THROW(operation->SetElementMapImageContainer({{Mode{2}, {{8, &bare}}}}), std::out_of_range);

    Filters::MemoryImageData storage;
    // The image receives its storage as a list with one entry, which is enough for the single mode
    // passed below.
    Image stored(experiment, std::vector<Filters::IImageData*>{&storage});
    mark = Mark();
    operation->SetElementMapImageContainer({{Mode{2}, {{8, &stored}}}});
    std::vector<std::string> calls;
    for (const auto& line : Since(mark))
        if (line.rfind("node ", 0) == 0)
            calls.push_back(line);
    // The order matters: the stores must be known before the outputs are rebuilt, and the ids are
    // read only after the rebuild.
    EXPECT_EQ(calls, (std::vector<std::string>{"node SetElementStores", "node RecreateOutputs", "node GetElementMapOutputs"}));
}

TEST_F(ImageQuantificationTest, FlushWaitsForTheNodeOrFlushesItsFilters)
{
    Make();
    auto mark = Mark();
    operation->Flush(true);
    // The whole slice is compared, so waiting must log nothing else and in particular must not
    // flush the filters.
    EXPECT_EQ(Since(mark), (std::vector<std::string>{"node Wait"}));
    mark = Mark();
    operation->Flush(false);
    EXPECT_EQ(Since(mark), (std::vector<std::string>{"node Flush"}));
}

// ---- settings changes and runs ------------------------------------------------------------------

TEST_F(ImageQuantificationTest, EachSettingsSignalBecomesItsNodeChange)
{
    Select({26});
    // All four modes are made available so that the mode case below has one to change to.
    Options().SetAvailableQuantificationModes({Mode{0}, Mode{1}, Mode{2}, Mode{3}});
    Make({0});
    operation->DisableDebugLogging();
    auto& eds = settings->GetEdsElementSettingsModel();
    auto& table = settings->GetPeriodicTableModel();
    // One settings change and what it should cause: recreate says whether the outputs are rebuilt
    // right after the settings are applied, throttled whether the run goes through the worker.
    struct Case {
        // Used both as the failure label and as the last part of the expected log record.
        const char* name;
        std::function<void()> act;
        bool recreate;
        bool throttled;
    };
    // The cases share one operation and one settings model, so each starts from what the previous
    // ones left behind. A new case should therefore make a change that is real whatever came
    // before.
    const Case cases[] = {
        {"ElementSelection", [&] { table.SetElementSelected(14, true); }, true, true},
        {"QuantificationFamily", [&] { eds.SetQuantificationFamily(26, Imaging::Brix::L); }, false, false},
        {"UseForQuantification", [&] { eds.SetUseForQuantification(26, false); }, false, false},
        {"SelectedLines", [&] { eds.SetSelectedLines(26, {}); }, false, true},
        {"QuantificationMode", [&] { Options().SetQuantificationMode(Mode{2}); }, true, false},
        {"UseImageFilter", [&] { Options().ImageFilterUseChanged(true); }, false, true},
        {"ConfigImageFilter", [&] { Options().KernelFilterSizeChanged(5.0); }, true, true},
        {"IonizationCrossSectionModel",
         [&] {
             // Steps to the value after the current one, so the setting really changes whichever
             // method is the default.
             Options().SetIonizationCrossSectionModel(
                 Imaging::Brix::EDX_IonizationCrossSectionMethods(static_cast<int>(Options().IonizationCrossSectionModel()) + 1));
         },
         true, false},
        {"AbsorptionCorrection",
         [&] {
             Options().SetUseAbsorptionCorrection(true);
             // Adds to the current thickness for the same reason: a fixed number could equal the
             // present value and change nothing.
             Options().SetSampleThickness(Options().GetAbsorptionCorrectionSettings().sampleThickness + 10.0);
         },
         true, false},
        {"BackgroundCorrection", [&] { Options().SetBgMethodMultiPolynomial(Options().BgMethodMultiPolyBackgroundOrder() + 1); }, true, false},
        {"QuantificationSettings", [&] { Options().RestoreDefaults(); }, true, false},
        {"Fit Changed",
         [&] {
             // Supplies the optimised fit first and then flips its use, so that the effective fit
             // changes from either starting state.
             Options().SetOptimizedFit(Imaging::Fit{1.01, 2.0, 1.0});
             Options().UseOptimizedCalibrationChanged(!Options().IsUsingOptimizedCalibration());
         },
         false, false},
        {"Trigger", [&] { operation->TriggerQuantification(); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mark = Mark();
        c.act();
        // Throttled cases log their run on the worker, so it must be idle before the log is read.
        // For the direct cases this wait changes nothing.
        worker.Wait();
        const auto lines = Since(mark);
        // Gives, for example, "... = QuantificationMode" for a direct run and "... = SelectedLines
        // (throttled)" for one that goes through the worker.
        const std::string record = change + c.name + (c.throttled ? " (throttled)" : "");
        auto it = std::find(lines.begin(), lines.end(), record);
        ASSERT_NE(it, lines.end());
        // The search goes on from the record just found, so an ApplySettings logged before this
        // change cannot satisfy it.
        it = std::find(it, lines.end(), "node ApplySettings");
        ASSERT_NE(it, lines.end());
        // Finds the next node call and skips the operation's own records. Some node call has to
        // follow in every case, with or without a rebuild.
        it = std::find_if(it + 1, lines.end(), [](const std::string& l) { return l.rfind("node ", 0) == 0; });
        ASSERT_NE(it, lines.end());
        // Compares two booleans, so a rebuild that is not expected fails just like one that is
        // missing.
        EXPECT_EQ(*it == "node RecreateOutputs", c.recreate);
    }
}

TEST_F(ImageQuantificationTest, TheModeChangeLogsSendsTheUnitsAndCounts)
{
    Options().SetAvailableQuantificationModes({Mode{0}, Mode{1}, Mode{2}, Mode{3}});
    Make();
    const auto counter = settings->GetQuantificationCounter();
    const auto mark = Mark();
    Options().SetQuantificationMode(Mode{2});
    // Read without waiting for the worker: a mode change is not throttled and has finished when
    // the setter returns.
    const auto lines = Since(mark);
    const auto logged = std::find(lines.begin(), lines.end(), "ImageQuantificationOperation::HandleModeChanged, mode= 2");
    const auto units = std::find(lines.begin(), lines.end(), "node SetQuantUnits 2");
    ASSERT_NE(logged, lines.end());
    ASSERT_NE(units, lines.end());
    // Both iterators point into the same list, so the smaller one was logged earlier.
    EXPECT_LT(logged, units);
    EXPECT_EQ(node->units, EdxQuantUnits{2});
    EXPECT_EQ(settings->GetQuantificationCounter(), counter + 1);
    EXPECT_EQ(ImageQuantificationOperation::s_modeMapping.size(), 4u);
    // The mapping covers four modes. Looking up a value outside them throws and does not fall back
    // to a default.
    EXPECT_THROW(ImageQuantificationOperation::s_modeMapping.at(Mode{4}), std::out_of_range);
}

TEST_F(ImageQuantificationTest, ABurstOfSelectionsMakesOneRunWithTheLastSettings)
{
    Make();
    std::promise<void> gate;
    // Holds the worker so that the three selections pile up behind one pending run.
    worker.Post([f = gate.get_future().share()] { f.wait(); });
    const auto mark = Mark();
    Select({8, 14, 26});
    // The expected text is taken after the last selection, while the run is still blocked. A run
    // that used settings captured at the first selection would not match it.
    std::vector<std::string> expected;
    for (const auto& line : FormatQuantificationSettings(*settings))
        expected.push_back(Conversion::String::ToUtf8(line));
    gate.set_value();
    worker.Wait();
    const auto lines = Since(mark);
    EXPECT_EQ(Count(lines, change + "ElementSelection (throttled)"), 1);
    auto it = std::find(lines.begin(), lines.end(), change + "ElementSelection (throttled)");
    ASSERT_NE(it, lines.end());
    // Makes sure the slice below stays inside the list: the run's record plus the expected lines.
    // With 6 expected lines, at least 7 entries must remain.
    ASSERT_GE(lines.end() - it, static_cast<std::ptrdiff_t>(expected.size() + 1));
    // The settings have to follow the run's record directly, line by line, with nothing in
    // between.
    EXPECT_EQ(std::vector<std::string>(it + 1, it + 1 + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST_F(ImageQuantificationTest, TriggerWithNothingChangedAppliesRebuildsRewiresAndCounts)
{
    Select({8});
    Make({2});
    auto& profile = dynamic_cast<ColorMixProfileFeature&>(
        *[&] {
            auto feature = std::make_unique<ColorMixProfileFeature>(experiment, worker);
            // The raw pointer is kept before ownership moves to the feature network, so the
            // feature can still be inspected after the run.
            auto* raw = feature.get();
            experiment.GetFeatureNetwork().AddFeature(std::move(feature));
            return raw;
        }());
    auto spectra = std::make_unique<IntegratedSpectraFeature>(experiment, worker);
    auto* spectraFeature = spectra.get();
    experiment.GetFeatureNetwork().AddFeature(std::move(spectra));
    const auto counter = settings->GetQuantificationCounter();
    const auto mark = Mark();
    // No setting has changed, yet an explicit trigger still does a full run, and it does so before
    // returning.
    operation->TriggerQuantification();
    const auto lines = Since(mark);
    std::vector<std::string> calls;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(calls), [](const std::string& l) { return l.rfind("node ", 0) == 0; });
    // The complete call sequence of one run: apply, rebuild, read the new ids, then reconnect the
    // total spectrum monitor.
    EXPECT_EQ(calls, (std::vector<std::string>{"node ApplySettings", "node RecreateOutputs", "node GetElementMapOutputs",
                                               "node ConnectTotalSpectrumMonitor"}));
    EXPECT_EQ(settings->GetQuantificationCounter(), counter + 1);
    EXPECT_EQ(SourceOf(8), node->GetSource(2));
    // The run also wires up the features in the network: the profile is connected and the spectra
    // feature is given the operation's node.
    EXPECT_TRUE(profile.IsConnected());
    EXPECT_EQ(spectraFeature->GetImageQuantificationNode(), node);
}

TEST_F(ImageQuantificationTest, AHighPassPostFilterIsRefusedBeforeTheNodeIsApplied)
{
    Make();
    Options().SetAvailableImageFilters({Types::ImageFilter{1}, Types::ImageFilter{2}, Types::ImageFilter{3}, Types::ImageFilter{4}});
    // Setting the available filters may start runs of its own. They are finished before the mark
    // so that they do not show up in the checked slice.
    worker.Wait();
    std::vector<std::string> errors;
    // The error handler runs on the experiment's worker while the list belongs to the test thread,
    // so both sides take this lock.
    std::mutex lock;
    auto connection = experiment.ConnectOnError([&](const std::string& message) {
        std::lock_guard guard(lock);
        errors.push_back(message);
    });
    const auto mark = Mark();
    Options().ImageFilterChanged(Types::ImageFilter{4});
    // The order of the two waits matters: the run on this worker raises the error, and only then
    // does the experiment's worker have something to report.
    worker.Wait();
    experiment.GetBackgroundWorker().Wait(); // the experiment reports on its own worker
    connection.disconnect();
    const auto lines = Since(mark);
    EXPECT_TRUE(Contains(lines, change + "ConfigImageFilter (throttled)"));
    // The run is logged as started but is given up before the node is applied, so the node keeps
    // its previous settings.
    EXPECT_FALSE(Contains(lines, "node ApplySettings"));
    std::lock_guard guard(lock);
    EXPECT_EQ(errors, (std::vector<std::string>{"Non supported type for post filtering"}));
}

TEST_F(ImageQuantificationTest, DisablingQuantificationLeavesModeThreeFirst)
{
    Options().SetAvailableQuantificationModes({Mode{0}, Mode{1}, Mode{2}, Mode{3}});
    // Mode 3 is set before the operation exists, so disabling has to move the model away from it.
    Options().SetQuantificationMode(Mode{3});
    Make();
    operation->SetQuantificationEnabled(false);
    EXPECT_EQ(Options().GetQuantificationMode(), Mode{0});
    // The model's change to mode 0 must also have reached the node as its units.
    EXPECT_EQ(node->units, EdxQuantUnits{0});
    operation->SetQuantificationEnabled(true);
    // With quantification enabled again, the next mode takes effect at once.
    operation->SetNextQuantificationMode(Mode{1});
    EXPECT_EQ(Options().GetQuantificationMode(), Mode{1});
}

TEST_F(ImageQuantificationTest, SetupTwiceStillRebuildsOncePerOutputsChange)
{
    Make();
    operation->SetupQuantNode(0.0, 10.0);
    // If the second set-up added another handler instead of replacing the first, the single signal
    // below would rebuild the outputs twice.
    operation->SetupQuantNode(0.0, 10.0);
    const auto mark = Mark();
    node->outputsChanged();
    EXPECT_EQ(Count(Since(mark), "node RecreateOutputs"), 1);
}

// ---- loaded maps --------------------------------------------------------------------------------

TEST_F(ImageQuantificationTest, LoadedMapsShowUntilTheFirstChange)
{
    Select({8, 14});
    Image o(experiment);
    Image si(experiment);
    // Saved images by atomic number. Both selected elements have one, which is the condition for
    // showing loaded maps.
    ImageQuantificationOperation::Images maps{{8, &o}, {14, &si}};
    MakeOverLoadedMaps(maps, {0, 1});
    EXPECT_TRUE(operation->LoadedMapsAvailable());
    // In these tests a restore state of 1 means the full settings are still to be sent to the
    // node, and 2 means nothing is left to restore.
    EXPECT_EQ(operation->GetRestoreState(), 1);
    operation->SetupQuantNode(0.0, 10.0); // the element set-up is postponed
    // The loaded maps state is 0 if they were not shown, 1 while they are shown and 2 once the
    // node has taken over.
    EXPECT_EQ(operation->GetLoadedMapsState(), 1);
    EXPECT_NE(SourceOf(8), nullptr);
    // The output has a source, but not the node's: it is fed from the saved image.
    EXPECT_NE(SourceOf(8), node->GetSource(0));

    const auto mark = Mark();
    // The first run ends the display of the saved maps: the pending settings are sent and each
    // output switches to the node source of its rank, id 0 for 8 and id 1 for 14.
    operation->TriggerQuantification();
    const auto lines = Since(mark);
    EXPECT_EQ(operation->GetLoadedMapsState(), 2);
    EXPECT_EQ(operation->GetRestoreState(), 2);
    EXPECT_TRUE(Contains(lines, "node SetBackground")); // the full settings came with the restore
    EXPECT_EQ(SourceOf(8), node->GetSource(0));
    EXPECT_EQ(SourceOf(14), node->GetSource(1));
}

TEST_F(ImageQuantificationTest, UpdateSettingsRestoresWithoutApplying)
{
    Select({8});
    Image o(experiment);
    ImageQuantificationOperation::Images maps{{8, &o}};
    MakeOverLoadedMaps(maps, {0});
    // Reconnect alone, without a node set-up, is enough to put the loaded maps on show.
    operation->Reconnect();
    EXPECT_EQ(operation->GetLoadedMapsState(), 1);
    const auto mark = Mark();
    // Moves both states on to 2 without starting a run.
    operation->UpdateSettings();
    EXPECT_EQ(operation->GetRestoreState(), 2);
    EXPECT_EQ(operation->GetLoadedMapsState(), 2);
    EXPECT_FALSE(Contains(Since(mark), "node ApplySettings"));
}

TEST_F(ImageQuantificationTest, AMissingMapNeverShowsLoadedMaps)
{
    Select({8, 14});
    Image o(experiment);
    // Element 14 is selected but has no saved map. One gap rules out the loaded maps altogether,
    // so element 8 is fed by the node as well.
    ImageQuantificationOperation::Images maps{{8, &o}};
    MakeOverLoadedMaps(maps, {0, 1});
    EXPECT_FALSE(operation->LoadedMapsAvailable());
    // Nothing is postponed in this case, so the restore counts as done from the start.
    EXPECT_EQ(operation->GetRestoreState(), 2);
    operation->SetupQuantNode(0.0, 10.0);
    EXPECT_EQ(operation->GetLoadedMapsState(), 0);
    EXPECT_EQ(SourceOf(8), node->GetSource(0));
    EXPECT_EQ(SourceOf(14), node->GetSource(1));
}

TEST_F(ImageQuantificationTest, AnEmptySelectionCountsAsHavingAllMaps)
{
    ImageQuantificationOperation::Images maps;
    // With no element selected, no map can be missing, so the condition holds even for an empty
    // container.
    MakeOverLoadedMaps(maps);
    EXPECT_TRUE(operation->LoadedMapsAvailable());
    operation->Reconnect();
    EXPECT_EQ(operation->GetLoadedMapsState(), 1);
    EXPECT_TRUE(Contains(capture.Messages(), "ImageQuantificationOperation::Reconnect while showing loaded maps"));
}

TEST_F(ImageQuantificationTest, ShowingLoadedMapsNeedsTheMapOfEveryOutput)
{
    Select({8});
    Image o(experiment);
    ImageQuantificationOperation::Images maps{{8, &o}};
    MakeOverLoadedMaps(maps);
    // Asking for an output creates it even though 14 is not selected. Availability is judged by
    // the selection, which is complete, but Reconnect looks up a map for each output and throws on
    // 14.
    operation->ElementalMapOutput(14); // an output without a saved map
    EXPECT_THROW(operation->Reconnect(), std::out_of_range);
}

// A cube with data: 4 x 4 pixels of 16 channels.
SpectrumCube& NewCube(Experiment& experiment)
{
    // The experiment creates and owns the cube, so the returned reference is valid as long as the
    // experiment is.
    SpectrumCube& cube = *experiment.CreateSpectrumCube(nullptr, false);
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(4);
    size->put_Height(4);
    auto factory = Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Dispersion(10.0);
    // Matches the cube's layout: 16 channels of 10 each end at 160.
    info->put_StopEnergy(160.0);
    cube.Create(size, 16, Chromaline::SpectrumEncoding_UInt16, info,
                Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata));
    return cube;
}

TEST_F(ImageQuantificationTest, ANewCubeRestoresRebuildsAndPassesTheCubeOn)
{
    Select({8});
    Image o(experiment);
    ImageQuantificationOperation::Images maps{{8, &o}};
    MakeOverLoadedMaps(maps, {4});
    auto profile = std::make_unique<ColorMixProfileFeature>(experiment, worker);
    auto* colorMix = profile.get();
    experiment.GetFeatureNetwork().AddFeature(std::move(profile));
    SourceOperation source(experiment);
    // The source is connected before it has a cube, so the operation is told about the cube when
    // it is set later.
    operation->Connect(source.output);
    operation->SetupQuantNode(0.0, 10.0);
    EXPECT_EQ(operation->GetLoadedMapsState(), 1);

    // Created before the mark, so that anything logged while building the cube stays out of the
    // checked slice.
    SpectrumCube& cube = NewCube(experiment);
    const auto mark = Mark();
    // The source passes the cube to the connected operation within this call, so the log can be
    // read straight away.
    source.output.SetSpectrumCube(&cube);
    const auto lines = Since(mark);
    EXPECT_EQ(operation->GetRestoreState(), 2);
    EXPECT_EQ(operation->GetLoadedMapsState(), 2);
    const auto background = std::find(lines.begin(), lines.end(), "node SetBackground");
    const auto apply = std::find(lines.begin(), lines.end(), "node ApplySettings");
    const auto rebuild = std::find(lines.begin(), lines.end(), "node RecreateOutputs");
    ASSERT_NE(background, lines.end());
    ASSERT_NE(rebuild, lines.end());
    EXPECT_LT(background, apply);
    // Also proves that ApplySettings was logged: had it not been found, its iterator would be the
    // end of the list and could not come before the rebuild.
    EXPECT_LT(apply, rebuild);
    EXPECT_TRUE(Contains(lines, "node SetSpectrumDataStorage"));
    EXPECT_EQ(operation->SpectrumImageOutput().GetSpectrumCube(), &cube);
    EXPECT_EQ(SourceOf(8), node->GetSource(4)); // the node feeds the output now
    EXPECT_TRUE(colorMix->IsConnected());
    // Not in a quantification mode: the quantifying step is erased.
    EXPECT_EQ(operation->GetProgress().count(Step{3}), 0u);

    // Removing the cube is passed on as well, so nothing downstream keeps pointing to the old one.
    source.output.SetSpectrumCube(nullptr);
    EXPECT_EQ(operation->SpectrumImageOutput().GetSpectrumCube(), nullptr);
    operation->Disconnect();
}

// ---- progress and state -------------------------------------------------------------------------

TEST_F(ImageQuantificationTest, ProgressAndStateFollowTheSourceAndTheNode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One sequence of progress reports with the merged progress, state and number of stops it
    // should leave. A null record means that no log line is checked.
    struct Case {
        const char* name;
        std::function<void(ImageQuantificationOperation&, RecordingNode&)> act;
        ProgressMap expected;
        State state;
        int stops;
        const char* record;
    };
    // The quantifying step, 3, belongs to the node. In the first case the source reports 0.9 for
    // it, but the node's 0.4 stays, while the source's own step 1 is taken over at 0.5.
    const Case cases[] = {
        {"source progress keeps the node's quantifying step",
         [](auto& op, auto& n) {
             n.progress(0.4);
             op.UpdateProgress({{Step{1}, 0.5}, {Step{3}, 0.9}});
         },
         {{Step{1}, 0.5}, {Step{3}, 0.4}}, State::Busy, 0, nullptr},
        {"the first source progress inserts a finished step",
         [](auto& op, auto&) { op.UpdateProgress({{Step{1}, 1.0}}); }, {{Step{1}, 1.0}, {Step{3}, 1.0}}, State::Idle, 0,
         nullptr},
        {"the node starts", [](auto&, auto& n) { n.progress(0.0); }, {{Step{3}, 0.0}}, State::Busy, 0,
         "Quantification started "},
        {"the node finishes", [](auto&, auto& n) { n.progress(1.0); }, {{Step{3}, 1.0}}, State::Idle, 0,
         "Quantification finished"},
        {"pre-filtering and quantifying stop the node",
         [](auto& op, auto& n) {
             // A node run is at 0.3 when pre-filtering starts. Its input is about to change, so
             // the run is stopped once while both steps stay in the progress.
             n.progress(0.3);
             op.UpdateProgress({{Step{2}, 0.5}});
         },
         {{Step{2}, 0.5}, {Step{3}, 0.3}}, State::Busy, 1, nullptr},
        {"pre-filtering alone is busy", [](auto& op, auto&) { op.UpdateProgress({{Step{2}, 0.5}}); },
         {{Step{2}, 0.5}, {Step{3}, 1.0}}, State::Busy, 0, nullptr},
        {"NaN erases the quantifying step", [nan](auto&, auto& n) { n.progress(nan); }, {}, State::Idle, 0,
         "Quantification stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State and progress would carry over between cases, so each one gets a new settings
        // model. The operation of the previous case is already gone, as it must be, because it
        // refers to the old model.
        settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
        Select({8});
        Make();
        ProgressMap seen;
        auto probe = dynamic_cast<Output&>(operation->ElementalMapOutput(8)).ConnectProgressChanged(
            [&](const ProgressMap& progress) { seen = progress; });
        const auto mark = Mark();
        c.act(*operation, *node);
        EXPECT_EQ(operation->GetProgress(), c.expected);
        // A listener on an element output has to receive the same map that the operation reports.
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(settings->GetQuantificationState(), c.state);
        EXPECT_EQ(node->stops, c.stops);
        if (c.record) {
            EXPECT_TRUE(Contains(Since(mark), c.record));
        }
        // The callback writes to a local of this loop pass, so it is detached before that local
        // ends.
        probe.disconnect();
        worker.Wait();
        operation.reset();
    }
}

TEST_F(ImageQuantificationTest, OnlyACompletedRunCountsAndACancelledStateIsCleared)
{
    Make();
    const auto counter = settings->GetQuantificationCounter();
    // Nearly finished is not finished: the counter moves only at a progress of 1.0.
    node->progress(0.999);
    worker.Wait();
    EXPECT_EQ(settings->GetQuantificationCounter(), counter);
    settings->Cancel();
    EXPECT_EQ(settings->GetQuantificationState(), State::Cancelled);
    EXPECT_EQ(node->stops, 1); // the cancel request stops the node's run
    // Completion counts the run and also replaces the Cancelled state with Idle.
    node->progress(1.0);
    worker.Wait();
    EXPECT_EQ(settings->GetQuantificationCounter(), counter + 1);
    EXPECT_EQ(settings->GetQuantificationState(), State::Idle);
}

TEST_F(ImageQuantificationTest, AReadOnlyOptionsModelForwardsNothing)
{
    Select({8});
    Make();
    Options().SetAcquisitionMode(); // the options of an acquisition are read-only
    worker.Wait();
    ASSERT_TRUE(Options().IsReadOnly());
    // Filled with a step that no report uses. Any forwarded map, even an empty one, would
    // overwrite it and be noticed.
    ProgressMap seen{{Step{9}, 0.0}};
    auto probe = dynamic_cast<Output&>(operation->ElementalMapOutput(8)).ConnectProgressChanged(
        [&](const ProgressMap& progress) { seen = progress; });
    const State before = settings->GetQuantificationState();
    node->progress(0.5);
    EXPECT_EQ(seen, (ProgressMap{{Step{9}, 0.0}}));
    EXPECT_EQ(settings->GetQuantificationState(), before);
    // The operation still records the progress itself. Only the way to the outputs and the model
    // is closed.
    EXPECT_EQ(operation->GetProgress(), (ProgressMap{{Step{3}, 0.5}}));
}

// ---- counts per pixel ---------------------------------------------------------------------------

TEST_F(ImageQuantificationTest, TheModelGetsTheCountsPerPixelAtMostEveryTwoSeconds)
{
    // Time now moves only through Advance, so the two-second limit can be tested without real
    // waiting.
    Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
    Make();
    auto model = [&] { return settings->m_countsPerPixel.Get().countsPerPixel; };
    node->countsPerPixel(12.0);
    worker.Wait();
    EXPECT_EQ(model(), 12.0);
    // Arrives with no time passed since the first value. The model keeps 12 while the operation
    // itself already holds 40.
    node->countsPerPixel(40.0);
    worker.Wait();
    EXPECT_EQ(model(), 12.0);
    EXPECT_EQ(operation->GetCountsPerPixel(), 40.0);
    // Exactly two seconds are enough for the next value to pass.
    Clock::Advance(std::chrono::seconds(2));
    node->countsPerPixel(41.0);
    worker.Wait();
    EXPECT_EQ(model(), 41.0);
}

TEST_F(ImageQuantificationTest, TheQualityLineAdvisesAnAverageFilter)
{
    // Counts below 50 get this wording and 50 gets the next one, as the cases 49.99 and 50.0 show.
    // At 300 no line is written.
    const std::string low = "Number of counts is too low for quantification.\nPre-filtering may improve results.";
    const std::string may = "Number of counts may be too low for quantification.\nPre-filtering may improve results.";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double counts;
        std::string line; // empty: the experiment log is not touched
    };
    // The uncapped sides agree with the square root of 300 / counts, rounded up: 12 gives 5, 100
    // gives 1.73 and so 2, 50 gives 2.45 and so 3. For 0.1 that would be 55, which is capped at
    // 41; zero, negative and NaN counts also give 41.
    const Case cases[] = {
        {12.0, low + ". Recommended: at least 5px average filter.<br>"},
        {100.0, may + ". Recommended: at least 2px average filter.<br>"},
        {0.0, low + ". Recommended: at least 41px average filter.<br>"},
        {0.1, low + ". Recommended: at least 41px average filter.<br>"},
        {49.99, low + ". Recommended: at least 3px average filter.<br>"},
        {50.0, may + ". Recommended: at least 3px average filter.<br>"},
        {300.0, ""},
        {nan, low + ". Recommended: at least 41px average filter.<br>"},
        {-1.0, low + ". Recommended: at least 41px average filter.<br>"},
    };
    Clock::ScopedSimulatedTime time(Clock::Mode::Simulated);
    Make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        // Longer than the two-second limit, so the value of each case reaches the model and is not
        // held back by the one before.
        Clock::Advance(std::chrono::seconds(3));
        node->countsPerPixel(c.counts);
        worker.Wait();
        // The log text grows from case to case, so only what is added after this point is
        // examined.
        const std::wstring before = experiment.GetLogText().GetText();
        const auto mark = Mark();
        operation->LogUpdateCountsPerPixel();
        const std::wstring after = experiment.GetLogText().GetText();
        if (c.line.empty()) {
            EXPECT_EQ(after, before);
        } else {
            const std::wstring expected = L"Spectrum Image: " + Conversion::String::FromUtf8(c.line);
            // Has to hold before substr is used, and shows that something was appended at all.
            ASSERT_GT(after.size(), before.size());
            EXPECT_NE(after.substr(before.size()).find(expected), std::wstring::npos);
        }
        std::ostringstream record;
        // Formatted by a stream, as the log record is, so that 12.0 appears as "12" and NaN in the
        // platform's own spelling.
        record << "SpectrumImage CountsPerPixel=" << c.counts;
        // The trace record is expected in all cases, including 300, where the experiment log stays
        // unchanged.
        EXPECT_TRUE(Contains(Since(mark), record.str()));
    }
}

TEST(SIStatisticsTest, TheRecommendationIsCappedForNoCounts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The statistics give a recommendation for 300 as well, a side of 1. Leaving it out of the
    // experiment log is up to the operation.
    const std::pair<double, int> cases[] = {{12.0, 5}, {100.0, 2}, {300.0, 1}, {0.0, 41}, {-1.0, 41}, {nan, 41}, {0.1, 41}};
    for (const auto& [counts, side] : cases)
        EXPECT_EQ(Types::SIStatistics(counts).GetFilterRecommendation(),
                  "Recommended: at least " + std::to_string(side) + "px average filter.")
            << counts;
}

TEST_F(ImageQuantificationTest, ALoadedOperationTracesItsCountsPerPixel)
{
    ImageQuantificationOperation::Images maps;
    // Taken before construction because the record is written while the operation is being built.
    // No counts have arrived by then, so the value is 0.
    const auto mark = Mark();
    MakeOverLoadedMaps(maps);
    EXPECT_TRUE(Contains(Since(mark), "SpectrumImage CountsPerPixel=0"));
}

} // namespace ImageQuantificationOperationTests
