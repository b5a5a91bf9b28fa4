/*
 * Puts spectra on a plot and keeps the plot's markers and windows in step with the overlays and
 * the quantification settings. Spectra arrive two ways: pipeline outputs are drawn through a
 * SpectrumNode held in one of two slots, and quantified outputs bring their own spectra, tracked
 * in maps keyed by the output's address. View commands such as BackgroundWindowAdded become
 * overlays and, for background windows, are written to the settings; changes in the settings come
 * back through UpdateBackgroundWindows. The flag m_settingsSync keeps that circle from feeding
 * itself. Teardown closes signals and pipeline links before the objects they reach.
 */
#include "Displays/SpectrumDisplay.h"

#include "BrixDatabase/BrixDatabase.h"
#include "Exporting/PlotExport.h"
#include "Experiment/Experiment.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/MarkerOverlays.h"
#include "Overlays/SpectrumWindows.h"
#include "Pipeline/PipelineEnds.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "SpectrumNode.h"

#include "BrixLib/Kfactors.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

const std::set<Types::DisplayCapability> SpectrumDisplay::g_spectrumDisplayCapabilities{
    Types::DisplayCapability(10), Types::DisplayCapability(11)};

namespace SpectrumDisplayDetail {
std::set<Types::DisplayCapability> WithSpectrumCapabilities(std::set<Types::DisplayCapability> capabilities)
{
    // The parameter is a copy, so the caller's set stays as it was, and a capability present in
    // both sets appears once.
    capabilities.insert(SpectrumDisplay::g_spectrumDisplayCapabilities.begin(),
                        SpectrumDisplay::g_spectrumDisplayCapabilities.end());
    return capabilities;
}

SpectrumDisplaySettingsContext MakeContext(const std::wstring& label, int priority, bool closable,
                                           QuantificationSettingsModel* settings)
{
    return SpectrumDisplaySettingsContext({}, label, priority, closable, settings, {}, {});
}

// The windows in start, then end order, for comparing lists.
std::vector<Imaging::Brix::EnergyWindow> Sorted(std::vector<Imaging::Brix::EnergyWindow> windows)
{
    // The end is compared only between equal begins, which gives a strict order: 1-3, then 1-4,
    // then 2-3.
    std::sort(windows.begin(), windows.end(), [](const auto& a, const auto& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    return windows;
}

Imaging::range<double> RangeOf(const Imaging::Brix::EnergyWindow& window)
{
    Imaging::range<double> range;
    range.minimum = window.begin;
    range.maximum = window.end;
    return range;
}

// The file of one spectrum of a non-CSV export: the path with "-<label>" before its extension
// (and "-<n>" for a label shown before), the label's separators and other unsafe characters
// replaced, so a label never leads outside the chosen folder.
std::wstring SpectrumFileName(const std::wstring& path, std::wstring label, std::map<std::wstring, int>& used)
{
    for (wchar_t& c : label)
        if (c == L'/' || c == L'\\' || c == L':' || c < L' ')
            c = L'_';
    // An empty label would leave a bare dash in the file name, and the two dot names stand for
    // folders, so a plain word replaces them.
    if (label.empty() || label == L"." || label == L"..")
        label = L"spectrum";
    // The count before this use: the first "Fe" reads 0 and keeps its name, the second reads 1 and
    // becomes "Fe-2". Counting follows the replacement above, so "a/b" and "a_b" count as the same
    // label.
    const int seen = used[label]++;
    if (seen > 0)
        label += L"-" + std::to_wstring(seen + 1);
    const auto slash = path.find_last_of(L"/\\");
    const auto dot = path.find_last_of(L'.');
    // A dot before the last slash belongs to a folder, not to an extension: "out.d/plot" becomes
    // "out.d/plot-Fe", while "out/plot.png" becomes "out/plot-Fe.png".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path + L"-" + label;
    return path.substr(0, dot) + L"-" + label + path.substr(dot);
}
} // namespace SpectrumDisplayDetail

// Defined here, where SpectrumNode.h is included, because destroying the node a slot owns needs
// the complete type.
SpectrumDisplay::NodeSlot::NodeSlot() = default;
SpectrumDisplay::NodeSlot::~NodeSlot() = default;

// The source registries exist before the body runs, so the removed handlers can be set first; then
// both models are attached to the worker, and only after that are the settings applied and the
// view asked to create anything.
SpectrumDisplay::SpectrumDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                                 const SpectrumDisplaySettingsContext& context,
                                 const std::set<Types::DisplayCapability>& capabilities)
    : Display(parent, worker, context.id, context.label, context.priority, context.closable,
              SpectrumDisplayDetail::WithSpectrumCapabilities(capabilities))
    , PlotModel(std::make_shared<Presenter::PlotDisplay>())
    , SpectrumModel(std::make_shared<Presenter::SpectrumDisplay>())
    , m_quiet(context.backgroundWindowFlag)
    , m_spectrumSources(std::make_unique<DisplaySourceConnections<ISpectrumOutput>>(*this))
    , m_streamSources(std::make_unique<DisplaySourceConnections<ISpectrumStreamOutput>>(*this))
    , m_quantifiedSources(std::make_unique<DisplaySourceConnections<IQuantifiedSpectrumOutput>>(*this))
{
    // An output that leaves (destroyed) no longer owns a node: its address may be reused.
    m_spectrumSources->SetRemovedHandler([this](ISpectrumOutput& output) {
        // Only the address is compared and cleared. The node stays in its slot and on the plot, so
        // the last spectrum remains visible after its output has gone.
        if (m_spectrum.output == static_cast<const IOutput*>(&output))
            m_spectrum.output = nullptr;
    });
    m_streamSources->SetRemovedHandler([this](ISpectrumStreamOutput& output) {
        if (m_stream.output == static_cast<const IOutput*>(&output)) {
            m_stream.output = nullptr;
            m_streamReconnect.disconnect();
        }
    });
    m_quantifiedSources->SetRemovedHandler([this](IQuantifiedSpectrumOutput& output) { QuantifiedSourceGone(output); });
    m_plotAttachment =
        Threading::ModelSource<Qyr::Oskel::Model::IPlotDisplay>::Attach(worker, static_cast<PlotModel&>(*this));
    m_spectrumAttachment =
        Threading::ModelSource<Qyr::Oskel::Model::ISpectrumDisplay>::Attach(worker, static_cast<SpectrumModel&>(*this));
    // This may already create background window overlays and pass their presenters to the view, so
    // it comes after the attachments. Null settings are accepted and leave the display without
    // any.
    SetQuantificationSettings(context.settings);
    // The view creates the saved markers and windows and answers with its commands.
    for (double position : context.positionMarkers)
        SpectrumModel::View().CreatePositionMarker(position);
    for (const auto& range : context.rangeMarkers)
        SpectrumModel::View().CreateEnergyWindow(range);
}

SpectrumDisplay::SpectrumDisplay(ModifiableNode& parent, QuantificationSettingsModel* settings,
                                 Threading::BackgroundWorker& worker, const std::wstring& name, int priority,
                                 bool closable, const std::set<Types::DisplayCapability>& capabilities)
    : SpectrumDisplay(parent, worker, SpectrumDisplayDetail::MakeContext(name, priority, closable, settings),
                      capabilities)
{
}

SpectrumDisplay::~SpectrumDisplay()
{
    // The view is told while both models are still attached, before anything it may be showing is
    // taken apart.
    PlotModel::View().ModelDestroyed();
    Threading::ModelSource<Qyr::Oskel::Model::IPlotDisplay>::Detach(m_plotAttachment);
    Threading::ModelSource<Qyr::Oskel::Model::ISpectrumDisplay>::Detach(m_spectrumAttachment);
    m_settingsConnection.disconnect();
    m_streamReconnect.disconnect();
    m_backgroundWindowConnections.clear();
    m_busAdded.disconnect();
    m_busRemoved.disconnect();
    m_quantifiedConnections.clear();
    // The nodes' pipeline links close before the nodes go.
    for (NodeSlot* slot : {&m_spectrum, &m_stream}) {
        // The link was made through the registry of its own slot, so it has to be released through
        // that same registry.
        if (slot->sink) {
            if (slot == &m_spectrum)
                m_spectrumSources->ReleasePipelineConnection(slot->sink);
            else
                m_streamSources->ReleasePipelineConnection(slot->sink);
        }
        // The sink came from the node, so it is let go before the node.
        slot->sink.reset();
        slot->node.reset();
    }
    m_quantifiedIndices.clear();
    // An empty handler is set before RemoveAll so that removing the sources can not call back into
    // a display that is half taken down. The same pair of steps follows for the other two
    // registries.
    m_quantifiedSources->SetRemovedHandler({});
    m_quantifiedSources->RemoveAll();
    m_streamSources->SetRemovedHandler({});
    m_streamSources->RemoveAll();
    m_spectrumSources->SetRemovedHandler({});
    m_spectrumSources->RemoveAll();
    m_quantifiedSources.reset();
    m_streamSources.reset();
    m_spectrumSources.reset();
}

std::shared_ptr<Presenter::QuantificationSettings> SpectrumDisplay::QuantificationSettingsPresenter() const
{
    return m_settings != nullptr ? m_settings->Presenter() : nullptr;
}

void SpectrumDisplay::Connect(IQuantifiedSpectrumOutput& output, int index)
{
    // Registered before anything is shown, so if this throws, the plot and the maps are unchanged.
    m_quantifiedSources->Add(output);
    // Spectra the output already holds go through the same path as later ones, so the listeners of
    // the added signal hear of them too.
    for (QuantifiedSpectrum* spectrum : output.GetSpectra(index))
        HandleSpectrumAdded(&output, *spectrum);
    IQuantifiedSpectrumOutput* key = &output;
    // All three subscriptions are stored under the output's address, so a single erase by key ends
    // them together.
    m_quantifiedConnections.emplace(
        key, output.ConnectSpectrumAdded([this, key](QuantifiedSpectrum& spectrum) { HandleSpectrumAdded(key, spectrum); }));
    m_quantifiedConnections.emplace(key, output.ConnectSpectrumRemoved([this, key](QuantifiedSpectrum& spectrum) {
        HandleSpectrumRemoved(key, spectrum);
    }));
    m_quantifiedConnections.emplace(
        key, output.ConnectSpectrumChanged([this](QuantifiedSpectrum& spectrum) { m_spectrumChanged(spectrum); }));
    // Remembered so that GetCurrentSpectra can ask the output for the same spectra again.
    m_quantifiedIndices[key] = index;
}

void SpectrumDisplay::Connect(IQuantifiedSpectraOutput& bus)
{
    // The output's id serves as its index, both here and for the outputs already on the bus, so
    // the removal slot finds the same spectra that were added.
    m_busAdded = bus.ConnectOutputAdded([this](int id, QuantifiedSpectrumOutput& output) { Connect(output, id); });
    m_busRemoved =
        bus.ConnectOutputRemoved([this](int id, QuantifiedSpectrumOutput& output) { Disconnect(output, id); });
    for (QuantifiedSpectrumOutput* output : bus.GetOutputs())
        Connect(*output, output->GetOutputId());
}

void SpectrumDisplay::Disconnect(IQuantifiedSpectrumOutput& output, int index)
{
    // An output that is not registered is ignored, which makes a second disconnect harmless.
    if (!m_quantifiedSources->Contains(output))
        return;
    IQuantifiedSpectrumOutput* key = &output;
    // Erased before the removed signals go out, so a listener that calls GetCurrentSpectra no
    // longer gets this output's spectra.
    m_quantifiedIndices.erase(key);
    // The index picks the spectra that leave the plot, so it has to be the one the output was
    // connected with.
    for (QuantifiedSpectrum* spectrum : output.GetSpectra(index))
        HandleSpectrumRemoved(key, *spectrum);
    m_quantifiedConnections.erase(key);
    m_quantifiedSources->Remove(output);
}

void SpectrumDisplay::Disconnect(IQuantifiedSpectraOutput&)
{
    // Ends only the watching of the bus. Outputs connected through it stay connected until they
    // are disconnected themselves or go away.
    m_busAdded.disconnect();
    m_busRemoved.disconnect();
}

void SpectrumDisplay::Connect(int channel, IQuantifiedSpectrumOutput& output)
{
    const auto found = m_channels.find(channel);
    if (found != m_channels.end()) {
        // A channel holds one output. With A on channel 2, connecting A again does nothing, while
        // connecting B first takes A's spectra for index 2 off the plot and then records B.
        if (found->second == &output)
            return;
        Disconnect(*found->second, channel);
    }
    Connect(output, channel);
    m_channels[channel] = &output;
}

void SpectrumDisplay::Disconnect(int channel, IQuantifiedSpectrumOutput& output)
{
    const auto found = m_channels.find(channel);
    // A channel that is free or held by another output is left alone, so a late disconnect does
    // not take down its successor.
    if (found != m_channels.end() && found->second == &output)
        Disconnect(output, channel);
}

// ---- Spectra from the pipeline ----------------------------------------------------------------

const Imaging::Brix::KfactorDb& SpectrumDisplay::Kfactors()
{
    // Fetched from the database at the first need and then kept, so nodes made later get the same
    // object without another fetch.
    if (!m_kfactors)
        m_kfactors = std::make_unique<const Imaging::Brix::KfactorDb>(Brix::BrixDatabase::Instance().GetKfactorDb());
    return *m_kfactors;
}

template <class Source>
void SpectrumDisplay::DropNode(DisplaySourceConnections<Source>& sources, NodeSlot& slot)
{
    if (!slot.node)
        return;
    // The plot is told first, because the presenter it needs comes from the node that is about to
    // go.
    PlotModel::View().RemoveSeries(slot.node->GetPlotPresenter());
    if (slot.sink)
        sources.ReleasePipelineConnection(slot.sink);
    // Sink, node and output are cleared together, leaving an empty slot. The output's registration
    // is not removed here; DisconnectNode does that.
    slot.sink.reset();
    slot.node.reset();
    slot.output = nullptr;
}

template <class Source>
void SpectrumDisplay::ConnectNode(Source& output, DisplaySourceConnections<Source>& sources, NodeSlot& slot,
                                  bool filterVariant)
{
    // Checked before the node is replaced, so a refused output leaves the shown spectrum alone.
    if (sources.Contains(output))
        throw std::logic_error("Can not connect the same source twice");
    // Built before the old node is dropped, so a constructor that throws also leaves the shown
    // spectrum in place.
    auto node = std::make_unique<DataProcessing::SpectrumNode>(
        Kfactors(), GetBackgroundWorker(),
        filterVariant ? DataProcessing::SpectrumNode::Variant::Filter : DataProcessing::SpectrumNode::Variant::SignalSlot);
    // From here on the old spectrum is gone: if connecting the new output fails, the slot ends up
    // empty and the old node is not restored.
    DropNode(sources, slot);
    slot.node = std::move(node);
    slot.sink = slot.node->GetSink(1);
    try {
        sources.Add(output, slot.sink);
    } catch (...) {
        // Nothing of a connection that failed half-way stays: neither the registration nor the node.
        sources.Remove(output);
        slot.sink.reset();
        slot.node.reset();
        throw;
    }
    // Recorded after the connection has succeeded, and the series is added last, so the plot never
    // gets a node whose connection failed.
    slot.output = &output;
    PlotModel::View().AddSeries(slot.node->GetPlotPresenter());
}

template <class Source>
void SpectrumDisplay::DisconnectNode(Source& output, DisplaySourceConnections<Source>& sources, NodeSlot& slot)
{
    // Nothing to undo for an output that was never connected or has already been removed.
    if (!sources.Contains(output))
        return;
    // The node goes only when it draws this output: a later output's node stays.
    if (slot.output == static_cast<const IOutput*>(&output))
        DropNode(sources, slot);
    // Runs in both cases. With A connected and then B, disconnecting A ends A's registration and
    // leaves B's node on the plot.
    sources.Remove(output);
}

void SpectrumDisplay::Connect(ISpectrumOutput& output)
{
    // The kind of source picks the node's variant: an ImagingPipelineSource gives Filter, while
    // another kind, or a null source, gives SignalSlot.
    const bool fromPipeline =
        std::dynamic_pointer_cast<Pipeline::ImagingPipelineSource>(static_cast<IPipelineOutput&>(output).GetSource())
        != nullptr;
    ConnectNode(output, *m_spectrumSources, m_spectrum, fromPipeline);
}

void SpectrumDisplay::Connect(ISpectrumStreamOutput& output)
{
    // Comes before the handler is replaced, so an output refused with an exception leaves the
    // earlier stream's reconnect handler in force.
    ConnectNode(output, *m_streamSources, m_stream, true);
    // A stream given a new source starts its accumulated spectrum afresh.
    m_streamReconnect = static_cast<IPipelineOutput&>(output).ReconnectHandler([this](const SourcePointer&) {
        // The slot may have been emptied since the handler was set, so the node is looked up at
        // each call instead of being captured.
        if (m_stream.node)
            m_stream.node->ResetAccumulatedSpectrum();
    });
}

void SpectrumDisplay::Disconnect(ISpectrumOutput& output)
{
    DisconnectNode(output, *m_spectrumSources, m_spectrum);
}

void SpectrumDisplay::Disconnect(ISpectrumStreamOutput& output)
{
    // Tested before DisconnectNode, which clears m_stream.output. A stream that has already been
    // replaced must not end the handler of its successor.
    if (m_stream.output == static_cast<const IOutput*>(&output))
        m_streamReconnect.disconnect();
    DisconnectNode(output, *m_streamSources, m_stream);
}

void SpectrumDisplay::ResetAccumulatedSpectrum()
{
    if (m_stream.node)
        m_stream.node->ResetAccumulatedSpectrum();
    if (m_spectrum.node)
        m_spectrum.node->ResetAccumulatedSpectrum();
}

void SpectrumDisplay::Disconnect()
{
    // The nodes stay on the plot, no longer the outputs' (which may go without telling).
    m_spectrum.output = nullptr;
    m_stream.output = nullptr;
    // Without this, a new source on the old stream would still reset the spectrum left on the
    // plot.
    m_streamReconnect.disconnect();
    m_spectrumSources->RemoveAll();
    m_streamSources->RemoveAll();
    m_channels.clear();
    m_quantifiedConnections.clear();
    m_quantifiedIndices.clear();
    // The quantified series stay on the plot as well; just the record of them is dropped. As this
    // precedes RemoveAll, a removed handler reached from there finds no list and removes no
    // series.
    m_quantifiedSeries.clear();
    m_quantifiedSources->RemoveAll();
}

std::uint64_t SpectrumDisplay::GetInputOperationCount() const
{
    // Counts registered outputs, not spectra: a quantified output that holds three spectra adds
    // one.
    return m_spectrumSources->Sources().size() + m_streamSources->Sources().size()
           + m_quantifiedSources->Sources().size();
}

std::vector<QuantifiedSpectrum*> SpectrumDisplay::GetCurrentSpectra() const
{
    std::vector<QuantifiedSpectrum*> spectra;
    // Asks each output afresh with its recorded index, so the result follows the outputs' present
    // contents and nothing is cached.
    for (const auto& [output, index] : m_quantifiedIndices)
        for (QuantifiedSpectrum* spectrum : output->GetSpectra(index))
            spectra.push_back(spectrum);
    return spectra;
}

fastsignals::connection SpectrumDisplay::ConnectSpectrumAddedSignal(
    fastsignals::function<void(QuantifiedSpectrum&)> slot)
{
    // A new listener is told of later additions only; for the spectra already there it has to call
    // GetCurrentSpectra.
    return m_spectrumAdded.connect(std::move(slot));
}

fastsignals::connection SpectrumDisplay::ConnectSpectrumChangedSignal(
    fastsignals::function<void(QuantifiedSpectrum&)> slot)
{
    return m_spectrumChanged.connect(std::move(slot));
}

fastsignals::connection SpectrumDisplay::ConnectSpectrumRemovedSignal(
    fastsignals::function<void(QuantifiedSpectrum&)> slot)
{
    // Fired for single spectra that an output removes or that Disconnect takes off, but not when
    // the whole output is destroyed, as QuantifiedSourceGone then has no spectrum to pass.
    return m_spectrumRemoved.connect(std::move(slot));
}

void SpectrumDisplay::SetYAxisScale(Types::ScaleType scale)
{
    // Stored as well as applied, because HandleSpectrumAdded gives this scale to spectra that
    // arrive later.
    m_yAxisScale = scale;
    for (QuantifiedSpectrum* spectrum : GetCurrentSpectra())
        spectrum->SetYAxisScaleType(scale);
}

void SpectrumDisplay::Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels)
{
    // Failures do not reach the caller: a standard exception from any step below ends the export
    // and is shown as a message in the view.
    try {
        for (NodeSlot* slot : {&m_stream, &m_spectrum})
            if (slot->node)
                static_cast<Qyr::Oskel::Model::IPlotSeries&>(*slot->node).Export(path, type, 1.0);
        const auto spectra = GetCurrentSpectra();
        // The CSV branch reads the first spectrum, so an empty list has to end here.
        if (spectra.empty())
            return;
        if (type == Exporting::CSV) {
            Exporting::PlotExportDataSet dataSet;
            // One x column serves the whole data set, and its name and unit are those of the first
            // spectrum. Each spectrum then adds its own data to the set before the file is written
            // once.
            const auto [name, unit] = spectra.front()->GetXScale();
            dataSet.XColumn.Name = name;
            dataSet.XColumn.Quantity = name;
            dataSet.XColumn.Unit = unit;
            for (QuantifiedSpectrum* spectrum : spectra)
                spectrum->ExportToSingleFile(type, Exporting::PlotExportLabels{}, 1.0, &dataSet);
            Exporting::SingleFileExport::WriteDataSetToCsv(path, dataSet);
            return;
        }
        // Lives for one export, so the numbering of repeated labels starts again with the next
        // one.
        std::map<std::wstring, int> used;
        for (QuantifiedSpectrum* spectrum : spectra)
            spectrum->Export(SpectrumDisplayDetail::SpectrumFileName(path, spectrum->GetSeriesLabel(), used), type, 1.0);
    } catch (const std::exception& error) {
        PlotModel::View().ShowError(QString::fromUtf8(error.what()).toStdWString());
    }
}

