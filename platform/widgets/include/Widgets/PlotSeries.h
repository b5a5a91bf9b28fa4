#pragma once
// The plots of one plotted data series (a spectrum with its background, model and residual, a
// pattern): the outside display library keeps them and draws them. The stand-in keeps every add
// in order so that the plots can be read back.

#include "Widgets/WidgetsExport.h"

#include <QColor>
#include <QRectF>

#include <any>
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

// One drawn curve of a series: y values at x = start + i * step, the data rectangle the owner
// computed for it and the bounding rectangle of what it holds. The owner guards it (through the
// presenter's plot lock): the plot takes no lock of its own.
class WIDGETS_EXPORT DisplayPlot
{
public:
    DisplayPlot();
    explicit DisplayPlot(const QRectF& dataRectangle);
    virtual ~DisplayPlot();

    std::vector<double>& Y() { return m_y; }
    const std::vector<double>& Y() const { return m_y; }
    void SetX(double start, double step);
    double XStart() const { return m_xStart; }
    double XStep() const { return m_xStep; }
    void SetDataRectangle(const QRectF& rectangle) { m_dataRectangle = rectangle; }
    const QRectF& DataRectangle() const { return m_dataRectangle; }
    // The rectangle of the data the plot holds: x from the start to start + count * step, y from
    // the smallest to the largest finite value (0 at least, so the base line shows); the data
    // rectangle while the plot holds no values.
    QRectF BoundingRectangle() const;
    bool IsEmpty() const { return m_y.empty(); }

private:
    std::vector<double> m_y;
    double m_xStart = 0.0;
    double m_xStep = 1.0;
    QRectF m_dataRectangle;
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

    // Every add makes a display plot (numbered from 0 in add order); null beyond the last. The
    // plot stays valid as long as the series.
    DisplayPlot* GetDisplayPlot(std::size_t index) const;
    // True while no display plot holds values.
    bool IsEmpty() const;
    // 0 counts, 1 counts per second.
    void SetYAxisScaleType(int type);
    int GetYAxisScaleType() const;
    // What the series shows: the owner's metadata record and spectrum information, kept as given
    // (the display reads them back with the type the owner stored).
    void SetMetadata(std::any metadata);
    std::any GetMetadata() const;
    void SetSpectrumInfo(std::any info);
    std::any GetSpectrumInfo() const;

private:
    void Record(int kind, const std::wstring& name, const QColor& colorA, const QColor& colorB,
                const QRectF& rectangle, bool flag);

    mutable std::mutex m_mutex;
    std::vector<PlotRecord> m_plots;
    std::vector<std::unique_ptr<ScopePlot>> m_scopePlots;
    std::vector<std::unique_ptr<DisplayPlot>> m_displayPlots;
    int m_yAxisScaleType = 0;
    std::any m_metadata;
    std::any m_spectrumInfo;
};

} // namespace Qyr::Oskel::Widgets
