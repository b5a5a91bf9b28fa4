/*
 * Runs EDS quantification for a set of spectra, each under an index that ties together a node, an
 * output and a quantified spectrum. Sources feed the first sink of their index's node. The nodes
 * share one sum processing, whose result comes back to OnSumSpectraProcessed and goes from there
 * to every node's Quantify. The nodes' signals then update the quantified spectra, the outputs and
 * the exporter. Settings changes mark the operation as modified, though some are ignored while a
 * load is being quantified.
 */
#include "SpectrumQuantificationOperation.h"

#include "DataStorage/ImageRetrievalNode.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/SpectroscopyFeatures.h"
#include "Operations/FormatQuantificationSettings.h"
#include "Settings/EdsElementSettingsModel.h"
#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationOptionsModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "Spectra/QuantifiedSpectrum.h"
#include "Spectra/Spectrum.h"
#include "Spectra/SpectrumColor.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SpectrumQuantificationOperationLocal {

// Finds the entry or throws, where operator[] would insert a null pointer into the maps used here,
// which the callers would then dereference.
template <typename Map>
auto& At(Map& map, int index)
{
    const auto found = map.find(index);
    if (found == map.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

} // namespace SpectrumQuantificationOperationLocal

SpectrumQuantificationOperation::SpectrumQuantificationOperation(Experiment& experiment,
                                                                 Threading::BackgroundWorker& worker,
                                                                 SpectrumQuantificationSettingsModel& settings)
    : Operation(experiment)
    , m_worker(worker)
    , m_settings(settings)
    , m_spectrumSources(*this)
    , m_streamSources(*this)
    , m_sumProcessing(std::make_unique<DataProcessing::SumSpectraProcessing>(worker, settings))
    , m_exporter(settings)
    , m_spectraTagsChanged(std::make_shared<fastsignals::signal<void()>>())
    , m_compositionChanged(
          std::make_shared<fastsignals::signal<void(const Imaging::Brix::Composition&, const std::wstring&)>>())
    , m_linesIdentified(
          std::make_shared<fastsignals::signal<void(const Imaging::Spectrum::spectrum_info&, const LineIdentifiers&)>>())
{
    // Runs in the body, once all members exist, since the slots it connects use the bus, the
    // settings and the sum processing.
    Initialize();
}

SpectrumQuantificationOperation::SpectrumQuantificationOperation(Experiment& experiment,
                                                                 Threading::BackgroundWorker& worker,
                                                                 Spectrum* spectrum,
                                                                 SpectrumQuantificationSettingsModel& settings)
    : SpectrumQuantificationOperation(experiment, worker, settings)
{
    // The delegated constructor has already connected the settings signals. From here until a node
    // asks for requantification, the notOnLoad slots stay silent and the load handle is held.
    m_quantifyingOnLoad = true;
    m_loadHandle = RequestLoad("");
    if (spectrum) {
        m_spectrum = spectrum;
        // The retrieval node gets its data store before it starts. It has to exist before a stream
        // is connected, because Connect for streams chooses its route by it.
        m_retrievalNode = std::make_unique<DataStorage::SpectrumRetrievalNode>();
        m_retrievalNode->SetDataStore(spectrum->GetSpectrumDataStorageSink());
        m_retrievalNode->Start();
        AddInputOutputNode(0);
    }
}

SpectrumQuantificationOperation::~SpectrumQuantificationOperation()
{
    // The nodes lose their pointer to this object first, and listeners hear of the removal while
    // the quantified spectra still exist. Then the connections go, as their slots capture this,
    // and only after them the retrieval node and the nodes.
    for (auto& [index, node] : m_nodes) {
        node->SetQuantificationResult(nullptr);
        const auto output = m_outputs.find(index);
        const auto spectrum = m_quantifiedSpectra.find(index);
        if (output != m_outputs.end() && spectrum != m_quantifiedSpectra.end())
            output->second->EmitSpectrumRemoved(*spectrum->second);
    }
    m_nodeConnections.clear();
    m_spectraAdded.disconnect();
    m_spectraRemoved.disconnect();
    m_storageConnection.disconnect();
    m_connections.clear();
    m_retrievalNode.reset();
    m_nodes.clear();
    m_busConnections.clear();
}

void SpectrumQuantificationOperation::AddConnection(fastsignals::connection connection)
{
    m_connections.emplace_back(std::move(connection));
}

void SpectrumQuantificationOperation::MarkModified(const char* event)
{
    SetModified(std::string("SpectrumQuantificationOperation::") + event);
}

void SpectrumQuantificationOperation::Initialize()
{
    // These slots keep m_outputs in step with the bus. They must be connected before the first
    // AddOutput, or Output and the handlers would not find that output.
    m_busConnections.emplace_back(m_outputBus.ConnectOutputAdded(
        [this](int index, QuantifiedSpectrumOutput& output) { m_outputs.emplace(index, &output); }));
    m_busConnections.emplace_back(
        m_outputBus.ConnectOutputRemoved([this](int index, QuantifiedSpectrumOutput&) { m_outputs.erase(index); }));

    PeriodicTableModel& table = m_settings.GetPeriodicTableModel();
    EdsElementSettingsModel& elements = m_settings.GetEdsElementSettingsModel();
    QuantificationOptionsModel& options = m_settings.GetQuantificationOptionsModel();
    // Both helpers make a slot that accepts and ignores any arguments. The event text is kept as a
    // bare pointer, so it must be a literal. notOnLoad tests the flag when the signal fires, not
    // when it is connected, so the same slot starts to mark once the load phase is over.
    const auto always = [this](const char* event) { return [this, event](auto&&...) { MarkModified(event); }; };
    const auto notOnLoad = [this](const char* event) {
        return [this, event](auto&&...) {
            if (!m_quantifyingOnLoad)
                MarkModified(event);
        };
    };
    AddConnection(table.ConnectAutoIDChangedSignal(always("AutoIDChanged")));
    AddConnection(table.ConnectSelectedElementsReplacedSignal(notOnLoad("SelectedElementsReplaced")));
    AddConnection(table.ConnectElementSelectedChangedSignal(notOnLoad("ElementSelectedChanged")));
    AddConnection(elements.ConnectSelectedLinesReplacedSignal(notOnLoad("SelectedLinesReplaced")));
    // SetIdentifiedElements writes to this model as a result of quantification, so during a load
    // such a change must not count as an edit.
    AddConnection(elements.ConnectIdentifiedElementsReplacedSignal(notOnLoad("IdentifiedElementsReplaced")));
    AddConnection(elements.ConnectUseElementForAutoIdChangedSignal(always("UseElementForAutoIdChanged")));
    AddConnection(elements.ConnectQuantificationFamilyChangedSignal(always("QuantificationFamilyChanged")));
    AddConnection(elements.ConnectUseForQuantificationChangedSignal(always("UseForQuantificationChanged")));
    AddConnection(elements.ConnectDefaultLineSelectionChangedSignal(notOnLoad("DefaultLineSelectionChanged")));
    AddConnection(options.ConnectBgMethodModeledSet(always("BgMethodModeledSet")));
    AddConnection(options.ConnectBgMethodMultiPolynomialSet(always("BgMethodMultiPolynomialSet")));
    AddConnection(options.ConnectAbsorptionCorrectionSettingsChanged(always("AbsorptionCorrectionSettingsChanged")));
    AddConnection(options.ConnectIonizationCrossSectionModel(always("IonizationCrossSectionModel")));
    // The option is read when the signal fires: windows that change while user windows are off
    // leave the operation unmodified.
    AddConnection(options.ConnectActiveBackgroundWindowsChanged([this](auto&&...) {
        if (m_settings.GetQuantificationOptionsModel().IsUsingUserBackgroundWindows())
            MarkModified("ActiveBackgroundWindowsChanged");
    }));
    AddConnection(options.ConnectUsingUserBackgroundWindowsChanged(always("UsingUserBackgroundWindowsChanged")));
    AddConnection(options.ConnectMeasureFitRequested([this] { ComputeAndApplyFit(); }));
    AddConnection(m_sumProcessing->ConnectSumSpectraProcessed(
        [this](const auto& spectra, const auto& settings, const auto& lines, const auto& fit, const auto& identifiedLines,
               const auto& identifiedElements, const auto& windows) {
            OnSumSpectraProcessed(spectra, settings, lines, fit, identifiedLines, identifiedElements, windows);
        }));
    AddConnection(m_sumProcessing->ConnectMetadataChanged([this](const MetadataLib::Metadata& m) { SetMetadata(m); }));
}

void SpectrumQuantificationOperation::AddInputOutputNode(int index)
{
    // Makes the call harmless for an index that has its node, so the Connect overloads, Output and
    // SetSpectrum can all start with it.
    if (m_nodes.count(index))
        return;
    // The quantified spectrum is made before the signals are connected, because the handlers look
    // it up by index and throw when it is missing.
    m_quantifiedSpectra.emplace(index, std::make_unique<QuantifiedSpectrum>(GetExperiment(), m_worker,
                                                                           m_settings.GetKFactorDb().Atomic()));
    auto node = DataProcessing::MakeUniqueNode<DataProcessing::EdsSpectrumQuantificationNode>(m_worker);
    auto& added = *node;
    m_nodes.emplace(index, std::move(node));
    // The bus announces the new output, and the slot from Initialize records it in m_outputs,
    // where Output expects it right after this method.
    m_outputBus.AddOutput(*this, index);

    m_nodeConnections.emplace_back(added.SpectrumChanged->connect(
        [this, index](const DataProcessing::SharedSpectrum& s, const MetadataLib::Metadata& m) {
            HandleSpectrumChanged(index, s, m);
        }));
    m_nodeConnections.emplace_back(added.DerivedSpectraChanged->connect(
        [this, index](const Imaging::Spectrum::spectrum_ref& b, const Imaging::Spectrum::spectrum_ref& f,
                      const Imaging::Spectrum::spectrum_ref& r) { HandleDerivedSpectraChanged(index, b, f, r); }));
    m_nodeConnections.emplace_back(added.LinesIdentifyDone->connect(
        [this, index](const Imaging::Spectrum::spectrum_info& info, const LineIdentifiers& lines) {
            // Runs before the signal below, so the quantified spectrum and the exporter already
            // hold the lines when outside listeners are told.
            HandleLinesIdentifyDone(index, info, lines);
            (*m_linesIdentified)(info, lines);
        }));
    m_nodeConnections.emplace_back(added.QuantifyDone->connect(
        [this, index](const Imaging::Brix::Composition& c) { HandleQuantifyDone(index, c); }));
    // This ends the load phase for the whole operation, not just for this index: the notOnLoad
    // slots mark again, compositions are announced and the load handle is released.
    m_nodeConnections.emplace_back(added.RequantificationRequested->connect([this] {
        m_quantifyingOnLoad = false;
        m_loadHandle.reset();
    }));
    // Comes after the connections, so the handlers are in place when the node is given its result
    // receiver and the sum processing.
    InitInputOutputNode(index);
}

void SpectrumQuantificationOperation::InitInputOutputNode(int index)
{
    auto& node = SpectrumQuantificationOperationLocal::At(m_nodes, index);
    node->SetQuantificationResult(this);
    node->SetSumSpectraProcessing(m_sumProcessing.get());
}

void SpectrumQuantificationOperation::RemoveInputOutputNode(int index)
{
    const auto node = m_nodes.find(index);
    if (node == m_nodes.end())
        return;
    QuantifiedSpectrum& spectrum = *SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index);
    const auto features = GetExperiment().GetFeatureNetwork().GetFeaturesOfType<SIFeature>();
    // The colour is given back while the quantified spectrum, which knows its index in the
    // manager, still exists. Only the first SIFeature is asked.
    if (!features.empty() && features.front()->GetSpectrumColorManager())
        features.front()->GetSpectrumColorManager()->ReleaseColor(spectrum.GetSpectrumColor().IndexInColorManager());
    // The node is cut off from this object and its output removed before the node goes. The
    // quantified spectrum goes last, because its series label is the exporter's key. The signal
    // then tells listeners that the export tags have changed.
    node->second->SetQuantificationResult(nullptr);
    const auto output = m_outputs.find(index);
    if (output != m_outputs.end())
        m_outputBus.RemoveOutput(*output->second);
    m_nodes.erase(node);
    m_exporter.RemoveSpectrum(spectrum.GetSeriesLabel());
    m_quantifiedSpectra.erase(index);
    (*m_spectraTagsChanged)();
}

