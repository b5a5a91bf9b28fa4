// The spectrum display's quantified spectra, driven through synthetic quantification outputs that
// hold real quantified spectra and can be destroyed while connected, with a recording plot view.
#include "ExperimentLogCapture.h"
#include "TestExperiment.h"

#include "Displays/SpectrumDisplay.h"
#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Operations/Operation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/SpectrumWindows.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Threading/BackgroundWorker.h"
#include "presenters/Markers.h"
#include "presenters/PlotDisplay.h"
#include "presenters/SpectrumDisplay.h"

#include "Exporting/PlotExport.h"
#include "Pipeline/PipelineEnds.h"
#include "SpectrumNode.h"
#include "Widgets/PlotSeries.h"
#include "Widgets/SpectrumPresenters.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <objbase.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace SpectrumDisplayTests {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;
namespace fs = std::filesystem;
using Series = std::shared_ptr<Presenter::IPlotPresenter>;

// Each recorded call is appended or counted in arrival order, so a test compares whole vectors and
// would notice a duplicate or a swapped call. The calls reach it through the event loop, which is
// why the tests run Pump before they read it.
class RecordingView : public QObject, public View::IPlotDisplay
{
public:
    // The view keeps a shared reference, so a series still exists after its display or spectrum is
    // gone. Comparing pointers then stays meaningful, since no new series can take over the
    // address of a recorded one.
    void AddPlot(Series plot) override { added.push_back(plot); }
    void RemovePlot(Series plot) override { removed.push_back(plot); }
    // Counts how often the view is told to close; destroying the display is expected to raise it
    // to exactly 1.
    void Close() override { ++destroyed; }
    void PhysicalScaleUnavailable() override {}
    // The arguments are dropped because the count is what matters: a spectrum display asked to
    // update its physical scale must leave it at 0.
    void SetScale(bool, const std::wstring&, double) override { ++scales; }
    void SetAxisLabels(bool, const std::wstring&, const std::wstring&) override {}
    void SetLegendVisible(bool) override {}
    void ZoomToFit() override {}
    void AddPositionMarker(std::shared_ptr<Presenter::PositionMarker>) override {}
    void AddRangeMarker(std::pair<double, double>, bool) override { ++rangeMarkers; }
    void ShowExportError(const std::wstring& message) override { errors.push_back(message); }

    std::vector<Series> added;
    std::vector<Series> removed;
    std::vector<std::wstring> errors;
    int rangeMarkers = 0;
    int destroyed = 0;
    int scales = 0;
};

// Outputs take an operation as their owner when constructed. This one supplies it and reacts to
// nothing, so whatever a test observes comes from the outputs and the display.
class OwnerOperation : public Operation
{
public:
    explicit OwnerOperation(Experiment& experiment) : Operation(experiment) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
};

// A quantification output whose spectra the test holds, per index.
class SyntheticOutput : public QuantifiedSpectrumOutput
{
public:
    using QuantifiedSpectrumOutput::QuantifiedSpectrumOutput;
    // Indexing the map creates an empty list for an index that was never filled, so asking for an
    // unknown index gives an empty vector. The result is a copy, and later changes to the lists do
    // not alter it.
    std::vector<QuantifiedSpectrum*> GetSpectra(int index) override { return spectra[index]; }
    // The signal carries the spectrum but not its index. The list is therefore changed before the
    // signal is sent, so a listener that calls GetSpectra while handling it already finds the new
    // spectrum.
    void Add(int index, QuantifiedSpectrum& spectrum)
    {
        spectra[index].push_back(&spectrum);
        EmitSpectrumAdded(spectrum);
    }
    // As in Add, the list changes first and the signal follows. Every entry equal to the given
    // spectrum goes, and the signal is sent even if the index did not hold it.
    void Remove(int index, QuantifiedSpectrum& spectrum)
    {
        auto& list = spectra[index];
        list.erase(std::remove(list.begin(), list.end(), &spectrum), list.end());
        EmitSpectrumRemoved(spectrum);
    }
    // The pointers do not own their spectra; the fixture's own vector does. An output must
    // therefore be gone, or no longer asked, before those spectra are destroyed.
    std::map<int, std::vector<QuantifiedSpectrum*>> spectra;
};

// 20 float channels of 10 eV from 0 eV holding 1, 2, ..., 20.
DataProcessing::SharedSpectrum Ramp()
{
    std::vector<float> values(20);
    for (int i = 0; i < 20; ++i)
        values[i] = static_cast<float>(i + 1);
    Qyr::Imaging::Spectrum::spectrum_ref ref;
    ref.data = values.data();
    ref.encoding = Qyr::Imaging::Spectrum::Float32;
    ref.bin_count = 20;
    ref.info.dispersion = 10.0;
    ref.info.offset = 0.0;
    // The end of the axis has to agree with the other values: offset 0 plus 20 channels of 10
    // gives 200.
    ref.info.stop_energy = 200.0;
    return DataProcessing::SharedSpectrum(ref);
}

// The detector's dispersion of 10 and offset of 0 repeat the calibration in Ramp, so the record
// and the data place a channel at the same energy: channel 3 starts at 30 in both. Change the two
// together.
Qyr::MetadataLib::Metadata EdsRecord()
{
    Qyr::MetadataLib::Metadata record;
    auto detector = std::make_unique<Qyr::MetadataLib::AnalyticalDetector>();
    detector->DetectorName = "EDS";
    detector->BeginEnergy = 0;
    detector->Dispersion = 10.0;
    detector->OffsetEnergy = 0.0;
    detector->ElectronicsNoise = 30.0;
    detector->Enabled = true;
    record.Detectors.push_back(std::move(detector));
    return record;
}

// The table is built on the first call and shared by the spectra of all tests. Being static, it
// outlives every fixture, so a spectrum may refer to it for as long as it exists.
const Qyr::Imaging::Brix::AtomicInfo& Atomic()
{
    static const Qyr::Imaging::Brix::AtomicInfo atomic;
    return atomic;
}