void SpectrumDisplay::RangeMarkerAdded(std::pair<double, double>, std::shared_ptr<Presenter::RangeMarker>, bool)
{
}

void SpectrumDisplay::RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker>)
{
}

void SpectrumDisplay::PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                                          bool restoring)
{
    // Recreating a saved marker is not an edit, so only a marker that is newly placed marks the
    // display as modified.
    if (!restoring)
        SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::PositionMarkerAdded");
    AppendOverlay(std::make_unique<PositionMarker>(RequireExperiment(), GetBackgroundWorker(), position,
                                                   std::move(marker)));
}

void SpectrumDisplay::PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> marker)
{
    for (PositionMarker* held : GetPositionMarkerOverlays()) {
        // The presenter's identity decides, not the position, so two markers at the same place are
        // told apart.
        if (held->Presenter() != marker)
            continue;
        ReleaseOverlay(*held);
        SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::PositionMarkerRemoved");
        // Stops after the first match, since held may no longer exist. A marker without an overlay
        // changes nothing and does not mark the display as modified.
        return;
    }
}

std::vector<PositionMarker*> SpectrumDisplay::GetPositionMarkerOverlays() const
{
    return GetOverlaysOfType<PositionMarker>();
}

void SpectrumDisplay::Closing()
{
    // Cleared before the notification, so a listener that looks at the display finds it no longer
    // visible.
    m_visible = false;
    NotifyClosing();
}

