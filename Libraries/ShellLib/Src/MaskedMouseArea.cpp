#include "MaskedMouseArea.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlFile>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace Qyr::Oskel::ShellLib {

MaskedMouseArea::MaskedMouseArea(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

bool MaskedMouseArea::contains(const QPointF& point) const
{
    if (!QQuickItem::contains(point) || m_maskImage.isNull())
        return false;
    const QPoint pixel = point.toPoint();
    if (pixel.x() < 0 || pixel.x() >= m_maskImage.width() || pixel.y() < 0 || pixel.y() >= m_maskImage.height())
        return false;
    // A threshold that is not a number counts as 0: converting NaN to an integer is undefined.
    const double scaled = std::isnan(m_alphaThreshold) ? 0.0 : std::clamp(m_alphaThreshold * 255.0, 0.0, 255.0);
    const int threshold = static_cast<int>(scaled);
    return qAlpha(m_maskImage.pixel(pixel)) > threshold;
}

void MaskedMouseArea::setMaskSource(const QUrl& source)
{
    if (m_maskSource == source)
        return;
    m_maskSource = source;
    m_maskImage = QImage(QQmlFile::urlToLocalFileOrQrc(source));
    emit maskSourceChanged();
}

void MaskedMouseArea::setAlphaThreshold(double threshold)
{
    if (m_alphaThreshold == threshold)
        return;
    m_alphaThreshold = threshold;
    emit alphaThresholdChanged();
}

void MaskedMouseArea::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    m_pressed = pressed;
    emit pressedChanged();
}

void MaskedMouseArea::setContainsMouse(bool containsMouse)
{
    if (m_containsMouse == containsMouse)
        return;
    m_containsMouse = containsMouse;
    emit containsMouseChanged();
}

void MaskedMouseArea::mousePressEvent(QMouseEvent* event)
{
    setPressed(true);
    m_pressPoint = event->pos();
    emit pressed();
}

void MaskedMouseArea::mouseReleaseEvent(QMouseEvent* event)
{
    setPressed(false);
    emit released();
    const int threshold = QGuiApplication::styleHints()->startDragDistance();
    const bool isClick = std::abs(event->x() - m_pressPoint.x()) <= threshold
                         && std::abs(event->y() - m_pressPoint.y()) <= threshold;
    if (isClick)
        emit clicked();
}

void MaskedMouseArea::mouseUngrabEvent()
{
    setPressed(false);
    emit canceled();
}

void MaskedMouseArea::hoverEnterEvent(QHoverEvent* /*event*/)
{
    setContainsMouse(true);
}

void MaskedMouseArea::hoverLeaveEvent(QHoverEvent* /*event*/)
{
    setContainsMouse(false);
}

} // namespace Qyr::Oskel::ShellLib