// Builds an experiment, an owner for outputs and one display with a recording view attached. Tests
// create outputs and spectra through the helpers, which keep ownership here, so a test can destroy
// an output early while its spectra live on.
struct SpectrumDisplayFixture : ::testing::Test {
    void SetUp() override
    {
        // Any non-negative result counts as success, including S_FALSE for a thread that was
        // already initialised. Such a success has to be balanced by one CoUninitialize, which
        // TearDown calls.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        // The second argument is the quantification settings. This display has none, so it reports
        // a null settings presenter; BackgroundSyncFixture builds a second display that does have
        // them.
        display = std::make_unique<SpectrumDisplay>(*experiment, nullptr, experiment->GetBackgroundWorker(),
                                                    L"spectra", 0, true, std::set<Types::DisplayCapability>{});
        display->PlotDisplayPresenter()->GetViewSource().AttachView(view);
    }
    // Users go before what they use: the display, then the outputs it may be connected to, then
    // the spectra those outputs list, then the owner and the experiment. Member destruction would
    // follow the same order, but only after this function, when CoUninitialize has already run;
    // hence the explicit resets.
    void TearDown() override
    {
        display.reset();
        outputs.clear();
        spectra.clear();
        owner.reset();
        experiment.reset();
        CoUninitialize();
    }
    // Delivers the calls queued for the test's thread. Repeated passes pick up events that were
    // posted while earlier ones were handled. It does not wait for background work, for which
    // FilterHoldsASpectrum uses the node's own Wait.
    void Pump()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The vector holds pointers, so the returned reference stays valid when more outputs are
    // added, and ends with outputs.clear().
    SyntheticOutput& NewOutput()
    {
        outputs.push_back(std::make_unique<SyntheticOutput>(*owner));
        return *outputs.back();
    }
    // Every spectrum gets the same ramp and record, so they differ by label and identity alone. A
    // new spectrum belongs to no output until a test lists it in one. The reference survives
    // growth of the vector, as for NewOutput.
    QuantifiedSpectrum& NewSpectrum(const std::wstring& label)
    {
        spectra.push_back(std::make_unique<QuantifiedSpectrum>(*experiment, experiment->GetBackgroundWorker(), Atomic()));
        spectra.back()->SetSpectrum(Ramp(), EdsRecord());
        spectra.back()->SetSeriesLabel(label);
        return *spectra.back();
    }
    // A new output showing the spectrum at index 0, connected.
    SyntheticOutput& ConnectShowing(QuantifiedSpectrum& spectrum)
    {
        SyntheticOutput& output = NewOutput();
        // The list is filled directly, without a signal, so the display has to find this spectrum
        // by asking the output when it connects.
        output.spectra[0] = {&spectrum};
        display->Connect(output, 0);
        return output;
    }
    // Gives the presenter in the type the view records, so expected and recorded series can be
    // compared as vectors.
    static Series Of(QuantifiedSpectrum& spectrum) { return spectrum.GetPresenter(); }

    // The owner's initialiser dereferences the experiment, so the experiment has to be declared
    // first.
    std::unique_ptr<Testing::TestExperiment> experiment = std::make_unique<Testing::TestExperiment>();
    std::unique_ptr<OwnerOperation> owner = std::make_unique<OwnerOperation>(*experiment);
    std::vector<std::unique_ptr<QuantifiedSpectrum>> spectra;
    std::vector<std::unique_ptr<SyntheticOutput>> outputs;
    // Declared before the display, so that the view is still there while the display is being
    // destroyed.
    RecordingView view;
    std::unique_ptr<SpectrumDisplay> display;
};

TEST_F(SpectrumDisplayFixture, AnOutputShowsTheSpectraOfItsIndexAndFollowsThem)
{
    SyntheticOutput& output = NewOutput();
    QuantifiedSpectrum& atTwo = NewSpectrum(L"two");
    QuantifiedSpectrum& atZero = NewSpectrum(L"zero");
    output.spectra[2] = {&atTwo};
    output.spectra[0] = {&atZero};
    std::vector<std::string> events;
    // The comparison converts to 1 or 0, so the text is "added 1" for atTwo and "added 0" for any
    // other spectrum. That tells the spectrum found on connecting from the one added later.
    auto c1 = display->ConnectSpectrumAddedSignal([&](QuantifiedSpectrum& s) { events.push_back("added " + std::to_string(&s == &atTwo)); });
    auto c2 = display->ConnectSpectrumRemovedSignal([&](QuantifiedSpectrum&) { events.push_back("removed"); });
    auto c3 = display->ConnectSpectrumChangedSignal([&](QuantifiedSpectrum&) { events.push_back("changed"); });

    display->Connect(output, 2);
    EXPECT_EQ(display->GetCurrentSpectra(), (std::vector<QuantifiedSpectrum*>{&atTwo}));
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    // Index 0 differs from the connected index 2 and is still refused: a source is recognised by
    // its output, not by the output and index together.
    EXPECT_THROW(display->Connect(output, 0), std::logic_error);
    // The second attempt is there to read the message. If nothing were thrown here the block would
    // pass silently, so the check above is the one that proves the throw.
    try {
        display->Connect(output, 0);
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Can not connect the same source twice");
    }
    // The refused connections must leave no trace; had index 0 been taken up before the throw,
    // atZero would be listed as well.
    EXPECT_EQ(display->GetCurrentSpectra(), (std::vector<QuantifiedSpectrum*>{&atTwo}));

    QuantifiedSpectrum& later = NewSpectrum(L"later");
    output.Add(2, later);
    output.EmitSpectrumChanged(later);
    output.Remove(2, atTwo);
    EXPECT_EQ(display->GetCurrentSpectra(), (std::vector<QuantifiedSpectrum*>{&later}));
    // Connecting reports atTwo as "added 1", Add reports later as "added 0", then come the change
    // and the removal of atTwo. The list is compared before Disconnect, so what that call removes
    // is not part of it.
    EXPECT_EQ(events, (std::vector<std::string>{"added 1", "added 0", "changed", "removed"}));

    display->Disconnect(output, 2);
    EXPECT_TRUE(display->GetCurrentSpectra().empty());
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    Pump();
    EXPECT_EQ(view.added, (std::vector<Series>{Of(atTwo), Of(later)}));
    // The first entry comes from the output removing atTwo, the second from Disconnect, which
    // takes the remaining spectrum off the plot.
    EXPECT_EQ(view.removed, (std::vector<Series>{Of(atTwo), Of(later)}));
    // Disconnecting again is ignored by the sources; the output's later spectra no longer arrive.
    output.Add(2, NewSpectrum(L"after"));
    EXPECT_TRUE(display->GetCurrentSpectra().empty());
}

TEST_F(SpectrumDisplayFixture, ABusConnectsItsOutputsAndLaterOnesUntilItIsDisconnected)
{
    // The bus is local and so is destroyed before the fixture's display. Its last outputs
    // therefore go away while the display is alive, one of them still connected.
    QuantifiedSpectraOutput bus;
    bus.AddOutput(*owner, 1);
    auto& second = bus.AddOutput(*owner, 2);
    display->Connect(bus);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    auto& third = bus.AddOutput(*owner, 3);
    EXPECT_EQ(display->GetInputOperationCount(), 3u);
    bus.RemoveOutput(second);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);

    // Outputs 1 and 3 are connected at this point. Disconnecting the bus ends the following of new
    // outputs, so output 4 leaves the count at 2.
    display->Disconnect(bus);
    bus.AddOutput(*owner, 4);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    // The outputs connected through the bus stay connected, and leave when destroyed.
    bus.RemoveOutput(third);
    // With output 3 destroyed, output 1 is the one still counted, although the display no longer
    // follows the bus it came from.
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
}

