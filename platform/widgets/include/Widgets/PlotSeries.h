#pragma once
// The plots of one plotted data series (a spectrum with its background, model and residual, a
// pattern): the outside display library keeps them and draws them. The stand-in keeps every add
// in order so that the plots can be read back.

#include "Widgets/WidgetsExport.h"

#include <QColor>
#include <QRectF>

#include <cstddef>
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

private:
    void Record(int kind, const std::wstring& name, const QColor& colorA, const QColor& colorB,
                const QRectF& rectangle, bool flag);

    mutable std::mutex m_mutex;
    std::vector<PlotRecord> m_plots;
};

} // namespace Qyr::Oskel::Widgets