void SpectrumDisplay::AboutToClose()
{
    Closing();
}

void SpectrumDisplay::SetColor(std::wstring seriesLabel, Imaging::rgba_type<unsigned char> colour)
{
    // Colours are kept in the settings, so without settings the request is dropped.
    if (m_settings == nullptr)
        return;
    Imaging::rgb_type<unsigned char> rgb;
    rgb.r = colour.r;
    rgb.g = colour.g;
    rgb.b = colour.b;
    // The series label is used as the element's id, converted to UTF-8, and the alpha value is
    // left out because the settings take three components.
    m_settings->SetElementColor(
        Types::ElementalMapId{QString::fromStdWString(seriesLabel).toStdString(), Types::ElementalMapType::EdsElement},
        rgb);
}

// ---- Energy windows -------------------------------------------------------------------------------

EnergyWindow& SpectrumDisplay::AddEnergyWindow(Imaging::range<double> range)
{
    auto window = std::make_unique<EnergyWindow>(RequireExperiment(), GetBackgroundWorker(), *this, range);
    // Taken before the move below, which leaves the pointer null. The caller's reference lasts as
    // long as the overlay stays in the display.
    EnergyWindow& added = *window;
    AppendOverlay(std::move(window));
    return added;
}

void SpectrumDisplay::RemoveEnergyWindow(EnergyWindow& window)
{
    ReleaseOverlay(window);
}