TEST_F(SpectrumDisplayFixture, TheYAxisScaleReachesCurrentAndLaterSpectra)
{
    QuantifiedSpectrum& first = NewSpectrum(L"first");
    SyntheticOutput& output = ConnectShowing(first);
    display->SetYAxisScale(Types::ScaleType::Logarithmic);
    EXPECT_EQ(first.GetPresenter()->GetYAxisScaleType(), Types::ScaleType::Logarithmic);
    // This spectrum did not exist when the scale was set. It can get the logarithmic scale only if
    // the display passes on its current scale when a spectrum arrives.
    QuantifiedSpectrum& later = NewSpectrum(L"later");
    output.Add(0, later);
    EXPECT_EQ(later.GetPresenter()->GetYAxisScaleType(), Types::ScaleType::Logarithmic);
    display->SetYAxisScale(Types::ScaleType::Linear);
    EXPECT_EQ(first.GetPresenter()->GetYAxisScaleType(), Types::ScaleType::Linear);
    EXPECT_EQ(later.GetPresenter()->GetYAxisScaleType(), Types::ScaleType::Linear);
}

TEST_F(SpectrumDisplayFixture, AnOutputDestroyedWhileConnectedLeavesNothingBehind)
{
    // Connected directly, and through a bus whose connections a later bus replaced.
    SyntheticOutput& direct = NewOutput();
    QuantifiedSpectrum& spectrum = NewSpectrum(L"direct");
    direct.spectra[0] = {&spectrum};
    // With the number first, Connect assigns the output to a channel, which GetChannel reads back;
    // with the output first, the number is the index of the spectra to show.
    display->Connect(0, direct);
    auto oldBus = std::make_unique<QuantifiedSpectraOutput>();
    auto& viaBus = oldBus->AddOutput(*owner, 5);
    display->Connect(*oldBus);
    QuantifiedSpectraOutput newBus;
    // A second bus takes the place of the first, but the outputs the first one brought stay
    // connected. The new bus is empty, so the count of 2 is the direct output plus the one from
    // the old bus.
    display->Connect(newBus);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);

    // Destroys the direct output while its spectrum lives on in the fixture. The display must
    // therefore drop the spectrum because its source ended, not because the spectrum did.
    outputs.clear();
    oldBus.reset();   // destroys viaBus without the display hearing of it through a bus
    (void)viaBus;
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    EXPECT_EQ(display->GetChannel(0), nullptr);
    // Nothing left refers to the freed outputs: these would read freed memory otherwise.
    EXPECT_TRUE(display->GetCurrentSpectra().empty());
    display->SetYAxisScale(Types::ScaleType::Logarithmic);
    // Exporting when no spectrum is shown is not an error: the view must receive no export
    // message.
    display->Export((fs::temp_directory_path() / "spectra-none.csv").wstring(), Exporting::CSV, {});
    Pump();
    // The spectrum's series has to leave the plot even though nobody called Disconnect for its
    // output.
    EXPECT_EQ(view.removed, (std::vector<Series>{Of(spectrum)}));
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(SpectrumDisplayFixture, ChannelsReplaceTheirOutputAndRangeMarkersAreIgnored)
{
    SyntheticOutput& a = NewOutput();
    SyntheticOutput& b = NewOutput();
    QuantifiedSpectrum& sa = NewSpectrum(L"a");
    QuantifiedSpectrum& sb = NewSpectrum(L"b");
    a.spectra[0] = {&sa};
    b.spectra[0] = {&sb};
    display->Connect(0, a);
    display->Connect(0, a);   // the same output again: nothing
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    // Connecting a different output to an occupied channel replaces the old one, so the spectrum
    // of a disappears and the list holds sb alone.
    display->Connect(0, b);
    EXPECT_EQ(display->GetChannel(0), &b);
    EXPECT_EQ(display->GetCurrentSpectra(), (std::vector<QuantifiedSpectrum*>{&sb}));
    display->Disconnect(0, a);   // not the channel's output: ignored
    EXPECT_EQ(display->GetChannel(0), &b);

    // The spectrum display accepts the call but creates no overlay from a plain range marker. Its
    // energy and background windows are added through calls of their own.
    display->RangeMarkerAdded({1.0, 2.0}, std::make_shared<Presenter::RangeMarker>(), false);
    EXPECT_TRUE(display->GetOverlays().empty());
}

