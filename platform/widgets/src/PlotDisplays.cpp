/*
 * Turns mouse positions over a plot into data coordinates and reports them, with their axis units,
 * to the shared cursor read-out. Each move goes through ToData, which depends on the visible range
 * set beforehand, and leaving the plot ends the report. A second widget wraps such a plot in a
 * layout without margins.
 */
#include "Widgets/PlotDisplays.h"

#include "Widgets/CursorReporting.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace Qyr::Oskel::Widgets {

namespace PlotDisplaysDetail {

// A coordinate as the cursor read-out shows it: six significant digits, then the unit.
QString CoordinateText(double value, const QString& unit)
{
    const QString number = QString::number(value, 'g', 6);
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

} // namespace PlotDisplaysDetail

PlotDisplay::PlotDisplay(QWidget* parent) : Overlays(parent)
{
    setObjectName(QStringLiteral("plotDisplay"));
    // Without tracking, Qt sends move events only while a button is held, and the read-out would
    // not follow a plain hover.
    setMouseTracking(true);
}
PlotDisplay::~PlotDisplay() = default;

void PlotDisplay::SetVisibleRange(const QRectF& range) { m_range = range; }
QRectF PlotDisplay::GetVisibleRange() const { return m_range; }

void PlotDisplay::SetAxisUnits(const QString& xUnit, const QString& yUnit)
{
    m_xUnit = xUnit;
    m_yUnit = yUnit;
}

QPointF PlotDisplay::ToData(const QPointF& point) const
{
    // A widget with no width or height yet divides by 1 instead of 0.
    const double w = width() > 0 ? width() : 1;
    const double h = height() > 0 ? height() : 1;
    // Pixel y grows downwards and data y upwards, hence the flip. With a range of x 0 to 10 and y
    // 0 to 100 on a 200 x 100 widget, pixel (50, 25) gives (2.5, 75).
    return {m_range.left() + point.x() / w * m_range.width(), m_range.top() + (1.0 - point.y() / h) * m_range.height()};
}

void PlotDisplay::mouseMoveEvent(QMouseEvent* event)
{
    Overlays::mouseMoveEvent(event);
    const QPointF at = ToData(event->localPos());
    CursorReports::Plot({PlotDisplaysDetail::CoordinateText(at.x(), m_xUnit),
                         PlotDisplaysDetail::CoordinateText(at.y(), m_yUnit), QString()});
}

void PlotDisplay::leaveEvent(QEvent* event)
{
    Overlays::leaveEvent(event);
    CursorReports::Exit();
}

SpectrumProfileDisplay::SpectrumProfileDisplay(QWidget* parent) : DisplayWidget(parent), m_plot(new PlotDisplay(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    // If the plot is destroyed before this widget, GetPlotDisplay returns null from then on
    // instead of a dangling pointer.
    connect(m_plot, &QObject::destroyed, this, [this] { m_plot = nullptr; });
}
SpectrumProfileDisplay::~SpectrumProfileDisplay() = default;

PlotDisplay* SpectrumProfileDisplay::GetPlotDisplay() const { return m_plot; }

} // namespace Qyr::Oskel::Widgets
