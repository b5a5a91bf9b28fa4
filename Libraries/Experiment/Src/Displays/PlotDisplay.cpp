#include "Displays/PlotDisplay.h"

#include "Operations/TypedOutputs.h"
#include "Overlays/MarkerOverlays.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

const std::set<Types::DisplayCapability> PlotDisplay::g_plotCapabilities{Types::DisplayCapability(10)};

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                         const PlotDisplaySettingsContext& context)
    : PlotDisplay(parent, worker, context, g_plotCapabilities)
{
}

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& name,
                         int priority, bool closable, const std::string& id)
    : PlotDisplay(parent, worker, PlotDisplaySettingsContext{name, priority, closable, id})
{
}

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                         const PlotDisplaySettingsContext& context,
                         const std::set<Types::DisplayCapability>& capabilities)
    : Display(parent, worker, context.id, context.name, context.priority, context.closable, capabilities)
    , m_presenter(std::make_shared<Presenter::PlotDisplay>())
{
}

PlotDisplay::~PlotDisplay() = default;

void PlotDisplay::Connect(IProfileOutput& output, const std::wstring& label, bool legend, const QColor& color,
                          bool primaryAxis)
{
    m_series[&output] = ProfileSeries{m_nextSeries++, label, legend, color, primaryAxis};
}

void PlotDisplay::Disconnect()
{
    m_series.clear();
    Display::Disconnect();
}

void PlotDisplay::Disconnect(IProfileOutput& output)
{
    m_series.erase(&output);
}

bool PlotDisplay::IsConnected(const IProfileOutput& output) const
{
    return m_series.count(&output) != 0;
}

std::vector<IProfileOutput*> PlotDisplay::GetProfileOutputs() const
{
    std::vector<std::pair<std::size_t, IProfileOutput*>> ordered;
    for (const auto& [output, series] : m_series)
        ordered.emplace_back(series.order, const_cast<IProfileOutput*>(output));
    std::sort(ordered.begin(), ordered.end());
    std::vector<IProfileOutput*> outputs;
    for (const auto& entry : ordered)
        outputs.push_back(entry.second);
    return outputs;
}

const PlotDisplay::ProfileSeries& PlotDisplay::Series(const IProfileOutput& output) const
{
    auto it = m_series.find(&output);
    if (it == m_series.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

void PlotDisplay::SetColor(IProfileOutput& output, const QColor& color)
{
    const_cast<ProfileSeries&>(Series(output)).color = color;
}

QColor PlotDisplay::GetProfileColor(const IProfileOutput& output) const
{
    return Series(output).color;
}

std::wstring PlotDisplay::GetProfileLabel(const IProfileOutput& output) const
{
    return Series(output).label;
}

bool PlotDisplay::GetProfilePrimaryAxis(const IProfileOutput& output) const
{
    return Series(output).primaryAxis;
}

void PlotDisplay::Update(const std::vector<std::wstring>& names, const std::wstring& quantity,
                         const std::wstring& unit)
{
    m_legendNames = names;
    m_axisQuantity = quantity;
    m_axisUnit = unit;
}

std::vector<PositionMarker*> PlotDisplay::GetPositionMarkerOverlays() const
{
    std::vector<PositionMarker*> markers;
    for (const auto& overlay : GetOverlays())
        if (auto* marker = dynamic_cast<PositionMarker*>(overlay.get()))
            markers.push_back(marker);
    return markers;
}

std::vector<RangeMarker*> PlotDisplay::GetRangeMarkerOverlays() const
{
    std::vector<RangeMarker*> markers;
    for (const auto& overlay : GetOverlays())
        if (auto* marker = dynamic_cast<RangeMarker*>(overlay.get()))
            markers.push_back(marker);
    return markers;
}

void PlotDisplay::ChangeSeriesColor(const std::wstring& label, const Imaging::rgba_type<unsigned char>& color)
{
    m_colorChanged(label, color);
}

fastsignals::connection PlotDisplay::ConnectColorChanged(
    fastsignals::function<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> slot)
{
    return m_colorChanged.connect(std::move(slot));
}

void PlotDisplay::NotifyPositionMarkersChanged()
{
    m_positionMarkersChanged(GetPositionMarkerOverlays());
}

void PlotDisplay::NotifyRangeMarkersChanged()
{
    m_rangeMarkersChanged(GetRangeMarkerOverlays());
}

fastsignals::connection PlotDisplay::ConnectPositionMarkerChanged(
    fastsignals::function<void(const std::vector<PositionMarker*>&)> slot)
{
    return m_positionMarkersChanged.connect(std::move(slot));
}

fastsignals::connection PlotDisplay::ConnectRangeMarkerChanged(
    fastsignals::function<void(const std::vector<RangeMarker*>&)> slot)
{
    return m_rangeMarkersChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