TEST_F(SpectrumDisplayFixture, ExportsOneCsvOrOneFilePerSpectrum)
{
    SyntheticOutput& output = NewOutput();
    // Both labels are the same on purpose: file names are built from the label, so two equal ones
    // would collide unless the export told them apart.
    QuantifiedSpectrum& first = NewSpectrum(L"same");
    QuantifiedSpectrum& second = NewSpectrum(L"same");
    output.spectra[0] = {&first, &second};
    display->Connect(output, 0);
    // The process id keeps test processes that run at the same time out of each other's folders,
    // which matters because the files in the folder are counted below.
    const fs::path folder = fs::temp_directory_path() / ("spectrum-export-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    // The path has no extension; the export adds the one of its format, so "all" becomes
    // "all.csv", one file for both spectra.
    display->Export((folder / "all").wstring(), Exporting::CSV, {});
    Pump();
    EXPECT_TRUE(fs::exists(folder / "all.csv")) << (view.errors.empty() ? "" : std::string(view.errors[0].begin(), view.errors[0].end()));
    // The text format writes one file per spectrum, named from the given base name followed by the
    // label.
    display->Export((folder / "each").wstring(), Exporting::TXT, {});
    Pump();
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_TRUE(view.errors.empty()) << (view.errors.empty() ? "" : std::string(view.errors[0].begin(), view.errors[0].end()));
    // The two spectra share a label: each still gets a file of its own.
    EXPECT_GE(files.size(), 3u);
    // Compares the start of the name, leaving the rest open: the second spectrum called "same"
    // must get the number 2 in its file name.
    EXPECT_NE(std::find_if(files.begin(), files.end(), [](const std::string& f) { return f.find("each-same-2") == 0; }),
              files.end());
    // The checks above do not end the test when they fail, so the folder is removed in that case
    // too.
    fs::remove_all(folder);
}

// ---- Spectra from the pipeline -------------------------------------------------------------------

// An EDS acquisition record the spectrum node can describe a spectrum with.
Qyr::MetadataLib::Metadata Acquisition()
{
    Qyr::MetadataLib::Metadata metadata = EdsRecord();
    metadata.Optics.AccelerationVoltage = 200e3;
    metadata.Optics.BeamCurrent = 1e-9;
    metadata.Optics.BeamConvergence = 0.01;
    metadata.Stage.TiltAlpha = 0.0;
    metadata.Stage.TiltBeta = 0.0;
    return metadata;
}

// Sends four channels through a signal-slot source.
void Emit(Pipeline::SignalSlotSource& source, const std::vector<float>& samples)
{
    // The metadata is sent ahead of the buffer, so the receiver has the record when the spectrum
    // itself arrives.
    source.EmitMetadata(Acquisition());
    Pipeline::SpectrumBufferDescription description;
    // The buffer carries its own calibration, which repeats the one in the record: 10 per channel,
    // starting at 0.
    description.dispersion = 10.0;
    description.offset = 0.0;
    source.EmitBuffer(Pipeline::Buffer(Pipeline::Float32, static_cast<int>(samples.size()), samples.data(), description));
}

std::vector<double> ShownCounts(DataProcessing::SpectrumNode& node)
{
    // The access object is held in a variable until the values are in the returned vector. They
    // would otherwise be read from the plot after access to it had ended.
    const auto access = node.GetPlotPresenter()->Access();
    return access->Plot().GetDisplayPlot(0)->Y();
}

// Waits for the node's pending work first, since the answer would otherwise depend on timing. A
// filter without a spectrum still reports S_OK and hands out null, so it is the pointer that
// decides.
bool FilterHoldsASpectrum(DataProcessing::SpectrumNode& node)
{
    node.Wait();
    ATL::CComPtr<Chromaline::ISpectrum> spectrum;
    EXPECT_EQ(node.GetFilter()->GetSpectrum(&spectrum), S_OK);
    return spectrum != nullptr;
}

TEST_F(SpectrumDisplayFixture, EachPipelineSpectrumIsDrawnByANodeThatALaterOneReplaces)
{
    // The test keeps its own reference to each source, so it can go on sending after the display
    // has replaced or dropped the node that listened.
    auto firstSource = std::make_shared<Pipeline::SignalSlotSource>();
    auto secondSource = std::make_shared<Pipeline::SignalSlotSource>();
    SpectrumOutput first(*experiment, *owner, firstSource, 4);
    SpectrumOutput second(*experiment, *owner, secondSource, 4);

    display->Connect(first);
    DataProcessing::SpectrumNode* firstNode = display->GetSpectrumNode();
    ASSERT_NE(firstNode, nullptr);
    EXPECT_EQ(firstNode->GetVariant(), DataProcessing::SpectrumNode::Variant::SignalSlot);
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    Emit(*firstSource, {4, 5, 6, 7});
    EXPECT_EQ(ShownCounts(*firstNode).size(), 4u);   // the output's pipeline feeds the node
    // Held as a shared pointer, because the node that made it is replaced below while the series
    // is still needed for comparison.
    const Series firstSeries = firstNode->GetPlotPresenter();

    // The same output again is refused before anything changes.
    EXPECT_THROW(display->Connect(first), std::logic_error);
    EXPECT_EQ(display->GetSpectrumNode(), firstNode);

    // Another output: a new node; the replaced one's series leaves the view and its link closes
    // (a spectrum sent to the old output then reaches no freed node).
    display->Connect(second);
    DataProcessing::SpectrumNode* secondNode = display->GetSpectrumNode();
    ASSERT_NE(secondNode, nullptr);
    const Series secondSeries = secondNode->GetPlotPresenter();
    // Replacing the node does not disconnect the first output: two inputs are connected while one
    // node, the second output's, is on display.
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    Emit(*firstSource, {1, 1, 1, 1});
    Pump();
    EXPECT_EQ(view.added, (std::vector<Series>{firstSeries, secondSeries}));
    EXPECT_EQ(view.removed, (std::vector<Series>{firstSeries}));

    // The first output leaves without taking the second one's node along.
    display->Disconnect(first);
    EXPECT_EQ(display->GetSpectrumNode(), secondNode);
    EXPECT_EQ(display->GetInputOperationCount(), 1u);
    display->Disconnect(second);
    EXPECT_EQ(display->GetSpectrumNode(), nullptr);
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    // After the disconnection this spectrum must go nowhere. The following check would show a
    // change on the plot, and a link left open would reach a node that is gone.
    Emit(*secondSource, {1, 1, 1, 1});
    Pump();
    EXPECT_EQ(view.removed, (std::vector<Series>{firstSeries, secondSeries}));
    display->Disconnect(second);   // not connected: ignored
    Pump();
    EXPECT_EQ(view.removed.size(), 2u);
}

TEST_F(SpectrumDisplayFixture, PipelineSourcesGetTheFilterNodeAndStreamsRestartOnANewSource)
{
    // The simulated sources are declared ahead of the outputs that draw on them, so they outlive
    // those outputs if the test ends early.
    PipelineStandIn::SimulatedSpectrumSource simulated;
    // Wraps a simulated source's output as a pipeline source. The kind of source decides the kind
    // of node: this one leads to the Filter variant, while the signal-slot source of the previous
    // test leads to SignalSlot.
    const auto PipelineSource = [](PipelineStandIn::SimulatedSpectrumSource& from) {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        EXPECT_EQ(from.GetOutput(&output), S_OK);
        return std::make_shared<Pipeline::ImagingPipelineSource>(output);
    };
    auto spectrumOutput = std::make_unique<SpectrumOutput>(*experiment, *owner, PipelineSource(simulated), 4);
    display->Connect(*spectrumOutput);
    ASSERT_NE(display->GetSpectrumNode(), nullptr);
    EXPECT_EQ(display->GetSpectrumNode()->GetVariant(), DataProcessing::SpectrumNode::Variant::Filter);
    ASSERT_EQ(simulated.SendSpectrum({5, 5, 5, 5}, nullptr, nullptr), S_OK);
    EXPECT_TRUE(FilterHoldsASpectrum(*display->GetSpectrumNode()));
    // The reset empties the filter but keeps the node, so the same node is asked before and after.
    display->ResetAccumulatedSpectrum();
    EXPECT_FALSE(FilterHoldsASpectrum(*display->GetSpectrumNode()));

    PipelineStandIn::SimulatedSpectrumSource streamed;
    PipelineStandIn::SimulatedSpectrumSource restarted;
    auto stream = std::make_unique<SpectrumStreamOutput>(*owner, PipelineSource(streamed), nullptr);
    display->Connect(*stream);
    // A stream output gets a node apart from the spectrum output's, so both can be connected at
    // once and the input count becomes 2.
    DataProcessing::SpectrumNode* streamNode = display->GetStreamNode();
    ASSERT_NE(streamNode, nullptr);
    EXPECT_EQ(streamNode->GetVariant(), DataProcessing::SpectrumNode::Variant::Filter);
    EXPECT_EQ(display->GetInputOperationCount(), 2u);
    ASSERT_EQ(streamed.SendSpectrum({1, 2, 3, 4}, nullptr, nullptr), S_OK);
    EXPECT_TRUE(FilterHoldsASpectrum(*streamNode));
    // A new source of the stream: the accumulated spectrum starts afresh and the node follows it.
    static_cast<IPipelineOutput&>(*stream).SetSource(PipelineSource(restarted));
    EXPECT_FALSE(FilterHoldsASpectrum(*streamNode));
    ASSERT_EQ(restarted.SendSpectrum({1, 2, 3, 4}, nullptr, nullptr), S_OK);
    EXPECT_TRUE(FilterHoldsASpectrum(*streamNode));

    // Outputs destroyed while connected leave the sources; their nodes stay on the plot.
    stream.reset();
    spectrumOutput.reset();
    EXPECT_EQ(display->GetInputOperationCount(), 0u);
    // Destroying an output differs from disconnecting it. Disconnect takes the node and its series
    // off the plot, as the previous test shows, while here the last spectrum stays visible.
    EXPECT_EQ(display->GetStreamNode(), streamNode);
    Pump();
    EXPECT_TRUE(view.removed.empty());
}

TEST_F(SpectrumDisplayFixture, VisibleUntilTheViewClosesAndMarkersLeaveTheirPositions)
{
    EXPECT_TRUE(display->IsVisible());
    int closing = 0;
    // The handler changes a local counter. The scoped connection is declared after that counter,
    // so it is cut before the counter goes out of scope.
    fastsignals::scoped_connection c = display->ConnectClosingSignal([&] { ++closing; });
    // The closing notice comes in through the model interface, which is the side of the display a
    // view talks to. It hides the display and fires the closing signal once, without destroying
    // anything.
    static_cast<Qyr::Oskel::Model::ISpectrumDisplay&>(*display).AboutToClose();
    EXPECT_FALSE(display->IsVisible());
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(display->HasCapability(Types::DisplayCapability::Plot));
    EXPECT_TRUE(display->HasCapability(Types::DisplayCapability::Spectrum));

    // The markers the view places: position markers only, their positions left in the experiment.
    auto marker = std::make_shared<Presenter::PositionMarker>();
    display->PositionMarkerAdded(12.5, marker, true);
    ASSERT_EQ(display->GetPositionMarkerOverlays().size(), 1u);
    // The experiment owns the position and the overlay merely refers to it, so this pointer can
    // still be used once the display is gone.
    Position* position = display->GetPositionMarkerOverlays()[0]->GetPositionMarker();
    display->UpdatePhysicalScale();   // the x axis of a spectrum display does not change
    const auto presenter = display->PlotDisplayPresenter();   // the view's: outlives the display
    display.reset();
    Pump();
    EXPECT_EQ(view.scales, 0);
    EXPECT_EQ(view.destroyed, 1);
    // Still the experiment's: reading it is valid under the sanitizers, and it can be removed once.
    EXPECT_EQ(position->GetPosition(), 12.5);
    experiment->RemovePositionMarker(position);
}

// ---- Energy and background windows -----------------------------------------------------------

// The modification reasons logged while it lives.
class ExperimentModifications
{
public:
    // The experiment is not used: the log is captured as a whole, so a modification of any
    // experiment in this process would be seen.
    explicit ExperimentModifications(Experiment&) {}
    std::vector<std::string> Reasons() const
    {
        std::vector<std::string> reasons;
        // Searching backwards from position 0 can match at the very start only, so this is a test
        // for the prefix. Lines that mention the text further on are skipped, and matching lines
        // are kept whole.
        for (const auto& line : m_capture.Messages())
            if (line.rfind("Experiment modified from ", 0) == 0)
                reasons.push_back(line);
        return reasons;
    }
    // The reason may stand anywhere in the line, so a caller can pass just the name of the
    // function that modified the experiment. The log is filtered anew on each call.
    bool Has(const std::string& reason) const
    {
        const auto reasons = Reasons();
        return std::any_of(reasons.begin(), reasons.end(),
                           [&](const std::string& line) { return line.find(reason) != std::string::npos; });
    }

private:
    Testing::LogCapture m_capture;
};

// Keeps the names of the calls in one list, so the order of ranges and statistics can be checked.
// Statistics are recorded as "SetCountStatistics", the text the tests compare with; of their
// contents only the latest list is kept.
class RecordingRangeView : public QObject, public View::IRangeMarker
{
public:
    void SetRange(const std::pair<double, double>& range) override { calls.push_back("SetRange"); ranges.push_back(range); }
    void SetSpectraStatistics(const Types::SpectraStatistics& statistics) override
    {
        calls.push_back("SetCountStatistics");
        last = statistics;
    }
    std::vector<std::string> calls;
    std::vector<std::pair<double, double>> ranges;
    Types::SpectraStatistics last;
};

// Records which background windows are attached and detached, by presenter. Holding shared
// pointers lets a test check that exactly the presenter it handed in comes back detached.
class RecordingSpectrumView : public QObject, public View::ISpectrumDisplay
{
public:
    void AddBackgroundWindow(std::shared_ptr<Presenter::RangeMarker> window) override { attached.push_back(window); }
    void RemoveBackgroundWindow(std::shared_ptr<Presenter::RangeMarker> window) override { detached.push_back(window); }
    void ClearEnergyWindows() override {}
    void AddPositionMarkerAt(double position) override { positions.push_back(position); }
    void AddEnergyWindow(std::pair<double, double> range) override { energyWindows.push_back(range); }
    std::vector<std::shared_ptr<Presenter::RangeMarker>> attached;
    std::vector<std::shared_ptr<Presenter::RangeMarker>> detached;
    std::vector<double> positions;
    std::vector<std::pair<double, double>> energyWindows;
};

// The two ends are stored as given, without sorting them. The tests rely on this to build reversed
// ranges such as (100, 10).
Qyr::Imaging::range<double> Ends(double a, double b)
{
    Qyr::Imaging::range<double> r;
    r.minimum = a;
    r.maximum = b;
    return r;
}

TEST_F(SpectrumDisplayFixture, EnergyWindowStatisticsFollowTheSpectraAndTheRange)
{
    QuantifiedSpectrum& first = NewSpectrum(L"first");
    SyntheticOutput& output = ConnectShowing(first);
    EnergyWindow& window = display->AddEnergyWindow(Ends(20.0, 60.0));
    RecordingRangeView rangeView;
    window.GetRangePresenter()->GetViewSource().AttachView(rangeView);
    Pump();   // the list the construction sent
    EXPECT_EQ(rangeView.calls, (std::vector<std::string>{"SetCountStatistics"}));
    rangeView.calls.clear();
    ASSERT_EQ(window.GetStatistics().size(), 1u);
    // The statistics refer weakly to the series they belong to. Locking the reference and
    // comparing addresses proves that the entry is for this spectrum and not for an equal one.
    EXPECT_EQ(window.GetStatistics()[0].spectrum.lock().get(),
              static_cast<Presenter::PlotSeries*>(first.GetPresenter().get()));
    EXPECT_EQ(window.GetStatistics()[0].statistics, first.GetCountStatistics(Ends(20.0, 60.0)));
    // The check before it compares two results of the same calculation and would also hold if both
    // were zero. The ramp is positive in every channel, so the total over 20 to 60 has to be above
    // zero.
    EXPECT_GT(window.GetStatistics()[0].statistics.totalCount, 0.0);

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<QuantifiedSpectrum*> listed;
    };
    QuantifiedSpectrum& second = NewSpectrum(L"second");
    QuantifiedSpectrum& unknown = NewSpectrum(L"unknown");
    // The steps build on each other and must keep this order. The list goes from {first} to
    // {first, second}, stays so on a change and on the removal of a spectrum it never held, and
    // ends as {second}.
    const std::vector<Step> steps{
        {"add", [&] { output.Add(0, second); }, {&first, &second}},
        {"change", [&] { output.EmitSpectrumChanged(second); }, {&first, &second}},
        {"unknown removed", [&] { output.EmitSpectrumRemoved(unknown); }, {&first, &second}},
        {"remove", [&] { output.Remove(0, first); }, {&second}},
    };
    for (const auto& step : steps) {
        step.act();
        Pump();
        // This one stops the test, because the loop below indexes the statistics by the expected
        // size.
        ASSERT_EQ(window.GetStatistics().size(), step.listed.size()) << step.name;
        for (std::size_t i = 0; i < step.listed.size(); ++i)
            EXPECT_EQ(window.GetStatistics()[i].spectrum.lock().get(),
                      static_cast<Presenter::PlotSeries*>(step.listed[i]->GetPresenter().get()))
                << step.name;
        // Every change sends the whole list.
        EXPECT_EQ(rangeView.calls, (std::vector<std::string>{"SetCountStatistics"})) << step.name;
        EXPECT_EQ(rangeView.last.size(), step.listed.size()) << step.name;
        // Clearing the calls lets every step expect exactly one message. That includes the removal
        // of the unknown spectrum, which sends the unchanged list again.
        rangeView.calls.clear();
    }

    // The view moves the window: the range stores it (a modification), the statistics follow, the
    // window sends no range back; the same range again changes nothing.
    ExperimentModifications modifications(*experiment);
    Qyr::Oskel::Model::IRangeMarker& command = window;
    // The range arrives reversed and is kept so, with 100 as its minimum, while the statistics
    // cover the interval from 10 to 100. Counting must order the ends; storing must not.
    command.RangeChanged(Ends(100.0, 10.0));
    Pump();
    EXPECT_EQ(window.GetRange()->GetRange().minimum, 100.0);
    EXPECT_EQ(window.GetStatistics()[0].statistics, second.GetCountStatistics(Ends(10.0, 100.0)));
    EXPECT_EQ(rangeView.calls, (std::vector<std::string>{"SetCountStatistics"}));
    command.RangeChanged(Ends(100.0, 10.0));
    Pump();
    // The calls were not cleared after the first move, so a size of 1 means that repeating the
    // same range sent nothing.
    EXPECT_EQ(rangeView.calls.size(), 1u);
    EXPECT_FALSE(modifications.Reasons().empty());

    display->RemoveEnergyWindow(window);
    EXPECT_TRUE(display->GetEnergyWindowOverlays().empty());
}

