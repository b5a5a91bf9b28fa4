#pragma once
// The spectrum profile along a line drawn on a spectrum image: the profile spectra, their spectral
// filter and quantification, shown as element profiles in a spectrum-profile display beside the
// intensity profiles of the STEM images along the same line.
//
// Two forms. The provisional feature (the live constructor, made by an image display while the
// user draws the line) holds the line, the profile input over its spectrum-imaging parent's
// unfiltered spectrum image and its own settings; GetStorageData gives what the host stores. The
// restored feature (from a SpectrumProfileFeatureContext) is the full feature: display, filter,
// quantification, STEM images and their intensity profiles. Runs on the experiment's worker.

#include "ExperimentExport.h"
#include "Displays/DisplayContexts.h"
#include "Features/Feature.h"
#include "Features/IQuantificationSettingsFeature.h"
#include "Operations/DisplayGroup.h"
#include "Operations/StemInputOperation.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/QuantificationMode.h"

#include <QColor>
#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Types {
struct PeriodicTable;
struct EdsElementSettings;
}

namespace Qyr::Oskel::DataModel {

class ImageDisplay;
class ImageQuantificationSettingsModel;
class IntensityProfileOperation;
class ISpectrumProfileOutput;
class LineProfile;
class PlotDisplay;
class PositionMarker;
class ProfileInputOperation;
class ProfileQuantificationOperation;
class ProfileSpectralFilterOperation;
class QuantificationOptionsModel;
class QuantificationSettingsModel;
class RangeMarker;
class SeriesSelectOperation;
class SIFeature;
class SpectrumProfile;
class SpectrumProfileDisplay;

// What the host fills to restore a spectrum profile (owned by the caller; nothing is taken over).
struct EXPERIMENT_EXPORT SpectrumProfileFeatureContext
{
    std::vector<StemInputOperationContext> stemRecords;
    // The periodic table, EDS element settings, colours and options of the new settings are
    // copied from this model; required.
    const QuantificationSettingsModel* settingsSource = nullptr;
    PlotDisplaySettingsContext displaySettings;
    SpectrumProfile* spectrumProfile = nullptr;   // the stored profile spectra; required
    Imaging::coordinate<double> start{0.0, 0.0};
    Imaging::coordinate<double> end{0.0, 0.0};
    double width = 1.0;
    std::wstring lineLabel;
};

class EXPERIMENT_EXPORT SpectrumProfileFeature
    : public Feature,
      public QuantificationSettingsFeature<ImageQuantificationSettingsModel>
{
public:
    static const std::wstring m_settingsTitle;   // "Spectrum Profile"

    // What a provisional feature gives the host to store the profile.
    struct SpectrumProfileStorageData
    {
        std::vector<Types::DetectorType> detectors;
        std::wstring name;
        std::vector<StemInputOperation*> stemInputs;
        std::map<Types::DetectorType, DisplayGroupSettings> displayGroupSettings;
        LineProfile* line = nullptr;
        QuantificationSettingsModel* settings = nullptr;   // still the feature's
        ISpectrumProfileOutput* profileOutput = nullptr;
        int frameEnd = 0;
        DisplaySettings displaySettings;
    };

    // The provisional feature; the parent must be a spectrum-imaging feature
    // (std::invalid_argument otherwise). When it throws, nothing it made stays in the experiment.
    SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                           const Imaging::coordinate<double>& p1, const Imaging::coordinate<double>& p2,
                           double width, const Types::PeriodicTable& periodicTable,
                           const Types::EdsElementSettings& edsSettings, const std::map<int, QColor>& elementColors,
                           const QuantificationOptionsModel& options, const std::wstring& name);
    // The restored feature; std::invalid_argument without a settings source or a spectrum profile.
    // When it throws, nothing it made stays in the experiment.
    SpectrumProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                           SpectrumProfileFeatureContext& context);
    ~SpectrumProfileFeature() override;
    SpectrumProfileFeature(const SpectrumProfileFeature&) = delete;
    SpectrumProfileFeature& operator=(const SpectrumProfileFeature&) = delete;

    // Needs the parent spectrum-imaging feature (std::logic_error in a restored feature).
    SpectrumProfileStorageData GetStorageData() const;

    LineProfile* GetLine() const { return m_line; }
    // Null in a provisional feature.
    PlotDisplay* GetDisplay() const;
    SpectrumProfileDisplay* GetSpectrumProfileDisplay() const { return m_display; }
    // The filtered profile spectra; in a provisional feature (no filter) the input's profile.
    ISpectrumProfileOutput& GetSpectrumProfileOutput() const;
    ImageQuantificationSettingsModel& GetProfileQuantificationSettingsModel() const { return *m_settings; }
    QuantificationSettingsModel& GetQuantificationSettingsModel() const override;
    ProfileInputOperation* GetProfileInputOperation() const { return m_input; }
    ProfileSpectralFilterOperation* GetSpectralFilterOperation() const { return m_spectralFilter; }
    ProfileQuantificationOperation* GetProfileQuantificationOperation() const { return m_quantification; }
    SIFeature* GetParentSpectrumImaging() const { return m_parentSpectrumImaging; }
    const std::wstring& GetName() const { return m_name; }

    // std::out_of_range "invalid map<K, T> key" for a detector without a profile.
    const IntensityProfileOperation& GetProfileOperation(const Types::DetectorType& detector) const;
    std::vector<Types::DetectorType> GetActiveDetectors() const;
    ImageDisplay* GetImageDisplay(const Types::DetectorType& detector) const;
    // std::runtime_error "Detector is not part of the STEM feature." without such a group.
    DisplayGroupSettings GetDisplayGroupSettings(const Types::DetectorType& detector) const;
    std::set<Types::DetectorType> GetProfileDetectorSet() const { return {}; }
    std::set<int> GetProfileElementSet() const { return {}; }

    // Feature
    ImageDisplay* GetImageDisplay(const IOutput* output) const override;
    // A stored profile re-created on the display of one of this feature's images (null, and
    // nothing made, for an output that is not one of them).
    IntensityProfileFeature* CreateIntensityProfile(IImageOutput* source, IntensityProfileFeatureContext& context) override;
    RadialProfileFeature* CreateRadialProfile(IImageOutput* source, RadialProfileFeatureContext& context) override;
    IImageOutput* GetImageOutput(const Display& display) const override;
    std::vector<ExportableImageDescriptor> GetExportableImageDescriptors() override;

