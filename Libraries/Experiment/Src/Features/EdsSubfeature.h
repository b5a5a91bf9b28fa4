#pragma once
// The EDS part of a spectrum feature and of the EDS feature: one EDS input per detector segment
// (segment 0 is the detector as a whole), a stream selection per segment feeding a sum, the summed
// spectrum with its quantification and display ("EDS Spectrum"), optionally the separate segment
// spectra quantified in a second display ("Segment Spectra"), the data selection that chooses the
// summed segments, and a spectrum colour manager. The owning feature keeps the quantification-
// settings interface and hands the part its view. Everything the part made leaves the experiment
// when it goes (it hands the summed settings model to the host's logic first). Runs on the
// experiment's worker.

#include "ExperimentExport.h"
#include "Features/EDSFeature.h"
#include "Spectra/SpectrumColor.h"

#include "Types/EdsSegmentType.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Pipeline {
class ISource;
}
namespace Qyr::Oskel::Presenter {
class FeatureView;
}
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::Types {
struct ExportQuantificationSettings;
}

namespace Qyr::Oskel::DataModel {

class EDSInputOperation;
class EdsDataSelection;
class Experiment;
class Spectrum;
class SpectrumDisplay;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;
class SpectrumSumOperation;
class StreamSelectOperation;

class EXPERIMENT_EXPORT EdsSubfeature
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;

    static const std::wstring m_plotTitle;          // "EDS Spectrum"
    static const std::wstring m_plotTitleSegment;   // "Segment Spectra"

    // The view is the owning feature's and outlives the part.
    EdsSubfeature(Experiment& experiment, Threading::BackgroundWorker& worker, Presenter::FeatureView& view);
    // Hands the summed settings to the host's logic, then removes the displays and operations.
    ~EdsSubfeature();
    EdsSubfeature(const EdsSubfeature&) = delete;
    EdsSubfeature& operator=(const EdsSubfeature&) = delete;

    // --- building ---
    // A stored spectrum: takes the record's summed settings, quantifies the stored spectrum of
    // segment 0 (std::out_of_range "invalid map<K, T> key" without one) and shows it; with
    // independent channels one network per segment feeds the sum, else an input over the stored
    // stream of segment 0 (the same error without one) is quantified. The owner then connects the
    // settings and calls ConnectSpectrumCompositionChanged.
    void LoadStored(EDSFeatureContext& record);
    // The whole detector, live: an input for segment 0 over a new stream with the given source.
    // Without settings (unquantified) the display shows the stream; with settings the summed
    // quantification of a new spectrum feeds a display that is not closable.
    void BuildWholeDetector(std::shared_ptr<Pipeline::ISource> source,
                            std::unique_ptr<SpectrumQuantificationSettingsModel> settings);
    // Live segments, summed and quantified, with a data selection (all acquired and selected);
    // `sourceOf` gives each segment's source.
    template <class SourceOf>
    void BuildSegments(const SegmentSet& segments, std::unique_ptr<SpectrumQuantificationSettingsModel> settings,
                       SourceOf sourceOf)
    {
        BeginSegments(std::move(settings));
        for (const auto segment : segments)
            AddLiveSegment(segment, sourceOf(segment));
        EndSegments(segments);
    }
    // The summed display made again (closable) over the raw stream of segment 0, when the user
    // closed it; std::out_of_range without an input for segment 0.
    void RestoreSummedDisplay();
    // Gives every input the source of its segment.
    template <class SourceOf>
    void Reconnect(SourceOf sourceOf)
    {
        for (auto& [segment, input] : m_inputs)
            ReconnectInput(*input, sourceOf(segment));
    }
    void ConnectSpectrumCompositionChanged();
    void Disconnect();

