/*
 * Keeps its per-index state in maps that share one integer key: the node, the quantified spectrum
 * and the output of a source sit under the same index. Two more maps lead from a source back to
 * its index, since Disconnect is given the source alone. The Handle methods take the index they
 * concern, while the IQuantificationResult setters take none. OnSumSpectraProcessed receives the
 * integrated spectra, the fit and the identified lines and elements of one processing run
 * together. Outside listeners attach through three signals, and the connections the operation
 * holds itself end with it at the latest.
 */
#pragma once
// The operation that quantifies EDS spectra: per connected source index one EDS spectrum
// quantification node, one quantified spectrum and one quantified-spectrum output; one shared
// summed-spectra processing that drives the quantification of every node; the results go to the
// quantified spectra, the CSV exporter, the settings models and the operation's own signals.

#include "ExperimentExport.h"
#include "Operations/IQuantificationResult.h"
#include "Operations/Operation.h"
#include "Operations/SourceSet.h"
#include "Operations/SpectrumQuantificationExporter.h"
#include "Operations/TypedOutputs.h"

#include "DataProcessing/SumSpectraProcessing.h"
#include "EdsSpectrumQuantificationNode.h"
#include "Fit.h"
#include "SharedSpectrum.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::DataStorage {
class SpectrumRetrievalNode;
}

namespace Qyr::Oskel::DataModel {

class LoadHandle;
class Spectrum;
class QuantifiedSpectrum;
class SpectrumQuantificationSettingsModel;

// Cannot be copied, because it holds unique_ptr and reference members. The worker and the settings
// model are kept as references, so both have to outlive the operation.
class EXPERIMENT_EXPORT SpectrumQuantificationOperation : public Operation, public DataProcessing::IQuantificationResult
{
public:
    using LineIdentifiers = std::vector<Imaging::Brix::LineIdentifier>;
    using CompositionSlot = fastsignals::function<void(const Imaging::Brix::Composition&, const std::wstring&)>;
    using LinesSlot = fastsignals::function<void(const Imaging::Spectrum::spectrum_info&, const LineIdentifiers&)>;

    SpectrumQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                    SpectrumQuantificationSettingsModel& settings);
    // The quantify-on-load form.
    SpectrumQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Spectrum* spectrum,
                                    SpectrumQuantificationSettingsModel& settings);
    // Must be defined where QuantifiedSpectrum and SpectrumRetrievalNode are complete types: the
    // unique_ptr members delete them, and this header only forward-declares both.
    ~SpectrumQuantificationOperation() override;

    // The static type of the argument picks the overload, so an object that implements several of
    // these output interfaces has to be cast to the one meant.
    void Connect(ISpectrumOutput& output, int index);
    void Connect(ISpectrumStreamOutput& output, int index);
    void Connect(ISpectraOutput& output);
    void Disconnect(ISpectrumOutput& output);
    void Disconnect(ISpectrumStreamOutput& output);
    void Disconnect(ISpectraOutput& output);
    void Disconnect() override;

    IQuantifiedSpectrumOutput& Output(int index);
    IQuantifiedSpectraOutput& OutputBus();
    std::vector<QuantifiedSpectrum*> GetSpectra(int index);
    std::vector<int> GetNodeIndexes() const;
    // Can be null, since m_spectrum starts that way. The raw pointer gives the caller no
    // ownership.
    Spectrum* GetSpectrum() const { return m_spectrum; }
    void SetSpectrum(Spectrum* spectrum);
    bool IsQuantifyingOnLoad() const { return m_quantifyingOnLoad; }
    // Tests only that a handle is held; it does not tell whether the loading behind it has ended.
    bool HasLoadHandle() const { return m_loadHandle != nullptr; }
    void Cancel();
    void ComputeAndApplyFit();
    // Works one way: the flag starts true, and the class offers no call that sets it back.
    void DisableDebugLogging() { m_debugLogging = false; }
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings);
    std::vector<std::wstring> GetSpectraExportTags() const;
    // The node of an index, null without one.
    DataProcessing::EdsSpectrumQuantificationNode* GetNode(int index) const;

    // A plain fastsignals::connection does not disconnect when it is destroyed. A listener that
    // may die before the operation has to disconnect it or move it into a scoped_connection, or
    // its slot runs on a dead object.
    fastsignals::connection ConnectSpectraTagsChanged(fastsignals::function<void()> slot);
    fastsignals::connection ConnectSpectrumCompositionChanged(CompositionSlot slot);
    fastsignals::connection ConnectLinesIdentifyDoneSignal(LinesSlot slot);

    void HandleSpectrumChanged(int index, const DataProcessing::SharedSpectrum& spectrum,
                               const MetadataLib::Metadata& metadata);
    void HandleDerivedSpectraChanged(int index, Imaging::Spectrum::spectrum_ref background,
                                     Imaging::Spectrum::spectrum_ref fit, Imaging::Spectrum::spectrum_ref residual);
    void HandleLinesIdentifyDone(int index, const Imaging::Spectrum::spectrum_info& info, const LineIdentifiers& lines);
    void HandleQuantifyDone(int index, const Imaging::Brix::Composition& composition);

    void UpdateProgress(const ProgressMap& progress) override;
    void Flush(bool flag) override;

    // IQuantificationResult
    void SetIdentifiedElements(const std::set<int>& elements, const LineIdentifiers& lines) override;
    void SetComposition(const Imaging::Brix::Composition& composition, std::wstring label) override;
    void SetSuggestedBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows) override;
    void SetMetadata(const MetadataLib::Metadata& metadata) override;

    // The quantification cycle, run on every SumSpectraProcessed of the summed-spectra processing.
    void OnSumSpectraProcessed(const std::vector<DataProcessing::ISumSpectraProcessing::IntegratedSpectra>& spectra,
                               const Imaging::Brix::EdxQuantifier::Settings& settings, const LineIdentifiers& lines,
                               const Imaging::Fit& fit, const LineIdentifiers& identifiedLines,
                               const std::set<int>& identifiedElements,
                               const std::vector<Imaging::Brix::EnergyWindow>& windows);

