#pragma once
// EELSSpectrumQuantificationOperation: fits an edge model to EELS spectra. Each connected spectrum
// source gets an id chosen by the caller, a quantified spectrum and an output on the output bus.
// A new spectrum, or a change of the selected elements or edges, re-runs the fit on the
// operation's own worker ("QuantificationWorkerThread"): the selected edges that lie on the
// spectrum's axis get the counts of their channel, the library's model quantifier fits them, and
// the modelled spectrum, background and residual go into the quantified spectrum.
//
// Threads: Connect, Disconnect, the getters and the settings handlers run on the experiment's
// worker; pipeline spectra arrive on the pipeline's thread and only post work. The tables and
// quantified spectra are used under one lock by the tasks on the own worker and by Connect and
// Disconnect, so no two threads use them at once.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SourceSet.h"
#include "Operations/TypedOutputs.h"

#include "BrixLib/Kfactors.h"
#include "Metadata/Metadata.h"
#include "spectrum/SpectrumRef.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading

namespace Qyr::Oskel::Pipeline {
class BufferMetadataJoiner;
class ISource;
} // namespace Qyr::Oskel::Pipeline

namespace Qyr::Oskel::DataModel {

class QuantifiedSpectrum;
class SpectrumQuantificationSettingsModel;

class EXPERIMENT_EXPORT EELSSpectrumQuantificationOperation : public Operation
{
public:
    EELSSpectrumQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& experimentWorker,
                                        SpectrumQuantificationSettingsModel& settings);
    ~EELSSpectrumQuantificationOperation() override;

    // std::runtime_error "Unable to connect, source is already connected" for a connected output,
    // "Unable to connect, source is not a SignalSlotSource" for a pipeline source of another kind
    // (the output then stays recorded, with its quantified spectrum and bus output).
    void Connect(ISpectrumOutput& output, int id);
    void Disconnect(ISpectrumOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    // std::out_of_range "invalid map<K, T> key" for an id never connected.
    IQuantifiedSpectrumOutput& Output(int id) const;
    IQuantifiedSpectraOutput& OutputBus();
    std::vector<QuantifiedSpectrum*> GetSpectra(int id);
    // Returns when the work posted to the own worker so far has run.
    void Wait();

private:
    using Clock = std::chrono::steady_clock;

    void ConnectPipelineSource(const std::shared_ptr<Pipeline::ISource>& source, int id);
    void ConnectSpectrumOutput(ISpectrumOutput& output, int id);
    void ConnectToPeriodicTableSettingModel();
    QuantifiedSpectrum& GetQuantifiedEelsSpectrum(int id);
    void UpdateOutputs();
    void UpdateQuantifiedSpectrum(ISpectrumOutput& output, int id);
    void UpdateQuantifiedSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum, int id,
                                  const MetadataLib::Metadata& metadata);
    void UpdateSelectedEdges(const Imaging::Spectrum::spectrum_ref& spectrum, QuantifiedSpectrum& quantified) const;
    void UpdateSpectrumOnDisplay(int id);
    // Runs `work` as a posted task: under the table lock, at least 10 ms long; an error it raises
    // reaches the experiment's error signal on the experiment's worker.
    void PostTask(std::function<void()> work);
    void ReportError(const std::string& message);

    Threading::BackgroundWorker& m_experimentWorker;
    std::unique_ptr<Threading::BackgroundWorker> m_ownWorker;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
    SpectrumQuantificationSettingsModel& m_settings;
    Imaging::Brix::KfactorDb m_kfactorDb;
    SourceSet<ISpectrumOutput> m_sources;
    std::map<ISpectrumOutput*, int> m_sourceIds;
    std::map<int, IQuantifiedSpectrumOutput*> m_outputs;
    std::map<int, std::unique_ptr<QuantifiedSpectrum>> m_quantifiedSpectra;
    std::unique_ptr<QuantifiedSpectraOutput> m_outputBus;
    std::map<int, std::vector<std::vector<double>>> m_derived;
    std::map<int, std::unique_ptr<Pipeline::BufferMetadataJoiner>> m_joiners;
    std::map<int, fastsignals::scoped_connection> m_dataChangedConnections;
    std::vector<fastsignals::scoped_connection> m_busConnections;
    std::vector<fastsignals::scoped_connection> m_settingsConnections;
    // Guards the tables and quantified spectra between the tasks and Connect / Disconnect.
    mutable std::recursive_mutex m_tables;
    // Set when destruction begins: nothing is posted any more.
    std::atomic<bool> m_closing{false};
};

} // namespace Qyr::Oskel::DataModel