std::shared_ptr<Pipeline::ISink> SpectrumQuantificationOperation::FirstInputSink(int index)
{
    // The node must have been added before, as an unknown index throws std::out_of_range. A node
    // without inputs has its own exception, since front on an empty list is undefined.
    auto& node = SpectrumQuantificationOperationLocal::At(m_nodes, index);
    const auto ids = node->GetInputIds();
    if (ids.empty())
        throw DataProcessing::NotFoundException("Node has no inputs.");
    return node->GetSink(ids.front());
}

void SpectrumQuantificationOperation::Connect(ISpectrumOutput& output, int index)
{
    // Remembered by the output's address, because Disconnect is given the output without its
    // index.
    m_sourceIndices[&output] = index;
    AddInputOutputNode(index);
    m_spectrumSources.Add(output, FirstInputSink(index));
}

void SpectrumQuantificationOperation::Connect(ISpectrumStreamOutput& output, int index)
{
    m_streamIndices[&output] = index;
    AddInputOutputNode(index);
    // Without a retrieval node the stream feeds the node of its own index. With one, the output
    // takes the retrieval node's first source as its own and is connected to node 0, whatever
    // index was given.
    if (!m_retrievalNode) {
        m_streamSources.Add(output, FirstInputSink(index));
        return;
    }
    const auto ids = m_retrievalNode->GetOutputIds();
    if (!ids.empty())
        static_cast<IPipelineOutput&>(output).SetSource(m_retrievalNode->GetSource(ids.front()));
    AddInputOutputNode(0);
    m_streamSources.Add(output, FirstInputSink(0));
}