TEST_F(SpectrumDisplayFixture, BackgroundWindowsTellModelAndViewMovesInTheirOrder)
{
    QuantifiedSpectrum& shown = NewSpectrum(L"shown");
    ConnectShowing(shown);

    // A window the view made starts at (0, 0), with the statistics over that empty interval.
    auto presenter = std::make_shared<Presenter::RangeMarker>();
    RecordingRangeView rangeView;
    // Attached before the window is built on this presenter, so that the view can receive what the
    // construction sends.
    presenter->GetViewSource().AttachView(rangeView);
    BackgroundWindow window(*experiment, experiment->GetBackgroundWorker(), *display, presenter, true);
    EXPECT_EQ(window.GetRange().minimum, 0.0);
    EXPECT_EQ(window.GetRange().maximum, 0.0);
    ASSERT_EQ(window.GetStatistics().size(), 1u);
    EXPECT_EQ(window.GetStatistics()[0].statistics, shown.GetCountStatistics(Ends(0.0, 0.0)));
    Pump();
    rangeView.calls.clear();
    // What the statistics were when the range-changed signal fired.
    std::vector<Types::EnergyCountStats> heard;
    fastsignals::scoped_connection c = window.ConnectOnRangeChanged(
        [&](const Qyr::Imaging::range<double>&) { heard.push_back(window.GetStatistics()[0].statistics); });

    // A quiet model-side move: the view's SetRange, then the signal, then the new statistics; no
    // modification. The same range again sends nothing.
    {
        ExperimentModifications modifications(*experiment);
        window.SetRange(Ends(20.0, 60.0));
        window.SetRange(Ends(20.0, 60.0));
        Pump();
        EXPECT_EQ(rangeView.calls, (std::vector<std::string>{"SetRange", "SetCountStatistics"}));
        // One entry, although SetRange was called twice. It holds the statistics over (0, 0), so
        // the signal fires while the old ones are still in place; a listener that needs the new
        // values cannot read them at that moment.
        EXPECT_EQ(heard, (std::vector<Types::EnergyCountStats>{shown.GetCountStatistics(Ends(0.0, 0.0))}));
        EXPECT_EQ(window.GetStatistics()[0].statistics, shown.GetCountStatistics(Ends(20.0, 60.0)));
        EXPECT_TRUE(modifications.Reasons().empty());
    }
    // The view moves it: the range marks the experiment modified, the signal fires once, nothing
    // is sent back but the statistics; a reversed range is kept as given.
    {
        ExperimentModifications modifications(*experiment);
        rangeView.calls.clear();
        heard.clear();
        static_cast<Qyr::Oskel::Model::IRangeMarker&>(window).RangeChanged(Ends(60.0, 30.0));
        Pump();
        EXPECT_EQ(rangeView.calls, (std::vector<std::string>{"SetCountStatistics"}));
        EXPECT_EQ(heard.size(), 1u);
        EXPECT_EQ(window.GetRange().minimum, 60.0);
        // The stored minimum stays 60, and the statistics equal those over 30 to 60.
        EXPECT_EQ(window.GetStatistics()[0].statistics, shown.GetCountStatistics(Ends(30.0, 60.0)));
        EXPECT_TRUE(modifications.Has("Range::UpdateRange"));
    }
    // An energy window the model side adds creates its range as a modification; one on the view's
    // presenter does not.
    {
        ExperimentModifications modifications(*experiment);
        // Built on an existing presenter, as for a window that comes from the view. It has to be
        // checked before the next window is added, because the log lines accumulate and the reason
        // would then be present in either case.
        EnergyWindow viewMade(*experiment, experiment->GetBackgroundWorker(), *display, Ends(1.0, 2.0),
                              std::make_shared<Presenter::RangeMarker>());
        EXPECT_FALSE(modifications.Has("Range::UpdateRange"));
        display->AddEnergyWindow(Ends(1.0, 2.0));
        EXPECT_TRUE(modifications.Has("Range::UpdateRange"));
    }
}

