#pragma once
// A line profile across the colour mix of a spectrum image. For every image in the mix it plots
// the intensity along the line in one plot display: each mixed STEM detector image in black,
// each mixed element map in its mix colour. In the fraction modes (atomic or weight fraction)
// the element curves are the element profiles divided by the profile of the sum of all selected
// element maps. The plot follows the mix, its colours and the quantification mode; its axis is
// labelled after the mode. The feature is a child of the spectrum-imaging feature and works on
// that feature's settings.
//
// The two-argument form is a detached profile without line or plot: it only follows the
// element-map producers' detaching and attaching (Connect, Disconnect, Reconnect).

#include "ExperimentExport.h"
#include "Features/Feature.h"
#include "Features/ProfileFeatures.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Types/DetectorType.h"
#include "Types/ElementalMapType.h"
#include "Types/QuantificationMode.h"

#include <QColor>
#include <fastsignals/signal.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class IImageOutput;
class ImageDisplay;
class ImageQuantificationOperation;
class ImageQuantificationSettingsModel;
class IntensityProfileOperation;
class IEelsSpectrumImageOutput;
class ISpectrumImageOutput;
class LineProfile;
class LineProfileOverlay;
class PlotDisplay;
class PositionMarker;
class ProfileMathematicsOperation;
class RangeMarker;
class SIFeature;
class SumMaskOperation;

class EXPERIMENT_EXPORT ColorMixProfileFeature : public Feature
{
public:
    // The name of a new profile's line and plot display.
    static const std::wstring s_name;

    // A detached profile (no parent, line or plot).
    ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker);
    // From stored state. The parent must be a spectrum-imaging feature with an image
    // quantification (std::invalid_argument otherwise).
    ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                           ImageDisplay& colorMixDisplay, const IntensityProfileFeatureContext& context);
    // A new profile along the line from start to end with the width (pixels).
    ColorMixProfileFeature(Experiment& experiment, Threading::BackgroundWorker& worker, Feature* parent,
                           ImageDisplay& colorMixDisplay, const Imaging::coordinate<double>& start,
                           const Imaging::coordinate<double>& end, double width);
    ~ColorMixProfileFeature() override;

    ImageDisplay* GetImageDisplay(const IOutput* output) const override;

    // Attaches the sum mask and the element curves to the element maps again.
    virtual void Connect();
    // Detaches the sum mask and the element curves.
    void Disconnect() override;
    // Rebuilds both attachments (the element-map outputs were fed anew).
    virtual void Reconnect();

    bool IsConnected() const { return m_connected; }
    // How often the attachment was rebuilt.
    int GetReconnectCount() const { return m_reconnects; }

    PlotDisplay* GetDisplay() const { return m_display; }
    LineProfile* GetLine() const { return m_line; }
    LineProfileOverlay* GetLineOverlay() const { return m_lineOverlay; }
    std::set<Types::DetectorType> GetProfileDetectorSet() const;
    std::set<int> GetProfileElementSet() const;
    // std::out_of_range "invalid map<K, T> key" for a detector or element without a profile.
    IntensityProfileOperation* GetProfileOperation(const Types::DetectorType& detector) const;
    IntensityProfileOperation* GetProfileOperation(int atomicNumber) const;
    // The normalised curve of an element (fraction modes only); null without one.
    ProfileMathematicsOperation* GetNormalizedProfileOperation(int atomicNumber) const;
    SumMaskOperation* GetSumMaskOperation() const { return m_sumMask; }
    bool IsNormalized() const { return m_normalization; }
    ISpectrumImageOutput& GetSpectrumImageOutput() const;
    IEelsSpectrumImageOutput* GetEelsSpectrumImageSource() const;

    void PositionMarkerChanged(const std::vector<PositionMarker*>& markers);
    void RangeMarkerChanged(const std::vector<RangeMarker*>& markers);

    // The axis quantity and unit of a quantification mode: 0 "Integrated"/"Counts",
    // 1 "Net intensity"/"Counts", 2 "Atomic fraction"/"mol/mol", 3 "Weight fraction"/"kg/kg",
    // any other mode two empty texts.
    static std::pair<std::wstring, std::wstring> AxisLabels(Types::QuantificationMode mode);

private:
    // Steps shared by both full constructors from the sum mask on.
    void CreateSumMask();
    void ConstructorInitialize(ImageDisplay& colorMixDisplay, bool isNew);
    void ConnectSignals(ImageDisplay& colorMixDisplay);
    void ConnectMarker();
    void ConnectStem(IImageOutput& output, const std::wstring& name, const Types::DetectorType& detector);
    void DisconnectStem(const Types::DetectorType& detector);
    void ConnectElement(int z, const std::wstring& symbol, const QColor& color);
    void DisconnectElement(int z);
    void ConnectElements();
    void DisconnectElements();
    void ReconnectElements();
    void ConnectSumMaskToElements();
    void DisconnectSumMaskToElements();
    void ReconnectSumMaskToElements();
    void CheckNormalization();
    void EnableNormalization(bool enable);
    void HandleQuantificationModeChanged(Types::QuantificationMode mode);
    void HandleColorChanged(const Types::ElementalMapId& id, const QColor& color);
    void HandleMixStateChanged(const Types::ElementalMapId& id, bool mixed);
    void HandleMixStateChangedStem(const Types::ElementalMapId& id, bool mixed);
    void HandleMixStateChangedElement(const Types::ElementalMapId& id, bool mixed);
    void UpdateAxisLabels();
    QColor MixColor(const Types::ElementalMapId& id) const;
    // Removes everything the feature made; the destructor's order, also for a failed constructor.
    void TearDown() noexcept;
    void FailConstruction(ImageDisplay& colorMixDisplay) noexcept;

    SIFeature* m_parentSpectrumImaging = nullptr;
    LineProfile* m_line = nullptr;
    LineProfileOverlay* m_lineOverlay = nullptr;
    ImageQuantificationSettingsModel* m_settings = nullptr;
    ImageQuantificationOperation* m_imageQuantification = nullptr;
    PlotDisplay* m_display = nullptr;
    std::map<Types::DetectorType, IntensityProfileOperation*> m_detectorProfiles;
    std::map<int, IntensityProfileOperation*> m_elementProfiles;
    std::map<int, ProfileMathematicsOperation*> m_normalizedProfiles;
    bool m_normalization = false;
    SumMaskOperation* m_sumMask = nullptr;
    IntensityProfileOperation* m_sumMaskProfile = nullptr;
    fastsignals::scoped_connection m_quantificationModeConnection;
    fastsignals::scoped_connection m_colorConnection;
    fastsignals::scoped_connection m_mixStateConnection;
    fastsignals::scoped_connection m_spectralFilterConnection;
    fastsignals::scoped_connection m_lineDestroyedConnection;
    fastsignals::scoped_connection m_closingConnection;
    fastsignals::scoped_connection m_plotColorConnection;
    fastsignals::scoped_connection m_positionMarkerConnection;
    fastsignals::scoped_connection m_rangeMarkerConnection;
    ImageDisplay* m_colorMixDisplay = nullptr;

    bool m_connected = true;
    int m_reconnects = 0;
};

} // namespace Qyr::Oskel::DataModel
