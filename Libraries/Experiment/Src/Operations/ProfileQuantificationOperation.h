#pragma once
// ProfileQuantificationOperation: one profile per selected element from a spectrum profile along
// a line: for each point the element's integrated counts (fast mapping), net intensity, atomic
// fraction or weight fraction, as the quantification mode of the settings says.
//
// It recomputes after every relevant change of its ImageQuantificationSettingsModel, on its own
// worker "SpectrumProfileQuantificationThread" (a newer computation replaces one that has not
// started, and a computation in progress stops at its next check). Large profiles are quantified
// in about twenty chunks, each chunk pushing every element's whole profile again, so the plots
// fill in progressively. Each element's profile leaves through its IProfileOutput as a pattern
// buffer of 32-bit floats (the pattern library's kind 2 and 32 bits) that also carries the
// positions of the points along the line; the settings model is busy while a computation runs and
// idle after it, also when the computation fails (the error goes to the experiment's error
// signal).

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/ProfileQuantifier.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "BrixLib/BackgroundMethod.h"
#include "BrixLib/Quantifier.h"
#include "EdsImageQuantificationSettings.h"
#include "ImagingTypes/ImagingTypes.h"
#include "Node.h"
#include "Threading/ScheduledWork.h"
#include "Types/QuantificationMode.h"
#include "spectrum/SpectrumRecords.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
class Asynchronizer;
} // namespace Qyr::Oskel::Threading
namespace Qyr::Oskel::DataProcessing {
class ProfileInputNode;
struct AbsorptionCorrectionSettings;
} // namespace Qyr::Oskel::DataProcessing
namespace Motifset {
struct IRawPatternAcquisitionBuffer;
}

namespace Qyr::Oskel::DataModel {

class LineProfile;
class ImageQuantificationSettingsModel;

class EXPERIMENT_EXPORT ProfileQuantificationOperation : public Operation
{
public:
    using ElementSlot = fastsignals::function<void(const int&)>;
    // Called on the quantification worker before each chunk of points (first and last point, both
    // included); a diagnostic hook: it sees the progress and may slow a run down or fail it.
    using ChunkHook = std::function<void(int first, int last)>;

    // The settings model and the line must outlive the operation.
    ProfileQuantificationOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                   ImageQuantificationSettingsModel& settings, LineProfile& line);
    ~ProfileQuantificationOperation() override;
    ProfileQuantificationOperation(const ProfileQuantificationOperation&) = delete;
    ProfileQuantificationOperation& operator=(const ProfileQuantificationOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ISpectrumProfileOutput& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}
    // Waits for the current computation.
    void Flush(bool flag) override;
    // std::logic_error "Can not return the source of an unconnected input." when unconnected.
    ISpectrumProfileOutput& Source() const;
    // std::out_of_range "invalid map<K, T> key" for an element without output.
    IProfileOutput& GetOutput(int atomicNumber) const;
    fastsignals::connection ConnectElementAddedChangedSignal(ElementSlot slot);
    fastsignals::connection ConnectElementRemovedChangedSignal(ElementSlot slot);
    bool IsQuantificationCancelled() const { return m_cancelled; }
    void DisableDebugLogging() { m_debugLogging = false; }
    // Pushes the element's current results to its output (nothing while unconnected).
    void PushDataToProfileOutput(int atomicNumber);

    void SetQuantificationMode(DataProcessing::EdxQuantUnits mode) { m_mode = mode; }
    DataProcessing::EdxQuantUnits GetQuantificationMode() const { return m_mode; }
    // The quantifier settings the next computation starts from.
    const Imaging::Brix::EdxQuantifier::Settings& GetSettings() const { return m_settings; }
    void SetChunkHook(ChunkHook hook);

    // The positions of the points of a line from start to end (fractions of an image of `size`),
    // as 16-bit fractions of 65535: signed steps of (end - start) / n, each clamped to 0..65535.
    // A size without width or height counts as 1 along that axis.
    static std::vector<Imaging::coordinate<std::uint16_t>> PointPositions(const Imaging::coordinate<double>& start,
                                                                          const Imaging::coordinate<double>& end,
                                                                          const Imaging::size_2d<int>& size, int n);

private:
    struct Computation;

    void Initialize();
    void InitSettings();
    void CalculateResults();
    void Compute(const std::shared_ptr<Computation>& computation);
    void CreateElementalOutput(int atomicNumber);
    void RemoveElementalOutput(int atomicNumber);
    void HandleElementSelectionChanged(int atomicNumber, bool selected);
    void WriteOutputData(const std::set<int>& elements);
    Imaging::Spectrum::spectrum_info ApplyAbsorptionCorrectionSettings(const Imaging::Spectrum::spectrum_info& info) const;
    ATL::CComPtr<Motifset::IRawPatternAcquisitionBuffer> CreateIRawPatternAcquisitionBuffer(
        const Imaging::coordinate<double>& start, const Imaging::coordinate<double>& end, const Imaging::size_2d<int>& size,
        int atomicNumber, int points);
    void SetQuantificationStateBusy();
    void SetQuantificationStateIdle();
    void RefreshFamilies();
    void RefreshLines();
    void Modified(const char* event);

    void SetAbsorptionCorrection(const DataProcessing::AbsorptionCorrectionSettings& settings);
    void SetBackgroundCorrection(Imaging::Brix::BackgroundMethod::type method, bool useWindows,
                                 const std::vector<Imaging::Brix::EnergyWindow>& windows, int order);
    void SetFastMappingLines(const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void SetIonizationCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method);
    void SetOutputFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families);
    void SetQuantificationLines(const std::vector<Imaging::Brix::LineIdentifier>& lines);
    void SetQuantMode(Types::QuantificationMode mode);

    LineProfile* m_line;
    Imaging::Brix::EdxQuantifier::Settings m_settings;
    ImageQuantificationSettingsModel* m_settingsModel;
    std::vector<Imaging::Brix::LineIdentifier> m_fastMappingLines;
    std::map<int, std::unique_ptr<ProfileOutput>> m_outputs;
    std::map<int, DataProcessing::UniqueNode<DataProcessing::ProfileInputNode>> m_inputNodes;
    ProfileResults m_results;
    DataProcessing::EdxQuantUnits m_mode = DataProcessing::FastMapping;
    std::atomic<bool> m_cancelled{false};
    bool m_debugLogging = true;
    SingleInput<ProfileQuantificationOperation, ISpectrumProfileOutput> m_input;
    fastsignals::signal<void(const int&)> m_elementAdded;
    fastsignals::signal<void(const int&)> m_elementRemoved;
    Threading::BackgroundWorker& m_ownerWorker;
    std::unique_ptr<Threading::BackgroundWorker> m_worker;
    Threading::ScopedScheduledWork m_busy;
    Threading::ScopedScheduledWork m_idle;
    std::unique_ptr<Threading::Asynchronizer> m_asynchronizer;
    ChunkHook m_chunkHook;
    std::vector<fastsignals::scoped_connection> m_connections;
    // The connected source's profile changes; dropped on Disconnect.
    fastsignals::scoped_connection m_sourceConnection;
};

} // namespace Qyr::Oskel::DataModel