void SpectrumQuantificationOperation::Connect(ISpectraOutput& output)
{
    // The index on the bus becomes the node's index here, in the same set that the other Connect
    // overloads use, so two sources with one index share a node.
    m_spectraAdded = output.ConnectOutputAdded([this](int index, SpectrumOutput& added) { Connect(added, index); });
    m_spectraRemoved = output.ConnectOutputRemoved([this](int, SpectrumOutput& removed) { Disconnect(removed); });
}

void SpectrumQuantificationOperation::Disconnect(ISpectrumOutput& output)
{
    if (!m_spectrumSources.Contains(output))
        return;
    const auto index = m_sourceIndices.find(&output);
    if (index != m_sourceIndices.end() && m_nodes.count(index->second)) {
        // The pipeline connection is released while the node exists, since FirstInputSink looks
        // the node up. The node goes next and the source entry last.
        m_spectrumSources.ReleasePipelineConnection(FirstInputSink(index->second));
        RemoveInputOutputNode(index->second);
    }
    m_spectrumSources.Remove(output);
}

void SpectrumQuantificationOperation::Disconnect(ISpectrumStreamOutput& output)
{
    if (!m_streamSources.Contains(output))
        return;
    const auto index = m_streamIndices.find(&output);
    // Node 0 stays when its stream goes, as it also serves the stored spectrum of SetSpectrum. A
    // stream with another index takes its node with it.
    if (index != m_streamIndices.end() && index->second != 0 && m_nodes.count(index->second)) {
        m_streamSources.ReleasePipelineConnection(FirstInputSink(index->second));
        RemoveInputOutputNode(index->second);
    }
    m_streamSources.Remove(output);
}