std::vector<EnergyWindow*> SpectrumDisplay::GetEnergyWindowOverlays() const
{
    return GetOverlaysOfType<EnergyWindow>();
}

void SpectrumDisplay::EnergyWindowAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> window)
{
    Imaging::range<double> ends;
    ends.minimum = range.first;
    ends.maximum = range.second;
    // The marker already exists in the view, so the overlay takes over its presenter, unlike in
    // AddEnergyWindow, where the overlay is made from the range alone.
    AppendOverlay(
        std::make_unique<EnergyWindow>(RequireExperiment(), GetBackgroundWorker(), *this, ends, std::move(window)));
    SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::EnergyWindowAdded");
}

void SpectrumDisplay::EnergyWindowRemoved(std::shared_ptr<Presenter::RangeMarker> window)
{
    for (EnergyWindow* held : GetEnergyWindowOverlays()) {
        // Compared by presenter, so windows with equal ranges are not confused.
        if (held->GetRangePresenter() != window)
            continue;
        ReleaseOverlay(*held);
        SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::EnergyWindowRemoved");
        return;
    }
}

void SpectrumDisplay::EelsEnergyRangesGroupAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                                                 std::shared_ptr<Presenter::RangeMarker> background,
                                                 std::shared_ptr<Presenter::RangeMarker> signal)
{
    // Three presenters form one overlay, so position, background and signal come and go together.
    AppendOverlay(std::make_unique<EelsEnergyRangesGroup>(RequireExperiment(), GetBackgroundWorker(), *this, position,
                                                          std::move(marker), std::move(background),
                                                          std::move(signal)));
}

