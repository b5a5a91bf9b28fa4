// The spectrum node on the EDX spectrum filter stand-in fed by the simulated spectrum source, and
// its signal-slot variant: defaults, view calls, begin energy, spectra reaching the presenter,
// exports, a filter without a spectrum, and destruction.
#include "SpectrumNode.h"
#include "NodeTestSupport.h"

#include "Exporting/PlotExport.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "Pipeline/PipelineEnds.h"
#include "Widgets/PlotSeries.h"
#include "Widgets/SpectrumPresenters.h"
#include "conduvia/EdxQuantification.h"
#include "pipelinesim/SimulatedSpectrumSource.h"

#include "BrixLib/Kfactors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace SpectrumNodeTests {

using namespace Qyr::Oskel;
namespace Brix = Qyr::Imaging::Brix;
using DataProcessing::SpectrumNode;
using Qyr::MetadataLib::AnalyticalDetector;
using Qyr::MetadataLib::Metadata;
using Threading::BackgroundWorker;

// Stores each call of the presenter as a short text in order of arrival, so a test can compare a
// whole sequence at once. The tests run the Qt event loop before they read the list, because calls
// may still be queued until then.
class RecordingPlotView : public QObject, public View::IPlotSeries
{
public:
    void DataChanged() override { calls.push_back(L"data"); }
    void SetPlotColor(int plot, const QColor&) override { calls.push_back(L"color " + std::to_wstring(plot)); }
    void SetPlotLabel(int plot, const std::wstring& label) override
    {
        calls.push_back(L"label " + std::to_wstring(plot) + L" " + label);
    }
    void SetYScale(const Types::QuantityName& scale) override { calls.push_back(L"y " + scale.first + L"/" + scale.second); }
    void SetXScale(const Types::QuantityName& scale) override { calls.push_back(L"x " + scale.first + L"/" + scale.second); }
    void SetUsePrimaryAxis(bool) override { calls.push_back(L"axis"); }
    void SetYAxisScaleType(int type) override { calls.push_back(L"scale " + std::to_wstring(type)); }
    void Close() override { calls.push_back(L"close"); }
    void SetSeriesLabel(const std::wstring& label) override { calls.push_back(L"series " + label); }
    // Leaves out the redraw requests, whose number is not what the text tests are about.
    std::vector<std::wstring> Texts()
    {
        std::vector<std::wstring> texts;
        for (const auto& call : calls)
            if (call != L"data")
                texts.push_back(call);
        return texts;
    }
    std::vector<std::wstring> calls;
};