void SpectrumQuantificationOperation::Disconnect(ISpectraOutput&)
{
    // Stops following the bus, whatever argument is passed. Spectra that were connected through it
    // keep their nodes until they are disconnected themselves.
    m_spectraAdded.disconnect();
    m_spectraRemoved.disconnect();
}

void SpectrumQuantificationOperation::Disconnect()
{
    m_spectrumSources.RemoveAll();
    m_streamSources.RemoveAll();
}

IQuantifiedSpectrumOutput& SpectrumQuantificationOperation::Output(int index)
{
    // Asking for an output creates its node when needed, so a consumer can attach before a source
    // is connected.
    AddInputOutputNode(index);
    return *SpectrumQuantificationOperationLocal::At(m_outputs, index);
}

IQuantifiedSpectraOutput& SpectrumQuantificationOperation::OutputBus()
{
    return m_outputBus;
}

std::vector<QuantifiedSpectrum*> SpectrumQuantificationOperation::GetSpectra(int index)
{
    return {SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index).get()};
}

std::vector<int> SpectrumQuantificationOperation::GetNodeIndexes() const
{
    std::vector<int> indexes;
    for (const auto& entry : m_nodes)
        indexes.push_back(entry.first);
    return indexes;
}

DataProcessing::EdsSpectrumQuantificationNode* SpectrumQuantificationOperation::GetNode(int index) const
{
    // An unknown index gives null here, while GetSpectra throws std::out_of_range for it.
    const auto found = m_nodes.find(index);
    return found == m_nodes.end() ? nullptr : found->second.get();
}