void SpectrumDisplay::EelsEnergyRangesGroupRemoved(std::shared_ptr<Presenter::PositionMarker> marker)
{
    for (EelsEnergyRangesGroup* group : GetEelsEnergyRangesGroupOverlays()) {
        // The position marker alone identifies the group; releasing the overlay takes the
        // background and signal ranges with it.
        if (group->Presenter() != marker)
            continue;
        ReleaseOverlay(*group);
        return;
    }
}

std::vector<EelsEnergyRangesGroup*> SpectrumDisplay::GetEelsEnergyRangesGroupOverlays() const
{
    return GetOverlaysOfType<EelsEnergyRangesGroup>();
}

// ---- Background windows and the quantification settings ---------------------------------------

void SpectrumDisplay::SetQuantificationSettings(QuantificationSettingsModel* settings)
{
    // Null does not clear anything: the settings already in use stay, along with their
    // subscription.
    if (settings == nullptr)
        return;
    m_settings = settings;
    QuantificationOptionsModel& options = settings->GetQuantificationOptionsModel();
    m_settingsConnection = options.ConnectActiveBackgroundWindowsChanged(
        [this](const std::vector<Imaging::Brix::EnergyWindow>& windows) { OnActiveBackgroundWindowsChanged(windows); });
    // Brings the overlays level at once, since the subscription reports later changes only. This
    // first update does not depend on m_activeWindows.
    UpdateBackgroundWindows(options.GetBackgroundWindows());
}