// A temporary folder, removed with its files.
struct Folder {
    // The path carries the process id, so parallel test processes do not delete each other's
    // files. Two instances alive at once in one process would share the folder, and the first one
    // destroyed would remove it for both.
    Folder() : path(std::filesystem::temp_directory_path() / ("spectrum-node-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Returns the lines without their line ends, dropping the carriage return that getline leaves
// behind. A file that cannot be opened gives an empty list, so callers check the number of lines
// before they index.
std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Makes one analytical detector per energy, in the given order; an empty list gives metadata
// without detectors.
Metadata WithBeginEnergies(const std::vector<std::int32_t>& energies)
{
    Metadata metadata;
    for (std::int32_t energy : energies) {
        auto detector = std::make_unique<AnalyticalDetector>();
        detector->BeginEnergy = energy;
        metadata.Detectors.push_back(std::move(detector));
    }
    return metadata;
}

// Built on first use and kept until the program ends, so it outlives every node the fixtures
// create from it.
const Brix::KfactorDb& Database()
{
    static const Brix::KfactorDb database{Brix::AtomicInfo()};
    return database;
}

TEST(SpectrumNodeBeginEnergy, LargestBeginEnergyOfTheAnalyticalDetectors)
{
    // Minus infinity stands for no begin energy. It lies below every channel energy, so used as a
    // cut-off it removes nothing, whereas 0 would clear the channels at negative energies.
    const double none = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(SpectrumNode::BeginEnergy(Metadata()), none);
    Metadata withoutValue;
    withoutValue.Detectors.push_back(std::make_unique<AnalyticalDetector>());
    // A null entry in the detector list has to be skipped, just like a detector that carries no
    // begin energy.
    withoutValue.Detectors.push_back(nullptr);
    EXPECT_EQ(SpectrumNode::BeginEnergy(withoutValue), none);
    EXPECT_EQ(SpectrumNode::BeginEnergy(WithBeginEnergies({100})), 100.0);
    // The two orders of the same energies tell the maximum apart from simply taking the first or
    // the last detector.
    EXPECT_EQ(SpectrumNode::BeginEnergy(WithBeginEnergies({100, 250})), 250.0);
    EXPECT_EQ(SpectrumNode::BeginEnergy(WithBeginEnergies({250, 100})), 250.0);
}

// Runs the node with its filter: the simulated source is connected to the filter's input, Send
// pushes a frame through and waits, and Plot0 reads what the presenter shows. The worker is
// declared before the node, so it is destroyed after it.
class FilterNodeFixture : public NodeTestSupport::MtaTest
{
protected:
    void SetUp() override
    {
        MtaTest::SetUp();
        node = std::make_unique<SpectrumNode>(Database(), worker);
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ASSERT_EQ(source.GetOutput(&output), S_OK);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ASSERT_EQ(node->GetFilter()->get_Input(&input), S_OK);
        ASSERT_EQ(input->Connect(output), S_OK);
    }
    void TearDown() override
    {
        // The node goes first, while the worker it was given still exists. The wait on the worker
        // follows, and the base class is torn down last, in the reverse order of SetUp.
        node.reset();
        worker.Wait();
        MtaTest::TearDown();
    }
    // Sends float counts (10 eV per channel from 0) with detectors of the begin energies.
    void Send(const std::vector<float>& counts, const std::vector<std::int32_t>& beginEnergies = {})
    {
        // The assertions in this helper leave only the helper when they fail; the test that called
        // it goes on with the filter as it was.
        ATL::CComPtr<Chromaline::ISpectrumInfo> info;
        ASSERT_EQ(PipelineStandIn::CreateEdsSpectrumInfo({}, static_cast<long>(counts.size()), &info), S_OK);
        auto metadata = NodeTestSupport::NewMetadata();
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(WithBeginEnergies(beginEnergies), metadata);
        ASSERT_EQ(source.SendSpectrum(counts, info, metadata), S_OK);
        // Without this wait a test could read the plot or export before the frame has been handled
        // on the worker.
        node->Wait();
    }
    std::vector<double> Plot0()
    {
        // The access object guards the plot while its values are copied. It ends with the
        // function, so no test holds it while it sends the next frame.
        const auto access = node->GetPlotPresenter()->Access();
        return access->Plot().GetDisplayPlot(0)->Y();
    }

    BackgroundWorker worker{"SpectrumDisplay"};
    PipelineStandIn::SimulatedSpectrumSource source;
    std::unique_ptr<SpectrumNode> node;
};

TEST_F(FilterNodeFixture, ANewNodeShowsItsDefaults)
{
    EXPECT_EQ(node->GetSeriesLabel(), L"Spectrum");
    EXPECT_EQ(node->GetPlotLabel(), L"Spectrum");
    EXPECT_EQ(node->GetYScale(), std::make_pair(std::wstring(L"Intensity"), std::wstring(L"Counts")));
    EXPECT_EQ(node->GetXScale(), std::make_pair(std::wstring(L"Energy"), std::wstring(L"eV")));
    const auto access = node->GetPlotPresenter()->Access();
    const auto plots = access->Plot().Plots();
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0].kind, 1);
    EXPECT_EQ(plots[0].colorA, QColor(0, 150, 50, 255));
    EXPECT_EQ(plots[0].colorB, QColor(0, 150, 50, 255));
    EXPECT_TRUE(plots[0].flag);
    EXPECT_EQ(plots[0].rectangle.right(), 20000.0);

    EXPECT_TRUE(node->GetSink(1));
    // Ids 0, 1 and 9 cover an unused low id, the id that is valid for the sink, and one far out of
    // range; the node offers no source under any of them.
    for (std::size_t id : {0u, 1u, 9u})
        EXPECT_FALSE(node->GetSource(id)) << id;
    EXPECT_EQ(node->GetInputIds(), std::vector<std::size_t>{1});
    try {
        node->GetSettings();
        ADD_FAILURE() << "no error";
    } catch (const DataProcessing::NotFoundException& error) {
        EXPECT_STREQ(error.what(), "Node has no settings");
    }
}

TEST_F(FilterNodeFixture, OneViewCallPerChangedText)
{
    RecordingPlotView view;
    auto& viewSource = node->GetPlotPresenter()->GetViewSource();
    viewSource.AttachView(view);
    // Attaching may bring calls of its own. They are delivered here and then discarded, so that
    // the list compared below holds only what the setters caused.
    QCoreApplication::processEvents();
    view.calls.clear();
    // This pair equals the node's default and must not reach the view. The next line changes the
    // unit and gives one call, and its repetition gives none, so three calls leave a single entry.
    node->SetXScale(L"Energy", L"eV");
    node->SetXScale(L"Energy", L"keV");
    node->SetXScale(L"Energy", L"keV");
    node->SetSeriesLabel(L"Spectrum");
    node->SetSeriesLabel(L"EDS");
    node->SetPlotLabel(3, L"Spectrum");   // compared with the one stored label whatever the index
    node->SetPlotLabel(3, L"Map 1");
    node->SetYAxisScaleType(Types::ScaleType::Logarithmic);
    node->SetYAxisScaleType(Types::ScaleType::Logarithmic);   // forwarded only, never stored
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Texts(), (std::vector<std::wstring>{L"x Energy/keV", L"series EDS", L"label 3 Map 1", L"scale 1",
                                                       L"scale 1"}));
    viewSource.DetachView(view);
}

