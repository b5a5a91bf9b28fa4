/*
 * Collects the plots of a chart together with its axis scale type and two opaque metadata values.
 * AddPlot and AddBoundedPlot both end in Record, which stores a description of the plot and
 * creates the matching display plot. One mutex guards the state of the series, but the plots
 * handed out as raw pointers are used outside it and stay owned by the series.
 */
#include "Widgets/PlotSeries.h"

#include <algorithm>
#include <cmath>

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
    // An index past the end gives null, so callers can probe without asking for the count first.
    return index < m_scopePlots.size() ? m_scopePlots[index].get() : nullptr;
}

DisplayPlot::DisplayPlot() = default;
DisplayPlot::DisplayPlot(const QRectF& dataRectangle) : m_dataRectangle(dataRectangle) {}
DisplayPlot::~DisplayPlot() = default;

void DisplayPlot::SetX(double start, double step)
{
    m_xStart = start;
    m_xStep = step;
}

QRectF DisplayPlot::BoundingRectangle() const
{
    // Without samples the rectangle given at construction stands in for the extent.
    if (m_y.empty())
        return m_dataRectangle;
    // Both limits start at zero, so the baseline is part of the result: samples 2 and 5 give a
    // vertical span of 0 to 5, not 2 to 5.
    double low = 0.0;
    double high = 0.0;
    for (double y : m_y) {
        // NaN and infinite samples are left out of the vertical span but still take up a step on
        // the x axis.
        if (!std::isfinite(y))
            continue;
        low = std::min(low, y);
        high = std::max(high, y);
    }
    // Each sample covers a full step, so the edge lies one step beyond the last start: start 10,
    // step 0.5 and 4 samples end at 12.
    const double right = m_xStart + static_cast<double>(m_y.size()) * m_xStep;
    return QRectF(QPointF(m_xStart, low), QPointF(right, high));
}

PlotSeries::PlotSeries() = default;
PlotSeries::~PlotSeries() = default;

void PlotSeries::AddBoundedPlot(const std::wstring& name, const QColor& colorA, const QColor& colorB,
                                const QRectF& rectangle, bool flag)
{
    // Kind 1 marks a bounded plot and kind 0 a plain one; that is the sole difference between the
    // two entry points.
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
    // Both lists grow under one lock, so a given index means the same plot in Plots and in
    // GetDisplayPlot.
    std::lock_guard lock(m_mutex);
    m_plots.push_back(PlotRecord{kind, name, colorA, colorB, rectangle, flag});
    m_displayPlots.push_back(std::make_unique<DisplayPlot>(rectangle));
}

DisplayPlot* PlotSeries::GetDisplayPlot(std::size_t index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_displayPlots.size() ? m_displayPlots[index].get() : nullptr;
}

bool PlotSeries::IsEmpty() const
{
    std::lock_guard lock(m_mutex);
    // A series without any display plots counts as empty too, because all_of is true for an empty
    // range.
    return std::all_of(m_displayPlots.begin(), m_displayPlots.end(), [](const auto& plot) { return plot->IsEmpty(); });
}

void PlotSeries::SetYAxisScaleType(int type)
{
    std::lock_guard lock(m_mutex);
    m_yAxisScaleType = type;
}

int PlotSeries::GetYAxisScaleType() const
{
    std::lock_guard lock(m_mutex);
    return m_yAxisScaleType;
}

void PlotSeries::SetMetadata(std::any metadata)
{
    std::lock_guard lock(m_mutex);
    m_metadata = std::move(metadata);
}

std::any PlotSeries::GetMetadata() const
{
    std::lock_guard lock(m_mutex);
    return m_metadata;
}

void PlotSeries::SetSpectrumInfo(std::any info)
{
    std::lock_guard lock(m_mutex);
    m_spectrumInfo = std::move(info);
}

std::any PlotSeries::GetSpectrumInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_spectrumInfo;
}

} // namespace Qyr::Oskel::Widgets