std::vector<BackgroundWindow*> SpectrumDisplay::GetBackgroundWindowOverlays() const
{
    return GetOverlaysOfType<BackgroundWindow>();
}

std::vector<Imaging::Brix::EnergyWindow> SpectrumDisplay::GetEnergyWindowsFromOverlays() const
{
    std::vector<Imaging::Brix::EnergyWindow> windows;
    // The result follows the order of the overlays and is not sorted, which is why
    // UpdateBackgroundWindows sorts before it pairs windows.
    for (BackgroundWindow* window : GetBackgroundWindowOverlays())
        windows.push_back(window->GetEnergyWindow());
    return windows;
}

BackgroundWindow& SpectrumDisplay::AddBackgroundWindow(const Imaging::Brix::EnergyWindow& window)
{
    BackgroundWindow& added = AddBackgroundWindowImpl(std::make_unique<BackgroundWindow>(
        RequireExperiment(), GetBackgroundWorker(), *this, SpectrumDisplayDetail::RangeOf(window), m_quiet));
    // A window made by code is unknown to the view until its presenter is attached; the settings
    // are written last, when the overlay is already in the list they are read from.
    SpectrumModel::View().AttachBackgroundWindow(added.GetRangePresenter());
    UpdateBackgroundWindowsOnSettings();
    return added;
}

void SpectrumDisplay::RemoveBackgroundWindow(BackgroundWindow& window)
{
    // Fetched first, because the window may be gone once its overlay is released, and the view
    // still needs the presenter.
    const auto presenter = window.GetRangePresenter();
    RemoveBackgroundWindowImpl(window);
    SpectrumModel::View().DetachBackgroundWindow(presenter);
    UpdateBackgroundWindowsOnSettings();
}

