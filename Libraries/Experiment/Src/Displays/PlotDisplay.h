#pragma once
// A display of curves (profiles, plots).

#include "ExperimentExport.h"

#include "Displays/Display.h"
#include "ColorLUT/ColorTypes.h"
#include "Displays/DisplayContexts.h"
#include "Presenter/DisplayPresenters.h"

#include <QColor>

#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class IProfileOutput;
class PositionMarker;
class RangeMarker;

class EXPERIMENT_EXPORT PlotDisplay : public Display
{
public:
    // The capabilities every plot display has.
    static const std::set<Types::DisplayCapability> g_plotCapabilities;

    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context);
    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name, int priority,
                bool closable, const std::string& id);
    ~PlotDisplay() override;

    // Progress of a producing operation does not concern this display.
    void UpdateProgress(const std::map<Types::ProcessingStep, double>&) override {}

    std::shared_ptr<Presenter::PlotDisplay> Presenter() const { return m_presenter; }

    // --- profile series (the profile features' side of the plot) ---
    using Display::Connect;
    // Detaches every series and the remembered output.
    void Disconnect() override;
    // Adds (or replaces) the series of a profile output with its label, legend flag, colour and
    // axis (true: the primary axis).
    void Connect(IProfileOutput& output, const std::wstring& label, bool legend, const QColor& color,
                 bool primaryAxis);
    // Removes the series of the output; an output without one is left alone.
    void Disconnect(IProfileOutput& output);
    bool IsConnected(const IProfileOutput& output) const;
    // The connected profile outputs in the order they were connected.
    std::vector<IProfileOutput*> GetProfileOutputs() const;
    // std::out_of_range "invalid map<K, T> key" for an output without a series.
    void SetColor(IProfileOutput& output, const QColor& color);
    QColor GetProfileColor(const IProfileOutput& output) const;
    std::wstring GetProfileLabel(const IProfileOutput& output) const;
    bool GetProfilePrimaryAxis(const IProfileOutput& output) const;
    // The legend's names and the axis texts.
    void Update(const std::vector<std::wstring>& names, const std::wstring& quantity, const std::wstring& unit);
    std::vector<std::wstring> GetLegendNames() const { return m_legendNames; }
    std::wstring GetAxisQuantity() const { return m_axisQuantity; }
    std::wstring GetAxisUnit() const { return m_axisUnit; }

    // The display's marker overlays, in overlay-list order.
    std::vector<PositionMarker*> GetPositionMarkerOverlays() const;
    std::vector<RangeMarker*> GetRangeMarkerOverlays() const;

    // A series was recoloured in the plot (by its label): tells the colour listeners.
    void ChangeSeriesColor(const std::wstring& label, const Imaging::rgba_type<unsigned char>& color);
    fastsignals::connection ConnectColorChanged(
        fastsignals::function<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> slot);
    // The markers changed: tells the marker listeners with the display's current markers.
    void NotifyPositionMarkersChanged();
    void NotifyRangeMarkersChanged();
    fastsignals::connection ConnectPositionMarkerChanged(
        fastsignals::function<void(const std::vector<PositionMarker*>&)> slot);
    fastsignals::connection ConnectRangeMarkerChanged(fastsignals::function<void(const std::vector<RangeMarker*>&)> slot);

protected:
    PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context,
                const std::set<Types::DisplayCapability>& capabilities);

private:
    struct ProfileSeries {
        std::size_t order;
        std::wstring label;
        bool legend;
        QColor color;
        bool primaryAxis;
    };
    const ProfileSeries& Series(const IProfileOutput& output) const;

    std::shared_ptr<Presenter::PlotDisplay> m_presenter;
    std::map<const IProfileOutput*, ProfileSeries> m_series;
    std::size_t m_nextSeries = 0;
    std::vector<std::wstring> m_legendNames;
    std::wstring m_axisQuantity;
    std::wstring m_axisUnit;
    fastsignals::signal<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> m_colorChanged;
    fastsignals::signal<void(const std::vector<PositionMarker*>&)> m_positionMarkersChanged;
    fastsignals::signal<void(const std::vector<RangeMarker*>&)> m_rangeMarkersChanged;
};

} // namespace Qyr::Oskel::DataModel