    // --- segments ---
    // The data selection's segments; {0} without one.
    SegmentSet GetAvailableSegments() const;
    SegmentSet GetSummedSegments() const;
    void ShowSegmentSpectra(bool show);
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings);
    std::vector<std::wstring> GetSpectraExportTags() const;

    // --- accessors ---
    // std::out_of_range "invalid map<K, T> key" for a segment without one.
    EDSInputOperation* GetInputOperation(Types::EdsSegmentType segment) const;
    Spectrum* GetSpectrumForSegment(Types::EdsSegmentType segment) const;
    // Null for a segment without one.
    StreamSelectOperation* GetStreamSelectOperation(Types::EdsSegmentType segment) const;
    const std::map<Types::EdsSegmentType, EDSInputOperation*>& GetInputs() const { return m_inputs; }
    SpectrumQuantificationOperation* GetSummedQuantification() const { return m_summedQuantification; }
    SpectrumQuantificationOperation* GetSegmentedQuantification() const { return m_segmentedQuantification; }
    SpectrumDisplay* GetSummedDisplay() const { return m_summedDisplay; }
    SpectrumDisplay* GetSegmentedDisplay() const { return m_segmentedDisplay; }
    SpectrumQuantificationSettingsModel* GetSummedSettings() const { return m_summedSettings.get(); }
    SpectrumQuantificationSettingsModel* GetSegmentedSettings() const { return m_segmentedSettings.get(); }
    SpectrumSumOperation* GetSum() const { return m_sum; }
    EdsDataSelection* GetDataSelection() const { return m_dataSelection.get(); }
    SpectrumColorManager* GetColorManager() { return &m_colorManager; }
    bool IsVisible() const;
    void ResetAccumulatedSpectrum();

private:
    void LoadIndependentChannels(EDSFeatureContext& record);
    void CreateNetworkForSegment(Types::EdsSegmentType segment, Spectrum* spectrum);
    void CreateDataSelection(const SegmentSet& acquired, const SegmentSet& selected);
    void ApplySegmentSelection(const SegmentSet& selected);
    void LoadSegmentedDisplay(EDSFeatureContext& record);
    void SetupSegmentDisplayAndNetwork(SpectrumQuantificationOperation* operation,
                                       const SpectrumDisplaySettingsContext* display);
    void RemoveSegmentDisplayAndNetwork();
    SpectrumQuantificationOperation* CreateSegmentedQuantificationOperation();
    void FeedSegmentedSpectraToPipeline();
    void OnSpectraTagsChanged();
    void BeginSegments(std::unique_ptr<SpectrumQuantificationSettingsModel> settings);
    void AddLiveSegment(Types::EdsSegmentType segment, std::shared_ptr<Pipeline::ISource> source);
    void EndSegments(const SegmentSet& segments);
    void ConnectClosing(SpectrumDisplay& display);
    static void ReconnectInput(EDSInputOperation& input, std::shared_ptr<Pipeline::ISource> source);
    void Teardown() noexcept;

    Experiment& m_experiment;
    Threading::BackgroundWorker& m_worker;
    Presenter::FeatureView& m_view;
    std::unique_ptr<EdsDataSelection> m_dataSelection;
    std::map<Types::EdsSegmentType, EDSInputOperation*> m_inputs;
    std::map<Types::EdsSegmentType, StreamSelectOperation*> m_streamSelects;
    std::unique_ptr<SpectrumQuantificationSettingsModel> m_summedSettings;
    std::unique_ptr<SpectrumQuantificationSettingsModel> m_segmentedSettings;
    SpectrumQuantificationOperation* m_segmentedQuantification = nullptr;
    SpectrumQuantificationOperation* m_summedQuantification = nullptr;
    SpectrumSumOperation* m_sum = nullptr;
    SpectrumDisplay* m_segmentedDisplay = nullptr;
    SpectrumDisplay* m_summedDisplay = nullptr;
    SpectrumColorManager m_colorManager;
    fastsignals::scoped_connection m_segmentsChangedConnection;
    fastsignals::scoped_connection m_segmentedTagsConnection;
    fastsignals::scoped_connection m_summedTagsConnection;
    fastsignals::scoped_connection m_segmentedCompositionConnection;
    fastsignals::scoped_connection m_summedCompositionConnection;
    // The closing handler of a closable summed display; ends with the part.
    fastsignals::scoped_connection m_summedClosingConnection;
};

} // namespace Qyr::Oskel::DataModel