BackgroundWindow& SpectrumDisplay::AddBackgroundWindowImpl(std::unique_ptr<BackgroundWindow> window)
{
    BackgroundWindow& added = *window;
    // Kept under the overlay's address so that RemoveBackgroundWindowImpl can end exactly this
    // subscription.
    m_backgroundWindowConnections[&added] = added.ConnectOnRangeChanged(
        [this](const Imaging::range<double>& range) { OnBackgroundWindowOverlayChanged(range); });
    AppendOverlay(std::move(window));
    return added;
}

void SpectrumDisplay::RemoveBackgroundWindowImpl(BackgroundWindow& window)
{
    // Ended before the overlay is released, so no entry remains under an address that a later
    // window could reuse.
    m_backgroundWindowConnections.erase(&window);
    ReleaseOverlay(window);
}

void SpectrumDisplay::UpdateBackgroundWindowImpl(BackgroundWindow& window, const Imaging::Brix::EnergyWindow& energies)
{
    window.SetRange(SpectrumDisplayDetail::RangeOf(energies));
}

void SpectrumDisplay::OnBackgroundWindowOverlayChanged(const Imaging::range<double>&)
{
    // While UpdateBackgroundWindows moves windows to match the settings, the flag is false.
    // Without this test the first moved window would write a half-updated list back over the
    // settings.
    if (m_settingsSync)
        UpdateBackgroundWindowsOnSettings();
}

void SpectrumDisplay::OnActiveBackgroundWindowsChanged(const std::vector<Imaging::Brix::EnergyWindow>& windows)
{
    // Changes that arrive while processing is off are skipped; ActiveWindowsProcessingEnabled
    // catches up from the settings when it is switched on.
    if (m_activeWindows)
        UpdateBackgroundWindows(windows);
}

bool SpectrumDisplay::BackgroundWindowsDisabledInSettings() const
{
    // Without settings the answer is false, so windows drawn in the view are accepted.
    return m_settings != nullptr && !m_settings->GetQuantificationOptionsModel().BackgroundWindowsEnabled();
}

void SpectrumDisplay::UpdateBackgroundWindowsOnSettings()
{
    if (m_settings == nullptr)
        return;
    QuantificationOptionsModel& options = m_settings->GetQuantificationOptionsModel();
    // The whole list is written, not the one change. If the options answer with the same list,
    // UpdateBackgroundWindows finds it equal and stops, so the exchange ends there.
    options.SetUserBackgroundWindows(GetEnergyWindowsFromOverlays());
    options.UpdateUsingManualWindows(true);
}

void SpectrumDisplay::UpdateBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& wanted)
{
    // The destructor raises the flag again on every way out, including the early return and an
    // exception, so later edits by the user reach the settings.
    struct SyncOff {
        bool& flag;
        explicit SyncOff(bool& f) : flag(f) { flag = false; }
        ~SyncOff() { flag = true; }
    } syncOff(m_settingsSync);

    const auto current = GetEnergyWindowsFromOverlays();
    // Equal lists in equal order need no work. The same windows in another order pass this test
    // but yield no changes below.
    if (current == wanted)
        return;
    const auto oldSorted = SpectrumDisplayDetail::Sorted(current);
    const auto newSorted = SpectrumDisplayDetail::Sorted(wanted);
    // Windows are paired by sorted position. Old 1-2, 5-6 and new 1-2, 5-7, 9-10 share 2 places:
    // 5-6 is changed to 5-7, and 9-10 is added.
    const std::size_t common = std::min(oldSorted.size(), newSorted.size());
    std::vector<std::pair<Imaging::Brix::EnergyWindow, Imaging::Brix::EnergyWindow>> changed;
    for (std::size_t i = 0; i < common; ++i)
        if (!(oldSorted[i] == newSorted[i]))
            changed.emplace_back(oldSorted[i], newSorted[i]);
    // The old windows beyond the shared places. Old 1-2, 3-4, 5-6 against new 3-4, 5-6 moves the
    // first two up one place and removes the third, which gives the wanted set.
    std::vector<Imaging::Brix::EnergyWindow> removed(oldSorted.begin() + static_cast<std::ptrdiff_t>(common),
                                                     oldSorted.end());
    const std::vector<Imaging::Brix::EnergyWindow> added(newSorted.begin() + static_cast<std::ptrdiff_t>(common),
                                                         newSorted.end());

    // Each removed or changed window is used up by one overlay, so two equal windows are matched
    // by two overlays and the display keeps as many windows as the settings.
    for (BackgroundWindow* window : GetBackgroundWindowOverlays()) {
        // Read before the overlay is changed. The loop visits each overlay once, so a window moved
        // onto the old range of another is not moved again.
        const auto energies = window->GetEnergyWindow();
        const auto gone = std::find(removed.begin(), removed.end(), energies);
        if (gone != removed.end()) {
            removed.erase(gone);
            // Copied out before the removal, as the view has to be given the presenter after the
            // overlay is released.
            const auto presenter = window->GetRangePresenter();
            RemoveBackgroundWindowImpl(*window);
            SpectrumModel::View().DetachBackgroundWindow(presenter);
            continue;
        }
        const auto moved = std::find_if(changed.begin(), changed.end(),
                                        [&energies](const auto& pair) { return pair.first == energies; });
        if (moved != changed.end()) {
            // Copied before the erase, which would leave moved pointing at nothing valid.
            const auto target = moved->second;
            changed.erase(moved);
            UpdateBackgroundWindowImpl(*window, target);
        }
    }
    for (const auto& window : added) {
        // Uses the Impl method because AddBackgroundWindow would write to the settings, which are
        // the origin of this list.
        BackgroundWindow& made = AddBackgroundWindowImpl(std::make_unique<BackgroundWindow>(
            RequireExperiment(), GetBackgroundWorker(), *this, SpectrumDisplayDetail::RangeOf(window), m_quiet));
        SpectrumModel::View().AttachBackgroundWindow(made.GetRangePresenter());
    }
}