// Adds a second display that is tied to quantification settings, next to the inherited one that
// has none. Its background windows and the active windows in the options follow each other in both
// directions.
struct BackgroundSyncFixture : SpectrumDisplayFixture {
    using Windows = std::vector<Qyr::Imaging::Brix::EnergyWindow>;
    // Replaces the settings, to which an earlier synced display still holds a pointer. Callers
    // that use it again must therefore reset the display first, as the tests below do.
    void MakeSynced(const Windows& initial)
    {
        settings = experiment->CreateEdsSpectrumQuantificationSettings();
        // The background method is chosen before the display is built. It is one that works with
        // background windows; when correction is disabled, the display refuses new windows.
        options().SetBgMethodMultiPolynomial(3);
        synced = std::make_unique<SpectrumDisplay>(*experiment, settings.get(), experiment->GetBackgroundWorker(),
                                                   L"synced", 0, true, std::set<Types::DisplayCapability>{});
        synced->SpectrumDisplayPresenter()->GetViewSource().AttachView(spectrumView);
        for (const auto& window : initial)
            synced->AddBackgroundWindow(window);
        Pump();
        // Attaching the initial windows is set-up, so those calls are delivered and dropped. The
        // detached list is left alone, and a caller that reuses the fixture has to clear it.
        spectrumView.attached.clear();
    }
    // The display goes before the settings it points to, and both before the base class destroys
    // the experiment.
    void TearDown() override
    {
        synced.reset();
        settings.reset();
        SpectrumDisplayFixture::TearDown();
    }
    // Looked up on each use, because MakeSynced creates new settings and a reference kept from
    // before would refer to the old ones.
    QuantificationOptionsModel& options() { return settings->GetQuantificationOptionsModel(); }

    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
    RecordingSpectrumView spectrumView;
    std::unique_ptr<SpectrumDisplay> synced;
};