void SpectrumQuantificationOperation::SetSpectrum(Spectrum* spectrum)
{
    if (!spectrum)
        throw std::invalid_argument("spectrum");
    m_spectrum = spectrum;
    ConnectSpectrumStorageSinkChangedSignal();
    AddInputOutputNode(0);
    m_nodes.at(0)->SetSpectrumDataSink(spectrum->GetSpectrumDataStorageSink());
}

void SpectrumQuantificationOperation::ConnectSpectrumStorageSinkChangedSignal()
{
    m_storageConnection = m_spectrum->ConnectSpectrumStorageSinkChangedSignal([this] {
        // The sink may be gone when the signal fires; the node is then left with the one it has.
        if (!m_spectrum || !m_spectrum->GetSpectrumDataStorageSink())
            return;
        AddInputOutputNode(0);
        m_nodes.at(0)->SetSpectrumDataSink(m_spectrum->GetSpectrumDataStorageSink());
    });
}

void SpectrumQuantificationOperation::Cancel()
{
    for (auto& entry : m_nodes)
        entry.second->Cancel();
}

void SpectrumQuantificationOperation::ComputeAndApplyFit()
{
    // The fit goes into the options only. Quantified spectra take their calibration when a handler
    // next calls EnergyCalibration.
    SetOptimizedFit(m_sumProcessing->ComputeFit());
}

void SpectrumQuantificationOperation::SetOptimizedFit(const Imaging::Fit& fit)
{
    m_settings.GetQuantificationOptionsModel().SetOptimizedFit(fit);
}

void SpectrumQuantificationOperation::ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings)
{
    m_exporter.ExportSpectraCompositionAndLines(settings);
}

std::vector<std::wstring> SpectrumQuantificationOperation::GetSpectraExportTags() const
{
    return m_exporter.GetExportTags();
}

fastsignals::connection SpectrumQuantificationOperation::ConnectSpectraTagsChanged(fastsignals::function<void()> slot)
{
    return m_spectraTagsChanged->connect(std::move(slot));
}

fastsignals::connection SpectrumQuantificationOperation::ConnectSpectrumCompositionChanged(CompositionSlot slot)
{
    return m_compositionChanged->connect(std::move(slot));
}

fastsignals::connection SpectrumQuantificationOperation::ConnectLinesIdentifyDoneSignal(LinesSlot slot)
{
    return m_linesIdentified->connect(std::move(slot));
}

Imaging::Fit SpectrumQuantificationOperation::EnergyCalibration() const
{
    const auto& options = m_settings.GetQuantificationOptionsModel();
    // With the optimized calibration off this gives a default-constructed Fit, so the handlers can
    // set the result without a test, and it replaces a calibration set earlier.
    return options.IsUsingOptimizedCalibration() ? options.Fit() : Imaging::Fit();
}

void SpectrumQuantificationOperation::HandleSpectrumChanged(int index, const DataProcessing::SharedSpectrum& spectrum,
                                                            const MetadataLib::Metadata& metadata)
{
    QuantifiedSpectrum& quantified = *SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index);
    // Each handler sets the calibration anew, as the option may have changed since the last
    // result. The output is told only after both calibration and spectrum are in place, so
    // listeners see them together.
    quantified.SetEnergyCalibration(EnergyCalibration());
    quantified.SetSpectrum(spectrum, metadata);
    const auto output = m_outputs.find(index);
    if (output != m_outputs.end())
        output->second->EmitSpectrumChanged(quantified);
}

void SpectrumQuantificationOperation::HandleDerivedSpectraChanged(int index, Imaging::Spectrum::spectrum_ref background,
                                                                  Imaging::Spectrum::spectrum_ref fit,
                                                                  Imaging::Spectrum::spectrum_ref residual)
{
    QuantifiedSpectrum& quantified = *SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index);
    quantified.SetDerived(background, fit, residual);
    quantified.SetEnergyCalibration(EnergyCalibration());
}

