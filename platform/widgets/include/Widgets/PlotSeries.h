#pragma once
// The plots of one plotted data series (a spectrum with its background, model and residual, a
// pattern): the outside display library keeps them and draws them. The stand-in keeps every add
// in order so that the plots can be read back.

#include "Widgets/WidgetsExport.h"

#include <QColor>
#include <QRectF>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Qyr::Oskel::Widgets {

// One add: kind 0 is a plain plot, kind 1 a plot drawn within bounds.
struct PlotRecord
{
    int kind = 0;
    std::wstring name;
    QColor colorA;
    QColor colorB;
    QRectF rectangle;
    bool flag = false;
};

// A plot of y values only, drawn against their index (an oscilloscope-like curve). The owner
// guards it: the plot takes no lock of its own.
class WIDGETS_EXPORT ScopePlot
{
public:
    ScopePlot();
    virtual ~ScopePlot();
    void ClearY() { m_y.clear(); }
    void ReserveY(std::size_t count) { m_y.reserve(count); }
    void AppendY(double value) { m_y.push_back(value); }
    const std::vector<double>& GetY() const { return m_y; }

private:
    std::vector<double> m_y;
};

class WIDGETS_EXPORT PlotSeries
{
public:
    PlotSeries();
    PlotSeries(const PlotSeries&) = delete;
    PlotSeries& operator=(const PlotSeries&) = delete;
    virtual ~PlotSeries();

    // Adds a plot of kind 1, drawn within the rectangle.
    virtual void AddBoundedPlot(const std::wstring& name, const QColor& colorA, const QColor& colorB,
                                const QRectF& rectangle, bool flag);
    // Adds a plot of kind 0.
    virtual void AddPlot(const std::wstring& name, const QColor& colorA, const QColor& colorB,
                         const QRectF& rectangle, bool flag);

    // The adds so far, in order (a copy; safe from any thread).
    std::vector<PlotRecord> Plots() const;
    std::size_t PlotCount() const;
    // Adds a scope plot; the series owns it.
    void AddScopePlot(std::unique_ptr<ScopePlot> plot);
    // The scope plot at an index (0 the first), or null.
    ScopePlot* GetScopePlot(std::size_t index) const;
    // The y axis of the series: the first scope plot, or null.
    ScopePlot* GetYAxis() const { return GetScopePlot(0); }

private:
    void Record(int kind, const std::wstring& name, const QColor& colorA, const QColor& colorB,
                const QRectF& rectangle, bool flag);

    mutable std::mutex m_mutex;
    std::vector<PlotRecord> m_plots;
    std::vector<std::unique_ptr<ScopePlot>> m_scopePlots;
};

} // namespace Qyr::Oskel::Widgets
