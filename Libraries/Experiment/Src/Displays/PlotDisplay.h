#pragma once
// The model side of a window that plots one-dimensional profiles as curves over a common x axis,
// with position markers (vertical lines) and range markers (x intervals) the user places. Each
// connected profile output is drawn by a plot-display node of its own; the first profile (by
// output address) sets the x axis, shown in pixels or in that profile's physical unit. The view
// reaches the display through its presenter; everything runs on the display's worker.

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "Displays/DisplayContexts.h"
#include "Displays/DisplaySourceConnections.h"
#include "Presenter/DisplayPresenters.h"
#include "Presenter/Presenter.h"
#include "presenters/PlotDisplay.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <QColor>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Qyr::Oskel::Pipeline {
class ISink;
}

namespace Qyr::Oskel::DataProcessing {
class PlotDisplayNode;
struct PlotAxis;
}

namespace Qyr::Oskel::DataModel {

class IProfileOutput;
class PositionMarker;
class RangeMarker;

class EXPERIMENT_EXPORT PlotDisplay : public Display,
                                      public Threading::Model<Qyr::Oskel::Model::IPlotDisplay, Presenter::PlotDisplay>
{
public:
    // The capabilities every plot display has: {Plot}.
    static const std::set<Types::DisplayCapability> g_plotCapabilities;

    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& label, int priority,
                bool closable, const std::string& id);
    // Rebuilds a saved display: its position markers are recreated, its ranges handed to the view,
    // which answers with RangeMarkerAdded for each.
    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context);
    PlotDisplay(std::shared_ptr<Presenter::PlotDisplay> presenter, ModifiableNode& parent,
                Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context);
    ~PlotDisplay() override;
    PlotDisplay(const PlotDisplay&) = delete;
    PlotDisplay& operator=(const PlotDisplay&) = delete;

    // Shows the profile of `output` as a new series with the smallest free input index.
    // std::logic_error "Can not connect the same source twice" for a connected output.
    void Connect(IProfileOutput& output, const std::wstring& label, bool primaryAxis, const QColor& colour,
                 bool autoScale);
    // Removes the series of `output` and lets go of it; an unknown output is ignored.
    void Disconnect(IProfileOutput& output);
    // Removes every series (also those of outputs destroyed while connected) and every source.
    void Disconnect() override;
    std::uint64_t GetInputOperationCount() const override;
    // Progress of the profile outputs is not shown by a plot display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    // The smallest index >= 0 no profile has; std::runtime_error when none is left.
    int FindUniqueIndex() const;
    // std::runtime_error "Profile properties not found." for an output that is not connected.
    QColor GetProfileColor(const IProfileOutput* output) const;
    std::wstring GetProfileLabel(const IProfileOutput* output) const;
    bool GetProfilePrimaryAxis(const IProfileOutput* output) const;
    // std::runtime_error "Profile is not connected" for an output that is not connected.
    void SetColor(IProfileOutput& output, const QColor& colour);

    std::vector<PositionMarker*> GetPositionMarkerOverlays() const;
    std::vector<RangeMarker*> GetRangeMarkerOverlays() const;

    // The x axis: "Position", "px" and 1 in pixel mode or without profiles, else the first
    // profile's label, unit and scale factor.
    std::wstring GetXBaseLabel() const;
    std::wstring GetXBaseUnit() const;
    double GetXScaleFactor() const;
    bool IsPhysicalScaleConversionPossible() const;
    // Physical units when asked for and possible; else pixels (PhysicalScaleUnavailable to the
    // view when physical units were asked for).
    void SelectPhysicalScale(bool physical);

    // The y scale of the series with these labels, then the primary y axis' label and unit.
    void Update(std::vector<std::wstring>& seriesLabels, std::wstring& yLabel, std::wstring& yUnit);
    // What the last Update gave: the series labels and the primary y axis' label and unit.
    std::vector<std::wstring> GetYScaledSeries() const { return m_yScaledSeries; }
    std::wstring GetYAxisLabel() const { return m_yLabel; }
    std::wstring GetYAxisUnit() const { return m_yUnit; }
    // The connected profile outputs in index order (outputs destroyed while connected not among them).
    std::vector<IProfileOutput*> GetProfileOutputs() const;
    // The colour of the series of that label; no such series, no effect.
    void Update(const std::wstring& seriesLabel, const QColor& colour);

    fastsignals::connection ConnectAddPositionMarkerSignal(fastsignals::function<void(PositionMarker* const&)> slot);
    fastsignals::connection ConnectRemovePositionMarkerSignal(fastsignals::function<void(PositionMarker* const&)> slot);
    fastsignals::connection ConnectPositionMarkerChanged(
        fastsignals::function<void(const std::vector<PositionMarker*>&)> slot);
    fastsignals::connection ConnectRangeMarkerChanged(fastsignals::function<void(const std::vector<RangeMarker*>&)> slot);
    fastsignals::connection ConnectColorChanged(
        fastsignals::function<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> slot);

    // Model::IPlotDisplay (view commands).
    void Closing() override;
    // All profiles in index order: one CSV file, or one file per profile for the other types.
    // Failures go to the view as ShowError.
    void Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels labels) override;
    void UpdatePhysicalScale() override;
    void PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> marker,
                             bool restoring) override;
    void PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> marker) override;
    void RangeMarkerAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> marker,
                          bool restoring) override;
    void RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker> marker) override;
    void SetColor(std::wstring seriesLabel, Imaging::rgba_type<unsigned char> colour) override;