void SpectrumQuantificationOperation::HandleLinesIdentifyDone(int index, const Imaging::Spectrum::spectrum_info& info,
                                                              const LineIdentifiers& lines)
{
    QuantifiedSpectrum& quantified = *SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index);
    quantified.SetLineIdentifiers(info, lines);
    quantified.SetEnergyCalibration(EnergyCalibration());
    // The series label is the exporter's key and must be the same text as in HandleQuantifyDone,
    // because an export refuses a composition whose label has no lines.
    m_exporter.AddSpectrumLineIdentifiers(lines, info.dispersion, quantified.GetSeriesLabel());
    (*m_spectraTagsChanged)();
}

void SpectrumQuantificationOperation::HandleQuantifyDone(int index, const Imaging::Brix::Composition& composition)
{
    QuantifiedSpectrum& quantified = *SpectrumQuantificationOperationLocal::At(m_quantifiedSpectra, index);
    const std::wstring label = quantified.GetSeriesLabel();
    // Composition listeners are told before the exporter holds the new result; the tags signal
    // follows once it does. SetComposition may stay silent during a load, but the exporter gets
    // the composition all the same.
    static_cast<DataProcessing::IQuantificationResult&>(*this).SetComposition(composition, label);
    quantified.SetEnergyCalibration(EnergyCalibration());
    m_exporter.AddSpectrumComposition(composition, label);
    (*m_spectraTagsChanged)();
}

void SpectrumQuantificationOperation::UpdateProgress(const ProgressMap&) {}

// Waits in turn for the nodes, the retrieval node when there is one, and the sum processing; the
// argument has no effect.
void SpectrumQuantificationOperation::Flush(bool)
{
    for (auto& entry : m_nodes)
        entry.second->Wait();
    if (m_retrievalNode)
        m_retrievalNode->Wait();
    m_sumProcessing->Wait();
}

void SpectrumQuantificationOperation::SetIdentifiedElements(const std::set<int>& elements, const LineIdentifiers& lines)
{
    EdsElementSettingsModel& model = m_settings.GetEdsElementSettingsModel();
    model.SetIdentifiedElements(elements);
    // Lines of elements 26, 26 and 29 lead to two calls: one with two lines for 26 and one with a
    // single line for 29. An identified element without lines gets no call.
    std::map<int, std::vector<Imaging::Brix::EDX_Lines>> grouped;
    for (const auto& line : lines)
        grouped[line.atomicNumber].push_back(line.lineId);
    for (const auto& [z, kinds] : grouped)
        model.SetIdentifiedLines(z, kinds);
}

void SpectrumQuantificationOperation::SetComposition(const Imaging::Brix::Composition& composition, std::wstring label)
{
    if (m_quantifyingOnLoad && !GetExperiment().IsModifiedOnLoad())
        return;
    (*m_compositionChanged)(composition, label);
}

void SpectrumQuantificationOperation::SetSuggestedBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows)
{
    m_settings.GetQuantificationOptionsModel().SetSuggestedBackgroundWindows(windows);
}

void SpectrumQuantificationOperation::SetMetadata(const MetadataLib::Metadata& metadata)
{
    m_settings.SetMetadata(metadata);
}

void SpectrumQuantificationOperation::OnSumSpectraProcessed(
    const std::vector<DataProcessing::ISumSpectraProcessing::IntegratedSpectra>& spectra,
    const Imaging::Brix::EdxQuantifier::Settings& settings, const LineIdentifiers& lines, const Imaging::Fit& fit,
    const LineIdentifiers& identifiedLines, const std::set<int>& identifiedElements,
    const std::vector<Imaging::Brix::EnergyWindow>& windows)
{
    // The result replaces the identified elements only while automatic identification is on;
    // otherwise the ones in the settings stay.
    if (m_settings.GetPeriodicTableModel().AutoIDEnabled())
        SetIdentifiedElements(identifiedElements, identifiedLines);
    SetSuggestedBackgroundWindows(windows);
    // Formatted after the updates above, so the text shows the settings as they now stand. Without
    // debug logging the nodes get an empty list.
    const std::vector<std::wstring> text =
        m_debugLogging ? FormatQuantificationSettings(m_settings) : std::vector<std::wstring>{};
    // Every node gets the same sum result, including one whose own spectrum has not changed,
    // because the settings, lines and fit are common to all.
    for (auto& entry : m_nodes)
        entry.second->Quantify(spectra, settings, lines, fit, text);
}

} // namespace Qyr::Oskel::DataModel