private:
    struct SpectrumProfileFeatureImageGroup
    {
        StemInputOperation* input = nullptr;
        SeriesSelectOperation* frameSelector = nullptr;
        std::unique_ptr<DisplayGroup> displayGroup;
        Types::DetectorType detector;
    };
    using StemGroups = std::vector<std::unique_ptr<SpectrumProfileFeatureImageGroup>>;

    // No caller in the system: connects the parent's STEM images and the element profiles to the
    // display and quantification, which only a restored feature has. It serves a restored feature
    // that a caller gives a parent afterwards; on a provisional feature (no display) it raises
    // std::logic_error.
    void ConstructorInitialize(ImageDisplay& display, bool select);
    void DisconnectStem(Types::DetectorType detector);
    void DisconnectElement(int atomicNumber);
    void HandleQuantificationModeChanged(Types::QuantificationMode mode);
    void PositionMarkerChanged(const std::vector<PositionMarker*>& markers) const;
    void RangeMarkerChanged(const std::vector<RangeMarker*>& markers) const;

    void BuildProvisional(Feature* parent, const Imaging::coordinate<double>& p1,
                          const Imaging::coordinate<double>& p2, double width);
    void BuildRestored(SpectrumProfileFeatureContext& context);
    void AddStemDetectors(SpectrumProfileFeatureContext& context);
    void ConnectStemInputs();
    void ConnectStem(IImageOutput& output, const std::wstring& label, Types::DetectorType detector);
    void ConnectElement(int atomicNumber);
    void ConnectSignals();
    void ConnectMarkers();
    void ConnectCopyElementSettings();
    void UpdateAxisLabels();
    const SpectrumProfileFeatureImageGroup* FindFeatureGroup(const Display* display) const;
    StemGroups::const_iterator GetStemFeatureGroup(const Types::DetectorType& detector) const;
    void Teardown() noexcept;

    std::unique_ptr<ImageQuantificationSettingsModel> m_settings;
    SIFeature* m_parentSpectrumImaging = nullptr;
    LineProfile* m_line = nullptr;
    ProfileQuantificationOperation* m_quantification = nullptr;
    SpectrumProfileDisplay* m_display = nullptr;
    ProfileInputOperation* m_input = nullptr;
    ProfileSpectralFilterOperation* m_spectralFilter = nullptr;
    std::wstring m_name;
    std::map<Types::DetectorType, IntensityProfileOperation*> m_detectorProfiles;
    // Profiles replaced in the map by a later one of an equal detector: still shown, removed
    // with the feature.
    std::vector<IntensityProfileOperation*> m_replacedProfiles;
    StemGroups m_stemGroups;
    fastsignals::scoped_connection m_quantificationModeConnection;
    fastsignals::scoped_connection m_lineDestroyedConnection;
    fastsignals::scoped_connection m_copyElementSettingsConnection;
    // The quantification's element signals and the display's marker signals reach this feature:
    // they end with it.
    fastsignals::scoped_connection m_elementAddedConnection;
    fastsignals::scoped_connection m_elementRemovedConnection;
    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
};

} // namespace Qyr::Oskel::DataModel
