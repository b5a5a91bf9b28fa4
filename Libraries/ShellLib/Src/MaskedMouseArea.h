#pragma once
// A Qt Quick mouse area whose clickable shape is an image's alpha channel: a point belongs to the
// item only where the mask's alpha is above the threshold, so transparent parts of a button
// graphic let presses and hovering through. Register it as a QML type where it is used.

#include "ShellLibExport.h"

#include <QImage>
#include <QPointF>
#include <QQuickItem>
#include <QUrl>

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT MaskedMouseArea : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool pressed READ isPressed NOTIFY pressedChanged)
    Q_PROPERTY(bool containsMouse READ containsMouse NOTIFY containsMouseChanged)
    Q_PROPERTY(QUrl maskSource READ maskSource WRITE setMaskSource NOTIFY maskSourceChanged)
    Q_PROPERTY(double alphaThreshold READ alphaThreshold WRITE setAlphaThreshold NOTIFY alphaThresholdChanged)

public:
    explicit MaskedMouseArea(QQuickItem* parent = nullptr);

    // Inside the item, inside the mask (one mask pixel per item unit from the top-left corner)
    // and with the pixel's alpha above the threshold.
    bool contains(const QPointF& point) const override;

    bool isPressed() const { return m_pressed; }
    bool containsMouse() const { return m_containsMouse; }
    QUrl maskSource() const { return m_maskSource; }
    // Loads the mask from a local file or resource; a failed load leaves no mask.
    void setMaskSource(const QUrl& source);
    double alphaThreshold() const { return m_alphaThreshold; }
    void setAlphaThreshold(double threshold);

signals:
    void pressed();
    void released();
    void clicked();
    void canceled();
    void pressedChanged();
    void maskSourceChanged();
    void containsMouseChanged();
    void alphaThresholdChanged();

protected:
    void setPressed(bool pressed);
    void setContainsMouse(bool containsMouse);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    bool m_pressed = false;
    QUrl m_maskSource;
    QImage m_maskImage;
    QPointF m_pressPoint;
    double m_alphaThreshold = 0.0;
    bool m_containsMouse = false;
};

} // namespace Qyr::Oskel::ShellLib