TEST_F(FilterNodeFixture, SpectraReachThePlotAboveTheBeginEnergy)
{
    node->OnSpectrumEvent(VARIANT_FALSE);
    EXPECT_TRUE(Plot0().empty());
    // The counts are the channel number plus one, with 10 eV per channel. Channel 9 covers 90 to
    // 100 eV and is cleared; channel 10 begins at 100 eV and keeps its 11.
    Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {100});
    // The presenter's cut-off is the detectors' begin energy: channels from 100 eV keep their counts.
    const auto values = Plot0();
    ASSERT_EQ(values.size(), 15u);
    EXPECT_EQ(values[9], 0.0);
    EXPECT_EQ(values[10], 11.0);
    // 145 eV falls into channel 14, which covers 140 to 150 eV and holds 15 counts.
    EXPECT_EQ(node->GetPlotPresenter()->GetCountsAt(145.0), 15);
}

TEST_F(FilterNodeFixture, ExportsTextAndMsaFromTheFilterSpectrum)
{
    Folder folder;
    Send({3, 0, 7}, {250, 100});   // begin energy 250: every channel centre lies below it
    Exporting::PlotExportLabels labels{L"Spectrum", L"Energy", L"eV", L"Intensity", L"Counts"};
    const auto txt = folder.path / "s.txt";
    node->ExportSpectrum(txt.wstring(), Exporting::TXT, labels);
    const auto lines = ReadLines(txt);
    ASSERT_EQ(lines.size(), 3u);
    // The centres are 5, 15 and 25 eV, all below 250, so each count is written as 0. The lines
    // themselves stay: the cut-off clears values but never shortens the file.
    EXPECT_EQ(lines[0], "5.000000e+00;0.000000e+00");
    EXPECT_EQ(lines[2], "2.500000e+01;0.000000e+00");

    Send({3, 0, 7});   // no begin energy: all values
    labels.XAxisUnit = L"px";
    // Writes to the same path as before. Exactly three lines afterwards show that the old content
    // was replaced and not appended to.
    node->ExportSpectrum(txt.wstring(), Exporting::TXT, labels);
    EXPECT_EQ(ReadLines(txt), (std::vector<std::string>{"5;3.000000e+00", "15;0.000000e+00", "25;7.000000e+00"}));

    const auto msa = folder.path / "s.msa";
    node->ExportSpectrum(msa.wstring(), Exporting::MSA, labels);
    const auto msaLines = ReadLines(msa);
    const auto has = [&](const std::string& line) {
        return std::find(msaLines.begin(), msaLines.end(), line) != msaLines.end();
    };
    EXPECT_TRUE(has("#NPOINTS     : 3"));
    EXPECT_TRUE(has("#XPERCHAN    : 10"));
    EXPECT_TRUE(has("#OFFSET      : 0"));
    const auto data = std::find(msaLines.begin(), msaLines.end(), "#SPECTRUM    : ");
    ASSERT_NE(data, msaLines.end());
    // Makes sure that the four lines after the heading exist before the iterators data + 1 and
    // data + 5 are used.
    ASSERT_GE(msaLines.end() - data, 5);
    EXPECT_EQ((std::vector<std::string>(data + 1, data + 5)), (std::vector<std::string>{"3", "0", "7", "#ENDOFDATA   : "}));

    EXPECT_THROW(node->ExportSpectrum((folder.path / "s.png").wstring(), Exporting::PNG, labels), std::runtime_error);
    // Nothing has been modelled here, so the request neither throws nor leaves a file behind.
    node->ExportBackground((folder.path / "b.txt").wstring(), Exporting::TXT, labels);
    EXPECT_FALSE(std::filesystem::exists(folder.path / "b.txt"));

    // The model's export composes the title and the file name from the node's texts.
    node->SetSeriesLabel(L"EDS");
    node->SetPlotLabel(0, L"Map 1");
    const std::wstring base = (folder.path / "e").wstring();
    node->Export(base, Exporting::TXT, 1.0);
    // The expected name comes from the same helper, with the series label before the plot label.
    // The order matters, and the title below joins the two in the same way to EDS-Map 1.
    const std::wstring expected = Exporting::PlotExportHelper().GenerateExportFilename(base, {L"EDS", L"Map 1"}, Exporting::TXT);
    EXPECT_TRUE(std::filesystem::exists(expected));
    Exporting::PlotExportDataSet dataSet;
    node->ExportToSingleFile(Exporting::CSV, {}, 1.0, &dataSet);
    ASSERT_EQ(dataSet.Columns.size(), 1u);
    EXPECT_EQ(dataSet.Columns[0].Name, L"EDS-Map 1");
    EXPECT_EQ(dataSet.Series[0].Y, (std::vector<double>{3, 0, 7}));
    // The data set is passed as a pointer, and null is refused with an exception of its own type,
    // apart from the runtime errors for formats and missing spectra.
    EXPECT_THROW(node->ExportToSingleFile(Exporting::CSV, {}, 1.0, nullptr), std::invalid_argument);
}