// Orders by the begin and, for equal begins, by the end: (1, 2) comes before (1, 3), and both
// before (2, 0). Windows with equal ends count as equivalent, as std::sort requires.
bool ByEnds(const Qyr::Imaging::Brix::EnergyWindow& a, const Qyr::Imaging::Brix::EnergyWindow& b)
{
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
}

TEST_F(BackgroundSyncFixture, ActiveWindowsMoveAddAndRemoveTheDisplaysWindows)
{
    struct Case {
        const char* name;
        Windows shown;
        Windows wanted;
        Windows after;   // in overlay order
        std::size_t detached;
    };
    // Windows found on both sides are matched first, and what is left over is moved, then removed.
    // From {1,2}, {3,4} to {1,2}, {5,6} the overlay of {3,4} moves and nothing is detached. From
    // two {1,2} to {5,6} one overlay moves and the other is detached. Matched overlays keep their
    // order, which is why "after" can differ from "wanted".
    const std::vector<Case> cases{
        {"same windows, other order", {{3, 4}, {1, 2}}, {{1, 2}, {3, 4}}, {{3, 4}, {1, 2}}, 0},
        {"one moves", {{1, 2}, {3, 4}}, {{1, 2}, {5, 6}}, {{1, 2}, {5, 6}}, 0},
        {"one removed", {{1, 2}, {3, 4}}, {{1, 2}}, {{1, 2}}, 1},
        // Equal windows: each removed or changed window takes one overlay only.
        {"a duplicate goes", {{1, 2}, {1, 2}, {3, 4}}, {{1, 2}, {3, 4}}, {{3, 4}, {1, 2}}, 1},
        {"duplicates move and go", {{1, 2}, {1, 2}}, {{5, 6}}, {{5, 6}}, 1},
    };
    for (const auto& c : cases) {
        synced.reset();
        spectrumView.detached.clear();
        MakeSynced(c.shown);
        ASSERT_EQ(synced->GetEnergyWindowsFromOverlays(), c.shown) << c.name;
        // A copy of the overlay list taken before the change, so the overlays can be compared by
        // identity with those present afterwards.
        const auto before = synced->GetBackgroundWindowOverlays();
        // The options announce new active windows (as a quantification suggesting them would).
        options().SetUserBackgroundWindows(c.wanted);
        Pump();
        EXPECT_EQ(synced->GetEnergyWindowsFromOverlays(), c.after) << c.name;
        EXPECT_EQ(spectrumView.detached.size(), c.detached) << c.name;
        EXPECT_TRUE(spectrumView.attached.empty()) << c.name;
        auto sortedAfter = synced->GetEnergyWindowsFromOverlays();
        auto sortedWanted = c.wanted;
        // The display keeps its own overlay order, so both lists are sorted before comparing.
        // Sorting keeps duplicates, so a lost or doubled window would still show.
        std::sort(sortedAfter.begin(), sortedAfter.end(), ByEnds);
        std::sort(sortedWanted.begin(), sortedWanted.end(), ByEnds);
        EXPECT_EQ(sortedAfter, sortedWanted) << c.name;
        // The settings were not written back with anything else.
        EXPECT_EQ(options().GetBackgroundWindows(), c.wanted) << c.name;
        // A moved window is the same overlay.
        if (std::string(c.name) == "one moves") {
            EXPECT_EQ(synced->GetBackgroundWindowOverlays(), before);
        }
    }

    // Added windows come with an attach.
    synced.reset();
    MakeSynced({{1, 2}});
    options().SetUserBackgroundWindows({{1, 2}, {7, 8}});
    Pump();
    EXPECT_EQ(synced->GetEnergyWindowsFromOverlays(), (Windows{{1, 2}, {7, 8}}));
    // Window (1, 2) was attached during set-up and cleared there, so the single entry belongs to
    // (7, 8).
    EXPECT_EQ(spectrumView.attached.size(), 1u);
}

