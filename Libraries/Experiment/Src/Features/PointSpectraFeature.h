#pragma once
// The spectra at single points of a spectrum profile: each point is a position marker set on the
// spectrum-profile display; the profile's spectrum at that position is extracted, quantified and
// shown in the spectrum display "Extracted Spectra", labelled "Position #<n>" (the smallest number
// free at the time). The parent is the spectrum-profile feature. Runs on the experiment's worker.
//
// Without a spectrum-profile parent the feature is detached: it keeps its points and their labels
// and extracts nothing (no settings, operations or display).

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Markers/LabelGenerator.h"
#include "Spectra/SpectrumColor.h"
#include "presenters/Feature.h"

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EdsElementSettings;
struct ExportQuantificationSettings;
}

namespace Qyr::Oskel::DataModel {

class ISpectrumProfileOutput;
class Position;
class PositionMarker;
class QuantificationOptionsModel;
class SpectrumDisplay;
class SpectrumProfileFeature;
class SpectrumProfileSelectOperation;
class SpectrumQuantificationOperation;
class SpectrumQuantificationSettingsModel;

// What the host fills to restore the feature (owned by the caller; the settings are moved out).
struct EXPERIMENT_EXPORT PointSpectraFeatureContext
{
    PointSpectraFeatureContext();
    ~PointSpectraFeatureContext();
    PointSpectraFeatureContext(PointSpectraFeatureContext&&) noexcept;
    PointSpectraFeatureContext& operator=(PointSpectraFeatureContext&&) noexcept;

    // The stored positions, which the host later hands to PointSpectraFeature::LoadSpectra (the
    // feature does not read them).
    std::vector<Position*> positions;
    SpectrumDisplaySettingsContext display;
    std::unique_ptr<SpectrumQuantificationSettingsModel> settings;
};

class EXPERIMENT_EXPORT PointSpectraFeature
    : public Feature,
      public QuantificationSettingsFeature<SpectrumQuantificationSettingsModel>,
      public Threading::Model<Model::IFeature, Presenter::Feature>
{
public:
    static const std::wstring m_plotTitle;       // "Extracted Spectra"
    static const std::wstring m_settingsTitle;   // "Point Spectra"
    static const std::wstring m_labelPrefix;     // "Position #"

    // A detached feature: points and labels only.
    PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    // A new feature below its spectrum-profile parent (std::invalid_argument for another parent,
    // or one without the filtered profile). When it throws, nothing it made stays.
    PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                        const Types::PeriodicTable& periodicTable, const Types::EdsElementSettings& edsSettings,
                        const QuantificationOptionsModel& options);
    // A restored feature; its points come from a later LoadSpectra.
    PointSpectraFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                        PointSpectraFeatureContext& context);
    ~PointSpectraFeature() override;
    PointSpectraFeature(const PointSpectraFeature&) = delete;
    PointSpectraFeature& operator=(const PointSpectraFeature&) = delete;

    // Labels the marker's position (a position with a label keeps it) and extracts its spectrum.
    // A marker held already, or null, changes nothing.
    void AddPoint(PositionMarker* marker);
    // Frees the marker's number; a marker that is not a point changes nothing.
    void RemovePoint(PositionMarker* marker);
    // Matches the stored positions to the parent display's markers by their positions truncated
    // toward zero (each marker once), gives each matched marker the stored label and adds it.
    void LoadSpectra(const std::vector<Position*>& positions);
    bool IsEmpty() const { return m_points.empty(); }
    int PointCount() const { return static_cast<int>(m_points.size()); }
    std::vector<PositionMarker*> GetPositionMarkers() const { return m_points; }
    const std::vector<PositionMarker*>& GetPoints() const { return m_points; }

    // The parent's filtered profile (std::logic_error when detached).
    ISpectrumProfileOutput& GetSpectrumProfileOutput() const;
    const SpectrumDisplay* GetSpectrumDisplay() const { return m_display; }
    SpectrumColorManager* GetSpectrumColorManager() const { return m_colorManager.get(); }
    bool HasSettings() const { return m_settings != nullptr; }
    // std::logic_error when detached.
    SpectrumQuantificationSettingsModel& GetSpectrumQuantificationSettingsModel() const;
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    SpectrumProfileSelectOperation* GetProfileSelectOperation() const { return m_profileSelect; }
    SpectrumQuantificationOperation* GetSpectrumQuantificationOperation() const { return m_quantification; }
    SpectrumProfileFeature* GetParentProfile() const { return m_parentProfile; }

    // Model::IFeature
    void ShowSegmentSpectra(bool) override {}
    void ExportSpectraCompositionAndLines(const Types::ExportQuantificationSettings& settings) override;
    ImageDisplay* GetImageDisplay(const IOutput*) const override { return nullptr; }

private:
    void Build(Feature* parent, const SpectrumDisplaySettingsContext* display);
    void SetupOperationNetwork();
    void ConnectCopyElementSettings();
    void ConnectSpectrumCompositionChanged();
    void CopyQuantificationOptions();
    std::vector<std::wstring> GetSpectraExportTags() const;
    void Teardown() noexcept;

    std::unique_ptr<SpectrumQuantificationSettingsModel> m_settings;
    std::unique_ptr<SpectrumColorManager> m_colorManager;
    std::vector<PositionMarker*> m_points;
    // The position (the experiment's) each point was labelled on: a marker its display destroyed
    // is not read again, its label is freed through the position.
    std::map<PositionMarker*, Position*> m_positions;
    SpectrumProfileFeature* m_parentProfile = nullptr;
    SpectrumDisplay* m_display = nullptr;
    SpectrumProfileSelectOperation* m_profileSelect = nullptr;
    SpectrumQuantificationOperation* m_quantification = nullptr;
    // Ends with the feature: the quantification's tags reach the feature's view.
    fastsignals::scoped_connection m_tagsConnection;
    fastsignals::scoped_connection m_copyQuantificationOptionsConnection;
    fastsignals::scoped_connection m_copyElementSettingsConnection;
    fastsignals::scoped_connection m_compositionConnection;
    LabelGenerator m_labels;
};

} // namespace Qyr::Oskel::DataModel
