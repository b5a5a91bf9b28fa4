// The EDS image quantification operation on the real image-quantification node over a simulated
// spectrum cube: oxygen counts on the left, silicon in the middle band and iron on the right of an
// 8 x 8 scan. Elements 8, 14 and 26 are selected; the section prints the three element outputs
// with the node outputs that feed them and their image stores, then sends a burst of settings
// changes (four element selections, three line selections of iron, three image-filter switches, three
// kernel sizes) and prints the node runs they cost (one per throttle group), and last follows the
// settings model's state through the source's pre-filtering progress, busy and back to idle.
#include "DemoSection.h"
#include "HostExperimentParts.h"

#include "Experiment/Experiment.h"
#include "Image/Image.h"
#include "Markers/Markers.h"
#include "Operations/ImageQuantificationOperation.h"
#include "Operations/TypedOutputs.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/SafeArray.h"
#include "Spectra/SpectrumCube.h"
#include "Strings/StringConversion.h"
#include "Threading/BackgroundWorker.h"

#include "CheckedCoCreateInstance.h"
#include "Diagnostics/Logger.h"
#include "chromaline/Chromaline.h"

#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ImageQuantificationSection {

using namespace Qyr::Oskel;
using namespace Qyr::Oskel::DataModel;

constexpr int kSide = 8;
constexpr int kBins = 512;
constexpr double kDispersion = 20.0;

// Keeps the node-change records of the operation.
class RunRecorder : public boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
{
public:
    void consume(const boost::log::record_view& record)
    {
        const auto text = record[Logger::message];
        if (text && text->rfind("ImageQuantificationOperation::QuantNodeChange = ", 0) == 0)
            runs.push_back(*text);
    }
    std::vector<std::string> runs;
};

class SourceOperation : public Operation
{
public:
    explicit SourceOperation(Experiment& experiment) : Operation(experiment), output(*this) {}
    void Disconnect() override {}
    void UpdateProgress(const ProgressMap&) override {}
    SpectrumImageOutput output;
};

// Counts of the three elements' K lines (and oxygen's) by region, as events of x, y and bin.
void FillCube(SpectrumCube& cube)
{
    auto size = Qyr::CheckedCoCreateInstance<QyrComTypesLib::ISize2DInt>(QyrComTypesLib::CLSID_Size2DInt);
    size->put_Width(kSide);
    size->put_Height(kSide);
    auto factory =
        Qyr::CheckedCoCreateInstance<Chromaline::ISpectrumImageFactory>(Chromaline::CLSID_SpectrumImageFactory);
    ATL::CComPtr<Chromaline::ISpectrumInfo> info;
    factory->CreateSpectrumInfo(&info);
    info->put_Offset(0.0);
    info->put_Dispersion(kDispersion);
    info->put_StopEnergy(kDispersion * kBins);
    auto metadata = Qyr::CheckedCoCreateInstance<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    cube.Create(size, kBins, Chromaline::SpectrumEncoding_UInt16, info, metadata);

    struct Event {
        std::uint16_t x, y, bin;
    };
    std::vector<Event> events;
    for (std::uint16_t y = 0; y < kSide; ++y)
        for (std::uint16_t x = 0; x < kSide; ++x) {
            const double energy = x < 3 ? 525.0 : x < 5 ? 1740.0 : 6400.0;
            const auto bin = static_cast<std::uint16_t>(energy / kDispersion);
            for (int count = 0; count < 20 + x; ++count)
                events.push_back({x, y, bin});
        }
    const auto n = static_cast<ULONG>(events.size());
    Qyr::SafeArray array(VT_UI2, {SAFEARRAYBOUND{n, 0}, SAFEARRAYBOUND{3, 0}});
    void* raw = nullptr;
    ::SafeArrayAccessData(array.get(), &raw);
    auto* words = static_cast<std::uint16_t*>(raw);
    for (ULONG i = 0; i < n; ++i) {
        words[i] = events[i].x;
        words[n + i] = events[i].y;
        words[2 * n + i] = events[i].bin;
    }
    ::SafeArrayUnaccessData(array.get());
    auto write = cube.GetWriteAccess();
    write.get()->AddEvents(array.get(), static_cast<LONG>(3 * n));
}