protected:
    // For the displays deriving from this one, with their own capability set.
    PlotDisplay(std::shared_ptr<Presenter::PlotDisplay> presenter, ModifiableNode& parent,
                Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context,
                const std::set<Types::DisplayCapability>& capabilities);

    // Registers and draws the profile under the given index. A failure leaves nothing behind.
    void ConnectInput(IProfileOutput& output, int index, const std::wstring& label, bool primaryAxis,
                      const QColor& colour, bool autoScale);

private:
    struct ProfileProperties;
    using Profiles = std::map<const IProfileOutput*, std::unique_ptr<ProfileProperties>>;

    void AddPositionMarker(double position);
    void PositionMarkerMoved();
    void RangeMarkerMoved();
    // The output left the sources (destroyed): its series stays on the plot, no longer keyed by
    // the output's address.
    void SourceRemoved(IProfileOutput& output);
    const ProfileProperties& FindProfile(const IProfileOutput* output) const;
    const ProfileProperties* FirstProfile() const;
    bool PixelMode() const;
    // Sets the trait from the model side (pushed to the view when it changes).
    void SetPixelMode(bool pixels);
    // The axis as the first profile's calibration stands now (read once, so that the view and
    // every series are given the same).
    DataProcessing::PlotAxis CurrentAxis() const;
    // Gives every series the axis' unit as its own x unit, and the axis, on which each steps by
    // its own profile's step in that unit (also when its calibration arrives later).
    void ShowScaleOnSeries(const DataProcessing::PlotAxis& axis);
    // Gives the current axis to every series, and to the view when its unit or factor is not the
    // one the view has (always on a connection). The series are drawn at x = step / factor and the view
    // multiplies by its factor: both are given the same axis.
    DataProcessing::PlotAxis ShowScale(bool connecting);
    std::vector<std::pair<int, const ProfileProperties*>> ProfilesByIndex() const;

    std::unique_ptr<DisplaySourceConnections<IProfileOutput>> m_sources;
    Profiles m_profiles;
    // Series of outputs destroyed while connected: still drawn, gone with Disconnect().
    std::vector<std::unique_ptr<ProfileProperties>> m_orphans;
    // The axis the view was given last (by a connection, a scale update or an export): none yet,
    // or its unit and factor.
    bool m_viewHasAxis = false;
    std::wstring m_viewUnit;
    double m_viewFactor = 1.0;
    std::vector<std::wstring> m_yScaledSeries;
    std::wstring m_yLabel;
    std::wstring m_yUnit;
    fastsignals::signal<void(PositionMarker* const&)> m_addPositionMarker;
    fastsignals::signal<void(PositionMarker* const&)> m_removePositionMarker;
    fastsignals::signal<void(const std::vector<PositionMarker*>&)> m_positionMarkersChanged;
    fastsignals::signal<void(const std::vector<RangeMarker*>&)> m_rangeMarkersChanged;
    fastsignals::signal<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> m_colorChanged;
    std::map<PositionMarker*, fastsignals::scoped_connection> m_positionMarkerConnections;
    std::map<RangeMarker*, fastsignals::scoped_connection> m_rangeMarkerConnections;
    Threading::ModelAttachment m_attachment;
    fastsignals::scoped_connection m_pixelScaleHandler;
    bool m_settingPixelScale = false;
};

} // namespace Qyr::Oskel::DataModel
