#pragma once
// Plot displays: the plot area (an Overlays, so tools and overlays work on it) and the spectrum
// profile display that holds one.
#include "Widgets/Displays.h"
#include "Widgets/WidgetsExport.h"

#include <QPointF>
#include <QRectF>
#include <QString>

namespace Qyr::Oskel::Widgets {

class WIDGETS_EXPORT PlotDisplay : public Overlays {
    Q_OBJECT
public:
    explicit PlotDisplay(QWidget* parent = nullptr);
    ~PlotDisplay() override;

    // The data range the plot area shows (x grows to the right, y upwards; 0 to 1 on both axes
    // until set) and the axes' units ("" for none). The cursor's coordinates in this range go to
    // the installed cursor reporter (Widgets/CursorReporting.h).
    void SetVisibleRange(const QRectF& range);
    QRectF GetVisibleRange() const;
    void SetAxisUnits(const QString& xUnit, const QString& yUnit);
    // The data coordinates under a point of the plot area.
    QPointF ToData(const QPointF& point) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF m_range{0.0, 0.0, 1.0, 1.0};
    QString m_xUnit;
    QString m_yUnit;
};

// A spectrum or profile display: its plot area fills it.
class WIDGETS_EXPORT SpectrumProfileDisplay : public DisplayWidget {
    Q_OBJECT
public:
    explicit SpectrumProfileDisplay(QWidget* parent = nullptr);
    ~SpectrumProfileDisplay() override;

    // The plot area; null once it was deleted.
    PlotDisplay* GetPlotDisplay() const;

private:
    PlotDisplay* m_plot;
};

} // namespace Qyr::Oskel::Widgets