std::string Symbol(int z)
{
    return z == 8 ? "O" : z == 14 ? "Si" : z == 26 ? "Fe" : std::to_string(z);
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Image quantification: EDS element maps of a spectrum image");
    QyrHost::HostLogic logic;
    Threading::BackgroundWorker worker("ImageQuantification", Threading::BackgroundWorker::NO_WARNING_HANDLER,
                                       Threading::MULTI_THREADED);
    auto recorder = boost::make_shared<boost::log::sinks::synchronous_sink<RunRecorder>>();
    boost::log::core::get()->add_sink(recorder);

    std::unique_ptr<Experiment> experiment;
    std::unique_ptr<ImageQuantificationSettingsModel> settings;
    std::unique_ptr<SourceOperation> source;
    std::unique_ptr<ImageQuantificationOperation> operation;
    std::vector<std::unique_ptr<Image>> maps;
    std::vector<fastsignals::scoped_connection> connections;
    QyrHost::Checks check;

    worker.Call([&] {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        experiment = std::make_unique<Experiment>(
            ExperimentContext(std::make_unique<Qyr::Oskel::DataModel::OperationFactories>(), worker, logic));
        settings = std::make_unique<ImageQuantificationSettingsModel>(worker, Types::QuantificationSettingsType::SpectrumImage);
        for (int z : {26, 8, 14})
            settings->GetPeriodicTableModel().SetElementSelected(z, true);

        source = std::make_unique<SourceOperation>(*experiment);
        SpectrumCube* cube = experiment->CreateSpectrumCube(nullptr, false);
        FillCube(*cube);
        source->output.SetSpectrumCube(cube);

        // The operation makes its own node over the spectral library's root object.
        operation = std::make_unique<ImageQuantificationOperation>(*experiment, worker, *settings);
        operation->DisableDebugLogging();
        operation->Connect(source->output);
        operation->SetupQuantNode(0.0, kDispersion);
        for (int z : operation->GetElements()) {
            maps.push_back(std::make_unique<Image>(*experiment, Qyr::Imaging::size_2d<unsigned int>{kSide, kSide},
                                                   Qyr::Imaging::PixelType::type(8)));
            operation->AddElement(z, maps.back().get(), &operation->ElementalMapOutput(z));
        }
        operation->Reconnect();

        auto& node = dynamic_cast<DataProcessing::EdsImageQuantificationNode&>(operation->GetNode());
        const auto ids = node.GetElementMapOutputs();
        QyrHost::Line("Element outputs (the node lists " + std::to_string(ids.size()) + " element-map outputs):");
        // The node hands out a fresh source object over the same output each time it is asked, so
        // the element output is matched to its node output by rank, as the operation wires them.
        std::size_t rank = 0;
        for (int z : operation->GetElements()) {
            auto fed = dynamic_cast<IPipelineOutput&>(operation->ElementalMapOutput(z)).GetSource();
            const std::string from =
                fed && rank < ids.size() ? "node output " + std::to_string(ids[rank]) : std::string("no node output");
            QyrHost::Line("  " + Symbol(z) + ": output id " +
                          std::to_string(dynamic_cast<Output&>(operation->ElementalMapOutput(z)).GetOutputId()) +
                          ", fed by " + from + ", image store " +
                          (operation->HasStore(z) ? "writing into its element map" : "none"));
            // The first elements by rank each take a node output.
            if (rank < ids.size())
                check.That(Symbol(z) + "'s map output is fed by a node output", static_cast<bool>(fed), from);
            ++rank;
        }
    });
    worker.Wait();
    recorder->locked_backend()->runs.clear();

    // A burst of edits, all made before the worker gets to the first throttled run.
    worker.Call([&] {
        auto& table = settings->GetPeriodicTableModel();
        auto& eds = settings->GetEdsElementSettingsModel();
        auto& options = settings->GetQuantificationOptionsModel();
        table.SetElementSelected(29, true);
        table.SetElementSelected(29, false);
        table.SetElementSelected(13, true);
        table.SetElementSelected(13, false);
        for (bool selected : {true, false, true})
            eds.SetLineSelected(26, Qyr::Imaging::Brix::KB1, selected);
        options.ImageFilterUseChanged(true);
        options.ImageFilterUseChanged(false);
        options.ImageFilterUseChanged(true);
        for (double size : {5.0, 7.0, 9.0})
            options.KernelFilterSizeChanged(size);
    });
    worker.Wait();
    const auto runs = recorder->locked_backend()->runs;
    QyrHost::Line("Node runs after a burst of 13 settings changes:");
    for (const auto& run : runs)
        QyrHost::Line("  " + run);
    // Each throttle group runs once with the burst's last settings: selection, lines, filter use,
    // kernel size.
    check.Equal("node runs after the burst", std::size_t{4}, runs.size());

    worker.Call([&] {
        QyrHost::Line("Quantification state while the source pre-filters:");
        connections.emplace_back(settings->ConnectQuantificationStateChangedSignal([](const Types::QuantificationState& state) {
            QyrHost::Line(std::string("  state ") + (state == Types::QuantificationState::Busy ? "busy" : "idle"));
        }));
        static_cast<IOutput&>(source->output).UpdateProgress({{Types::ProcessingStep{2}, 0.5}});
        static_cast<IOutput&>(source->output).UpdateProgress({{Types::ProcessingStep{2}, 1.0}});
        operation->LogUpdateCountsPerPixel();
        QyrHost::Line("Experiment log: " + Conversion::String::ToUtf8(experiment->GetLogText().GetText()));

        connections.clear();
        operation->Disconnect();
        operation.reset();
        source.reset();
        maps.clear();
        settings.reset();
        experiment.reset();
        ::CoUninitialize();
    });
    boost::log::core::get()->remove_sink(recorder);
    return check.Result();
}

const QyrHost::RegisterSection g_imageQuantificationSection(70, "image-quantification", Run);

} // namespace ImageQuantificationSection