TEST_F(FilterNodeFixture, AFilterWithoutASpectrumChangesNothingAndRefusesExports)
{
    // The stand-in answers GetSpectrum and GetMetadata with S_OK and no object before any frame.
    node->OnSpectrumEvent(VARIANT_TRUE);
    EXPECT_TRUE(Plot0().empty());
    Folder folder;
    try {
        node->ExportSpectrum((folder.path / "x.txt").wstring(), Exporting::TXT, {});
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to retrieve spectrum, the filter holds no spectrum");
    }
    Send({1, 2}, {0});
    // The reset empties the filter but not the plot. The export therefore fails as it did before
    // the first frame, while the event that follows finds no spectrum and leaves the shown values
    // alone.
    node->ResetAccumulatedSpectrum();
    EXPECT_THROW(node->ExportSpectrum((folder.path / "x.txt").wstring(), Exporting::TXT, {}), std::runtime_error);
    node->OnSpectrumEvent(VARIANT_TRUE);
    EXPECT_EQ(Plot0(), (std::vector<double>{1, 2}));   // what was shown stays
}

TEST_F(FilterNodeFixture, DestructionClosesTheViewDisconnectsAndStopsEvents)
{
    RecordingPlotView view;
    // This copy of the pointer keeps the presenter alive after the node is gone, which the detach
    // at the end of the test needs.
    auto presenter = node->GetPlotPresenter();
    presenter->GetViewSource().AttachView(view);
    Widgets::PlotViewReceiver receiver;
    node->ConnectPlotTarget(&receiver);
    Send({5, 5});
    node.reset();
    // Delivers what the node's destruction has queued for the view; without it the close call
    // might not have arrived yet.
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.calls.empty());
    EXPECT_EQ(view.calls.back(), L"close");
    const auto calls = receiver.Calls();
    // One connect from ConnectPlotTarget and one disconnect from the node's destructor, in that
    // order.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].connect);
    EXPECT_FALSE(calls[1].connect);
    presenter->GetViewSource().DetachView(view);
}