private:
    void Initialize();
    void AddInputOutputNode(int index);
    void RemoveInputOutputNode(int index);
    void InitInputOutputNode(int index);
    void AddConnection(fastsignals::connection connection);
    void ConnectSpectrumStorageSinkChangedSignal();
    void SetOptimizedFit(const Imaging::Fit& fit);
    Imaging::Fit EnergyCalibration() const;
    void MarkModified(const char* event);
    std::shared_ptr<Pipeline::ISink> FirstInputSink(int index);

    Threading::BackgroundWorker& m_worker;
    SpectrumQuantificationSettingsModel& m_settings;
    SourceSet<ISpectrumOutput> m_spectrumSources;
    SourceSet<ISpectrumStreamOutput> m_streamSources;
    std::shared_ptr<LoadHandle> m_loadHandle;
    std::unique_ptr<DataProcessing::SumSpectraProcessing> m_sumProcessing;
    // Sole owner of the quantified spectra: erasing an entry deletes the spectrum, and raw
    // pointers to it dangle from then on.
    std::map<int, std::unique_ptr<QuantifiedSpectrum>> m_quantifiedSpectra;
    std::map<int, DataProcessing::UniqueNode<DataProcessing::EdsSpectrumQuantificationNode>> m_nodes;
    // Plain pointers, unlike the two maps above: erasing an entry here frees nothing.
    std::map<int, QuantifiedSpectrumOutput*> m_outputs;
    QuantifiedSpectraOutput m_outputBus;
    // Keyed by the address of the source, so an entry must go before its source dies; a later
    // object at the same address would otherwise be taken for the old one.
    std::map<ISpectrumOutput*, int> m_sourceIndices;
    std::map<ISpectrumStreamOutput*, int> m_streamIndices;
    Spectrum* m_spectrum = nullptr;
    std::unique_ptr<DataStorage::SpectrumRetrievalNode> m_retrievalNode;
    SpectrumQuantificationExporter m_exporter;
    bool m_quantifyingOnLoad = false;
    // The signals are shared so that a copied pointer can keep one alive beyond the operation
    // itself.
    std::shared_ptr<fastsignals::signal<void()>> m_spectraTagsChanged;
    std::shared_ptr<fastsignals::signal<void(const Imaging::Brix::Composition&, const std::wstring&)>> m_compositionChanged;
    std::shared_ptr<fastsignals::signal<void(const Imaging::Spectrum::spectrum_info&, const LineIdentifiers&)>>
        m_linesIdentified;
    bool m_debugLogging = true;
    // Scoped connections disconnect on destruction, so clearing one of these vectors ends its
    // whole group. They are declared after the nodes, spectra and signals, and members are
    // destroyed in reverse order, so what is still connected here is cut before those objects go.
    std::vector<fastsignals::scoped_connection> m_connections;
    std::vector<fastsignals::scoped_connection> m_nodeConnections;
    fastsignals::scoped_connection m_storageConnection;
    fastsignals::scoped_connection m_spectraAdded;
    fastsignals::scoped_connection m_spectraRemoved;
    std::vector<fastsignals::scoped_connection> m_busConnections;
};

} // namespace Qyr::Oskel::DataModel
