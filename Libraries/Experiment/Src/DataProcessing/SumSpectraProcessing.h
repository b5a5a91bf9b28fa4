#pragma once
// The EDS processing chain over the sum of a list of integrated spectra. Whenever the list or a
// setting changes it recomputes, on its own worker ("SumSpectrumProcessingThread"): the sum, the
// automatic line identification (when enabled), the deconvolution lines of the identified or
// selected elements, the quantifier settings and the suggested background windows. Results and
// the first spectrum's metadata are delivered, as copies, on the owner's worker. Settings changes
// are jobs posted to the processing worker in order; processing requests go through an
// asynchronizer, so a burst of changes costs one further run that sees all of them.

#include "AbsorptionCorrectionSettings.h"
#include "DataProcessing/ISumSpectraProcessing.h"
#include "ExperimentExport.h"
#include "Fit.h"

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Quantifier.h"
#include "Threading/Asynchronizer.h"
#include "Threading/BackgroundWorker.h"
#include "Threading/ScheduledWork.h"

#include <fastsignals/signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Qyr::Imaging::Thread {
class MultiThreadedPool;
}

namespace Qyr::Oskel::DataModel {
class SpectrumQuantificationSettingsModel;
class EdsElementSettingsModel;
} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT SumSpectraProcessing : public ISumSpectraProcessing {
public:
    using LineIdentifiers = std::vector<Imaging::Brix::LineIdentifier>;
    using Windows = std::vector<Imaging::Brix::EnergyWindow>;
    using Families = std::vector<Imaging::Brix::EnabledFamily>;
    using SumSpectraProcessedSlot =
        fastsignals::function<void(const std::vector<IntegratedSpectra>&, const Imaging::Brix::EdxQuantifier::Settings&,
                                   const LineIdentifiers&, const Imaging::Fit&, const LineIdentifiers&,
                                   const std::set<int>&, const Windows&)>;
    using MetadataChangedSlot = fastsignals::function<void(const MetadataLib::Metadata&)>;

    // Takes the settings of the model and follows its changes; both signals are delivered on
    // `worker`.
    SumSpectraProcessing(Threading::BackgroundWorker& worker, const DataModel::SpectrumQuantificationSettingsModel& model);
    // Disconnects from the models, cancels a run that has not started and waits for one that
    // is running, then cancels (or waits for) the pending deliveries.
    ~SumSpectraProcessing() override;
    SumSpectraProcessing(const SumSpectraProcessing&) = delete;
    SumSpectraProcessing& operator=(const SumSpectraProcessing&) = delete;

    void AddUpdateSpectra(std::uint64_t id, const std::vector<float>& counts, const Imaging::Spectrum::spectrum_info& info,
                          const MetadataLib::Metadata& metadata) override;
    void RemoveSpectra(std::uint64_t id) override;

    // Processing follows only when enabled.
    void SetAutoIDEnabled(bool enabled);
    // Processing follows only while automatic identification is off.
    void SetSelectedLines(const LineIdentifiers& lines);
    void SetSelectedDeconvolutionLines(const LineIdentifiers& lines);
    void SetOutputFamilies(const Families& families);
    // Stored for the next run that something else requests.
    void SetDeconvolutionLines(const std::vector<LineIdentifiers>& lines);
    // Change the output-family entry of the element; an element without entry changes nothing
    // (a warning is logged), processing follows either way.
    void SetQuantificationFamily(int atomicNumber, Imaging::Brix::AtomicShellFamily family);
    void SetUseForQuantification(int atomicNumber, bool use);
    void SetAbsorptionCorrection(const AbsorptionCorrectionSettings& settings);
    void SetIonizationCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method);
    void SetBackgroundMethodModelled(bool useWindows);
    void SetBackgroundMethodMultiPoly(int order);
    void SetBackgroundWindows(const Windows& windows);
    void UseOptimizedCalibration(bool use);
    void SetFit(const Imaging::Fit& fit);

    // The calibration fit re-measured from the sum of the current spectra, computed on the
    // processing worker after everything queued before; its exceptions reach the caller.
    Imaging::Fit ComputeFit() const;
    // Returns when the processing worker has run everything queued so far.
    void Wait();

    fastsignals::connection ConnectMetadataChanged(MetadataChangedSlot slot);
    fastsignals::connection ConnectSumSpectraProcessed(SumSpectraProcessedSlot slot);

protected:
    SumSpectraProcessing(Threading::BackgroundWorker& worker, const Imaging::Brix::KfactorDb& kfactorDb);
    // The processing worker, for derived owners that queue work of their own behind the chain's
    // jobs and runs.
    Threading::BackgroundWorker& GetProcessingWorker() const { return *m_processingWorker; }

private:
    void InitQuantificationSettings(const DataModel::SpectrumQuantificationSettingsModel& model);
    void SetupConnections(const DataModel::SpectrumQuantificationSettingsModel& model);
    void UpdateSelectedLines(const DataModel::EdsElementSettingsModel& model);
    void AddConnection(fastsignals::connection connection);
    void ProcessSumSpectra();
    // The processing run, on the processing worker.
    void Process();
    Windows GetActiveBackgroundWindows() const;
    bool IsUsingBackgroundWindows() const;
    // Posts a job that changes the stored state (always runs, in order).
    void PostJob(std::function<void()> job);
    Families::value_type* FamilyEntry(int atomicNumber, const char* setter);

    // Declared in the reverse of their release: the last members go first.
    fastsignals::signal<void(const std::vector<IntegratedSpectra>&, const Imaging::Brix::EdxQuantifier::Settings&,
                             const LineIdentifiers&, const Imaging::Fit&, const LineIdentifiers&, const std::set<int>&,
                             const Windows&)>
        m_sumSpectraProcessed;
    std::vector<IntegratedSpectra> m_spectra;
    Imaging::Brix::EdxQuantifier::Settings m_quantifierSettings;
    AbsorptionCorrectionSettings m_absorptionCorrection;
    LineIdentifiers m_identifiedLines;
    LineIdentifiers m_selectedLines;
    LineIdentifiers m_selectedDeconvolutionLines;
    Windows m_userBackgroundWindows;
    bool m_modelledBackgroundUsesWindows = false;
    bool m_autoIdWorker = false;
    Families m_outputFamilies;
    std::vector<LineIdentifiers> m_deconvolutionLines;
    bool m_useOptimizedCalibration = false;
    Imaging::Fit m_fit;
    std::atomic<bool> m_autoIdCaller{false};
    fastsignals::signal<void(const MetadataLib::Metadata&)> m_metadataChanged;
    Threading::BackgroundWorker& m_owner;
    std::unique_ptr<Threading::BackgroundWorker> m_processingWorker;
    std::unique_ptr<Imaging::Thread::MultiThreadedPool> m_pool;
    Threading::ScopedScheduledWork m_metadataDelivery;
    Threading::ScopedScheduledWork m_resultsDelivery;
    std::unique_ptr<Threading::Asynchronizer> m_processing;
    std::vector<fastsignals::scoped_connection> m_connections;
};

} // namespace Qyr::Oskel::DataProcessing
