#pragma once
// The feature of one EDS spectrum, live or stored: it quantifies the summed spectrum of the whole
// detector and shows it. A spectrum recorded with independent detector channels gets one small
// network per segment (input, stream selection) feeding a sum; the data selection chooses which
// segments take part, and on request the segment spectra are shown and quantified one channel
// each in a second display. Runs on the experiment's worker thread.

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Displays/DisplayContexts.h"
#include "Spectra/SpectrumColor.h"
#include "presenters/Feature.h"

#include "Types/EdsSegmentType.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {
class IAcquisition;
}

namespace Qyr::Oskel::DataModel {

class EDSInputOperation;
class EdsDataSelection;
class EdsSubfeature;
class Spectrum;
class SpectrumDisplay;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;
class SpectrumStream;
class SpectrumSumOperation;
class StreamSelectOperation;

// What the host hands the EDS feature (destroyed when the constructor returns). Also the EDS part
// of the spectrum feature's stored record.
struct EXPERIMENT_EXPORT EDSFeatureContext
{
    EDSFeatureContext();
    ~EDSFeatureContext();
    EDSFeatureContext(EDSFeatureContext&&) noexcept;
    EDSFeatureContext& operator=(EDSFeatureContext&&) noexcept;

    std::map<Types::EdsSegmentType, SpectrumStream*> streams;
    std::map<Types::EdsSegmentType, Spectrum*> spectra;
    std::unique_ptr<SpectrumQuantificationSettingsModel> summedSettings;
    std::unique_ptr<SpectrumQuantificationSettingsModel> segmentedSettings; // may be null
    SpectrumDisplaySettingsContext summedDisplay;
    bool independentChannels = false;
    std::optional<SpectrumDisplaySettingsContext> segmentedDisplay;
    std::set<Types::EdsSegmentType> selectedSegments;
};

class EXPERIMENT_EXPORT EDSFeature : public Feature,
                                     public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>,
                                     public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    using SegmentSet = std::set<Types::EdsSegmentType>;

    static std::wstring m_plotTitle;        // "EDS Spectrum"
    static std::wstring m_plotTitleSegment; // "Segment Spectra"

    // Throws std::out_of_range when the context has no spectrum (or, without independent channels,
    // no stream) for segment 0, or holds a segment outside 0 to 6; what it created is removed from
    // the experiment before the exception leaves.
    EDSFeature(Experiment& experiment, Threading::BackgroundWorker& worker, std::unique_ptr<EDSFeatureContext> context);
    ~EDSFeature() override;
    EDSFeature(const EDSFeature&) = delete;
    EDSFeature& operator=(const EDSFeature&) = delete;

    // Gives every input the acquisition's source of its segment's detector (the acquisition hands
    // out its sources through non-const calls, so it is taken as such).
    void Connect(DataProcessing::IAcquisition& acquisition);
    void Disconnect() override;

    // The data selection's segments; {0} without one.
    SegmentSet GetAvailableSegments() const;
    SegmentSet GetSummedSegments() const;
    // std::out_of_range for a segment without one.
    EDSInputOperation* GetEDSInputOperation(Types::EdsSegmentType segment) const;
    Spectrum* GetSpectrumForSegment(Types::EdsSegmentType segment) const;

    SpectrumQuantificationOperation* GetSummedSpectrumQuantificationOperation() const;
    SpectrumQuantificationOperation* GetSegmentedSpectrumQuantificationOperation() const;
    SpectrumDisplay* GetSummedSpectrumDisplay() const;
    SpectrumDisplay* GetSpectrumDisplay() const { return GetSummedSpectrumDisplay(); }
    SpectrumDisplay* GetSegmentedSpectrumDisplay() const;
    SpectrumQuantificationSettingsModel* GetSummedQuantificationSettings() const;
    // The model the quantification-settings interface works on: the summed one.
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    SpectrumColorManager* GetSpectrumColorManager();
    // The sum of the segments (null without independent channels) and the data selection.
    SpectrumSumOperation* GetSumOperation() const;
    EdsDataSelection* GetDataSelection() const;
    // The stream selection of a segment, or null.
    StreamSelectOperation* GetStreamSelectOperation(Types::EdsSegmentType segment) const;

    bool IsVisible() const;
    void ResetAccumulatedSpectrum();

    // Model::IFeature
    void ShowSegmentSpectra(bool show) override;
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;

    ImageDisplay* GetImageDisplay(const IOutput* output) const override;

    // The export tags of the summed spectrum, then those of the segment spectra when shown.
    std::vector<std::wstring> GetSpectraExportTags() const;

private:
    // The summed spectrum, its segments and their displays (shared with the spectrum feature).
    std::unique_ptr<EdsSubfeature> m_eds;
};

} // namespace Qyr::Oskel::DataModel