// Runs the variant without a filter: buffers and metadata come from a signal source connected to
// sink 1. There is no Send helper with a wait here, because the node handles an emitted buffer
// before EmitBuffer returns.
class SignalSlotNodeFixture : public NodeTestSupport::MtaTest
{
protected:
    void SetUp() override
    {
        MtaTest::SetUp();
        node = std::make_unique<SpectrumNode>(Database(), worker, SpectrumNode::Variant::SignalSlot);
        node->GetSink(1)->Connect(source);
    }
    void TearDown() override
    {
        node.reset();
        MtaTest::TearDown();
    }
    // Fills in the acquisition values that the node needs to make the spectrum information from a
    // buffer. The begin energy of 20 also gives the cut-off that the buffer test relies on.
    static Metadata Acquisition()
    {
        Metadata metadata = WithBeginEnergies({20});
        metadata.Optics.AccelerationVoltage = 200e3;
        metadata.Optics.BeamCurrent = 1e-9;
        metadata.Optics.BeamConvergence = 0.01;
        metadata.Stage.TiltAlpha = 0.0;
        metadata.Stage.TiltBeta = 0.0;
        return metadata;
    }

    BackgroundWorker worker{"SpectrumDisplay"};
    Pipeline::SignalSlotSource source;
    std::unique_ptr<SpectrumNode> node;
};

TEST_F(SignalSlotNodeFixture, BuffersBecomeTheShownSpectrum)
{
    EXPECT_FALSE(node->GetFilter());
    // The metadata has to be emitted before the buffer, since the node combines a buffer with the
    // metadata it received last.
    source.EmitMetadata(Acquisition());
    const std::vector<float> samples{4, 5, 6, 7};
    Pipeline::SpectrumBufferDescription description;
    description.dispersion = 10.0;
    description.offset = 0.0;
    source.EmitBuffer(Pipeline::Buffer(Pipeline::Float32, 4, samples.data(), description));
    const auto access = node->GetPlotPresenter()->Access();
    // The channels start at 0, 10, 20 and 30 eV. The begin energy of 20 clears the first two and
    // keeps 6 and 7.
    EXPECT_EQ(access->Plot().GetDisplayPlot(0)->Y(), (std::vector<double>{0, 0, 6, 7}));
    // Without acquisition values the spectrum information cannot be made: the emitter hears it.
    source.EmitMetadata(Metadata());
    EXPECT_THROW(source.EmitBuffer(Pipeline::Buffer(Pipeline::Float32, 4, samples.data(), description)),
                 std::invalid_argument);
}

TEST_F(SignalSlotNodeFixture, ExportsAreRefusedAndResetAndWaitDoNothing)
{
    Folder folder;
    const auto path = (folder.path / "s.txt").wstring();
    // All three ways to export the measured spectrum end in the same error, because each of them
    // needs the filter that this variant does not have.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { node->ExportSpectrum(path, Exporting::TXT, {}); },
             [&] { node->Export(path, Exporting::TXT, 1.0); },
             [&] {
                 Exporting::PlotExportDataSet dataSet;
                 node->ExportToSingleFile(Exporting::CSV, {}, 1.0, &dataSet);
             }}) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unable to retrieve spectrum, no filter is instantiated");
        }
    }
    // Unlike the measured spectrum, the derived curves are passed over silently: no exception, and
    // no file at the path, as the last check confirms.
    node->ExportBackground(path, Exporting::TXT, {});
    node->ExportModelled(path, Exporting::TXT, {});
    node->ExportResidual(path, Exporting::TXT, {});
    node->ResetAccumulatedSpectrum();
    node->Wait();
    node->OnSpectrumEvent(VARIANT_TRUE);
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace SpectrumNodeTests
