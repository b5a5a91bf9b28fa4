#include "Widgets/PlotSeries.h"

namespace Qyr::Oskel::Widgets {

ScopePlot::ScopePlot() = default;
ScopePlot::~ScopePlot() = default;

void PlotSeries::AddScopePlot(std::unique_ptr<ScopePlot> plot)
{
    std::lock_guard lock(m_mutex);
    m_scopePlots.push_back(std::move(plot));
}

ScopePlot* PlotSeries::GetScopePlot(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_scopePlots.size() ? m_scopePlots[index].get() : nullptr;
}

PlotSeries::PlotSeries() = default;
PlotSeries::~PlotSeries() = default;

void PlotSeries::AddBoundedPlot(const std::wstring& name, const QColor& colorA, const QColor& colorB,
                                const QRectF& rectangle, bool flag)
{
    Record(1, name, colorA, colorB, rectangle, flag);
}

void PlotSeries::AddPlot(const std::wstring& name, const QColor& colorA, const QColor& colorB,
                         const QRectF& rectangle, bool flag)
{
    Record(0, name, colorA, colorB, rectangle, flag);
}

std::vector<PlotRecord> PlotSeries::Plots() const
{
    std::lock_guard lock(m_mutex);
    return m_plots;
}

std::size_t PlotSeries::PlotCount() const
{
    std::lock_guard lock(m_mutex);
    return m_plots.size();
}

void PlotSeries::Record(int kind, const std::wstring& name, const QColor& colorA, const QColor& colorB,
                        const QRectF& rectangle, bool flag)
{
    std::lock_guard lock(m_mutex);
    m_plots.push_back(PlotRecord{kind, name, colorA, colorB, rectangle, flag});
}

} // namespace Qyr::Oskel::Widgets