TEST_F(BackgroundSyncFixture, DraggingWritesTheOptionsAndTheViewIsRefusedWhenWindowsAreOff)
{
    MakeSynced({});
    // With manual windows off, suggested windows become the active ones, so the display takes up
    // the two set in the next line.
    options().UpdateUsingManualWindows(false);
    options().SetSuggestedBackgroundWindows({{1, 2}, {3, 4}});
    // No Pump is needed here: the overlays change within the call to the options, and just the
    // messages to the view travel through the event loop.
    ASSERT_EQ(synced->GetEnergyWindowsFromOverlays(), (Windows{{1, 2}, {3, 4}}));
    ASSERT_FALSE(options().IsUsingUserBackgroundWindows());

    // The view drags the second window.
    Qyr::Oskel::Model::IRangeMarker& command = *synced->GetBackgroundWindowOverlays()[1];
    // Moving one window switches the options to user windows and writes the whole list, so the
    // untouched (1, 2) is carried over along with (3, 9).
    command.RangeChanged(Ends(3.0, 9.0));
    EXPECT_TRUE(options().IsUsingUserBackgroundWindows());
    EXPECT_EQ(options().GetBackgroundWindows(), (Windows{{1, 2}, {3, 9}}));

    // The view draws a window: it joins the options and marks the experiment modified.
    {
        ExperimentModifications modifications(*experiment);
        auto drawn = std::make_shared<Presenter::RangeMarker>();
        synced->BackgroundWindowAdded(drawn);
        EXPECT_EQ(synced->GetBackgroundWindowOverlays().size(), 3u);
        EXPECT_EQ(options().GetBackgroundWindows().size(), 3u);
        EXPECT_TRUE(modifications.Has("SpectrumDisplay::BackgroundWindowAdded"));
        // The window is found by the presenter the view drew it with, and removing it takes it out
        // of the options as well.
        synced->BackgroundWindowRemoved(drawn);
        EXPECT_EQ(options().GetBackgroundWindows(), (Windows{{1, 2}, {3, 9}}));
    }

    // With background windows off, a drawn window is detached again and nothing is marked.
    options().DisableBackgroundCorrection();
    Pump();
    // Calls caused by switching the correction off are delivered and dropped first, so that the
    // refused window is the only one that can appear in the list.
    spectrumView.detached.clear();
    ExperimentModifications modifications(*experiment);
    auto refused = std::make_shared<Presenter::RangeMarker>();
    synced->BackgroundWindowAdded(refused);
    Pump();
    EXPECT_EQ(spectrumView.detached, (std::vector<std::shared_ptr<Presenter::RangeMarker>>{refused}));
    EXPECT_TRUE(modifications.Reasons().empty());
}

TEST_F(BackgroundSyncFixture, ActiveWindowProcessingCanBeSwitchedOff)
{
    MakeSynced({});
    options().UpdateUsingManualWindows(false);
    synced->ActiveWindowsProcessingEnabled(false);
    // The options accept the suggestion while processing is off, but the display does not follow
    // it.
    options().SetSuggestedBackgroundWindows({{1, 2}});
    EXPECT_TRUE(synced->GetEnergyWindowsFromOverlays().empty());
    synced->ActiveWindowsProcessingEnabled(false);   // unchanged: nothing
    EXPECT_TRUE(synced->GetEnergyWindowsFromOverlays().empty());
    // Switching back on applies the windows the options hold at that moment; no new announcement
    // is needed to catch up.
    synced->ActiveWindowsProcessingEnabled(true);
    EXPECT_EQ(synced->GetEnergyWindowsFromOverlays(), (Windows{{1, 2}}));

    // Element colours go to the settings, the presenter is the settings' own.
    EXPECT_EQ(synced->QuantificationSettingsPresenter(), settings->Presenter());
    EXPECT_EQ(display->QuantificationSettingsPresenter(), nullptr);
}

TEST_F(SpectrumDisplayFixture, AnEelsGroupKeepsItsWindowsStatisticsWithoutModifyingTheExperiment)
{
    QuantifiedSpectrum& shown = NewSpectrum(L"shown");
    SyntheticOutput& output = ConnectShowing(shown);

    auto marker = std::make_shared<Presenter::PositionMarker>();
    auto background = std::make_shared<Presenter::RangeMarker>();
    auto signal = std::make_shared<Presenter::RangeMarker>();
    RecordingRangeView backgroundView;
    RecordingRangeView signalView;
    background->GetViewSource().AttachView(backgroundView);
    signal->GetViewSource().AttachView(signalView);

    // Started before the group is added, so the final check covers the creation of the group, its
    // moves and its range changes.
    ExperimentModifications modifications(*experiment);
    display->EelsEnergyRangesGroupAdded(50.0, marker, background, signal);
    ASSERT_EQ(display->GetEelsEnergyRangesGroupOverlays().size(), 1u);
    EelsEnergyRangesGroup& group = *display->GetEelsEnergyRangesGroupOverlays()[0];
    EelsSignalWindow& signalWindow = *group.GetEelsSignalWindow();
    EelsBackgroundWindow& backgroundWindow = *group.GetEelsBackgroundWindow();
    Pump();
    // Both windows start at (0, 0) and send statistics for the spectrum already shown.
    EXPECT_EQ(signalWindow.GetRange().minimum, 0.0);
    EXPECT_EQ(signalWindow.GetRange().maximum, 0.0);
    EXPECT_EQ(signalView.calls, (std::vector<std::string>{"SetCountStatistics"}));
    EXPECT_EQ(backgroundWindow.GetRange().maximum, 0.0);
    EXPECT_EQ(backgroundView.last.size(), 1u);
    signalView.calls.clear();

    // The middle position arrives through the position marker interface, since the group itself
    // stands behind the marker the view placed.
    static_cast<Qyr::Oskel::Model::IPositionMarker&>(group).PositionChanged(70.0);
    EXPECT_EQ(group.GetMiddlePosition(), 70.0);

    Qyr::Oskel::Model::IRangeMarker& command = signalWindow;
    command.RangeChanged(Ends(20.0, 90.0));
    Pump();
    EXPECT_EQ(signalView.calls, (std::vector<std::string>{"SetCountStatistics"}));
    EXPECT_EQ(signalWindow.GetStatistics()[0].statistics, shown.GetCountStatistics(Ends(20.0, 90.0)));
    command.RangeChanged(Ends(20.0, 90.0));
    signalWindow.SetRange(Ends(30.0, 40.0));   // the view hears of it; the statistics stay
    command.RangeChanged(Ends(30.0, 40.0));
    Pump();
    // The repeated (20, 90) sends nothing. SetRange then tells the view (30, 40) without counting
    // again, and the view's report of that same range is no change. The statistics therefore still
    // belong to 20 to 90, unlike in a background window, where SetRange renews them.
    EXPECT_EQ(signalView.calls, (std::vector<std::string>{"SetCountStatistics", "SetRange"}));
    EXPECT_EQ(signalWindow.GetStatistics()[0].statistics, shown.GetCountStatistics(Ends(20.0, 90.0)));
    EXPECT_TRUE(modifications.Reasons().empty());

    // Removing the group destroys its windows: later spectra reach neither.
    display->EelsEnergyRangesGroupRemoved(std::make_shared<Presenter::PositionMarker>());
    EXPECT_EQ(display->GetEelsEnergyRangesGroupOverlays().size(), 1u);
    display->EelsEnergyRangesGroupRemoved(marker);
    EXPECT_TRUE(display->GetEelsEnergyRangesGroupOverlays().empty());
    Pump();
    // Messages still under way are delivered and dropped, so anything recorded after the next
    // spectrum could only come from a window that is still listening.
    signalView.calls.clear();
    output.Add(0, NewSpectrum(L"later"));
    Pump();
    EXPECT_TRUE(signalView.calls.empty());
}

} // namespace SpectrumDisplayTests