void SpectrumDisplay::BackgroundWindowAdded(std::shared_ptr<Presenter::RangeMarker> window)
{
    if (BackgroundWindowsDisabledInSettings()) {
        // The view already shows the window it announces, so refusing it means asking the view to
        // take it off again; no overlay is made and the settings are not touched.
        SpectrumModel::View().DetachBackgroundWindow(window);
        return;
    }
    // No attach call is needed, unlike in AddBackgroundWindow, since the presenter came from the
    // view.
    AddBackgroundWindowImpl(
        std::make_unique<BackgroundWindow>(RequireExperiment(), GetBackgroundWorker(), *this, std::move(window), m_quiet));
    UpdateBackgroundWindowsOnSettings();
    SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::BackgroundWindowAdded");
}

void SpectrumDisplay::BackgroundWindowRemoved(std::shared_ptr<Presenter::RangeMarker> window)
{
    for (BackgroundWindow* held : GetBackgroundWindowOverlays()) {
        if (held->GetRangePresenter() != window)
            continue;
        RemoveBackgroundWindowImpl(*held);
        // Runs after the overlay is released, because the list for the settings is read from the
        // overlays that remain.
        UpdateBackgroundWindowsOnSettings();
        SetModified("Qyr::Oskel::DataModel::SpectrumDisplay::BackgroundWindowRemoved");
        return;
    }
}

void SpectrumDisplay::ActiveWindowsProcessingEnabled(bool enabled)
{
    if (enabled == m_activeWindows)
        return;
    m_activeWindows = enabled;
    // Switching on catches up with changes missed in the meantime. Switching off leaves the
    // present windows as they are.
    if (enabled && m_settings != nullptr)
        UpdateBackgroundWindows(m_settings->GetQuantificationOptionsModel().GetBackgroundWindows());
}

void SpectrumDisplay::HandleSpectrumAdded(IQuantifiedSpectrumOutput* output, QuantifiedSpectrum& spectrum)
{
    // Set before the series reaches the plot, so it is not first drawn with another scale.
    spectrum.SetYAxisScaleType(m_yAxisScale);
    std::shared_ptr<Presenter::IPlotPresenter> series = spectrum.GetPresenter();
    // The presenter is kept by output because, once the output has been destroyed, its spectra can
    // no longer be asked for it.
    m_quantifiedSeries[output].push_back(series);
    PlotModel::View().AddSeries(series);
    m_spectrumAdded(spectrum);
}

void SpectrumDisplay::HandleSpectrumRemoved(IQuantifiedSpectrumOutput* output, QuantifiedSpectrum& spectrum)
{
    std::shared_ptr<Presenter::IPlotPresenter> series = spectrum.GetPresenter();
    const auto shown = m_quantifiedSeries.find(output);
    if (shown != m_quantifiedSeries.end()) {
        auto& list = shown->second;
        // Erases one entry, which keeps QuantifiedSourceGone from removing this series a second
        // time.
        const auto found = std::find(list.begin(), list.end(), series);
        if (found != list.end())
            list.erase(found);
    }
    PlotModel::View().RemoveSeries(series);
    // Sent last, so listeners find the series already off the plot.
    m_spectrumRemoved(spectrum);
}

void SpectrumDisplay::QuantifiedSourceGone(IQuantifiedSpectrumOutput& output)
{
    // Just the address is used, as a key into the maps; the output is not asked for its spectra,
    // since it is on its way out.
    IQuantifiedSpectrumOutput* key = &output;
    m_quantifiedIndices.erase(key);
    m_quantifiedConnections.erase(key);
    for (auto channel = m_channels.begin(); channel != m_channels.end();)
        channel = channel->second == key ? m_channels.erase(channel) : std::next(channel);
    const auto shown = m_quantifiedSeries.find(key);
    if (shown == m_quantifiedSeries.end())
        return;
    // Moved out before the entry is erased, so the view calls below work on a list that no longer
    // depends on the map.
    const auto series = std::move(shown->second);
    m_quantifiedSeries.erase(shown);
    for (const auto& presenter : series)
        PlotModel::View().RemoveSeries(presenter);
}

IQuantifiedSpectrumOutput* SpectrumDisplay::GetChannel(int channel) const
{
    const auto found = m_channels.find(channel);
    // Null means that the channel has no output.
    return found == m_channels.end() ? nullptr : found->second;
}

} // namespace Qyr::Oskel::DataModel
