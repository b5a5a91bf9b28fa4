#pragma once
// Shared pieces of Knobset's tests: one application object per process, the Probe theme applied on
// demand and its table of colours, and small helpers to read pixels and count paints.

#include "Paletra/Theme.h"

#include <UiTestSupport/UiTestSupport.h>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextStream>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace KnobsetTest {

// One application object per test process.
inline QApplication& application()
{
    return UiTestSupport::Application("Knobset_tests");
}

// Applies the Probe theme (every colour its own) to the application, once per process.
inline void applyProbeTheme()
{
    static bool applied = false;
    if (!applied) {
        Ynk::BaseTheme(QStringLiteral(KNOBSET_THEMES_DIR) + "/Probe").apply(&application());
        applied = true;
    }
}

// The probe table: theme name -> RGB of its value in the Probe theme.
inline QMap<QString, QColor> probeTable()
{
    return UiTestSupport::ReadProbeTable(QStringLiteral(KNOBSET_PROBE_TABLE));
}

inline bool nearColour(QRgb pixel, const QColor& colour, int tolerance = 2)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// The widget as painted, in a plain RGB image.
inline QImage grabImage(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the style puts a horizontal slider's handle for a value (a range slider has two).
inline QRect sliderHandleRect(const QSlider& slider, int value)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    int count() const { return m_count; }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    QWidget* m_widget;
    int m_count = 0;
};

} // namespace KnobsetTest
