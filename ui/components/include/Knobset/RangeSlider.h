/*
 * Keeps two handle values beside the bounds inherited from QSlider and reports changes for each
 * handle and for the pair. Mouse positions become values through the hit test and
 * pixelToRangeValue, while values become positions through pixelFromRangeValue and handleRectFor.
 * Typed values come in through onPopUpEdited, so the handles have three sources of change: the
 * setters, the mouse and the pop-ups.
 */
#pragma once
// A horizontal slider with two handles that select a range inside its bounds. Hovering a handle
// shows a small pop-up with a spin box for typing the handle's value. The slider paints groove,
// range band and handles itself, with the brushes the base style's polish writes into it.

#include "Knobset/KnobsetExport.h"

#include <QSlider>

class QStyleOptionSlider;
class QStylePainter;

namespace Ynk::Components {

namespace Detail {
class PopupWidget;
class RangeSliderSpinBox;
} // namespace Detail

class KNOBSET_EXPORT RangeSlider : public QSlider
{
    Q_OBJECT
    Q_CLASSINFO("package", "Knobset")
    Q_CLASSINFO("description",
                "<p>A <b>RangeSlider</b> selects a range, such as an intensity window or an energy range, "
                "with two handles inside the slider's bounds.</p>"
                "<ul><li>Drag a handle to move one end, or the band between them to move the whole range.</li>"
                "<li>With <i>canShowInputPopups</i>, hovering a handle shows a box for typing its value, "
                "below or above the slider as <i>popupsPosition</i> says.</li></ul>")
    Q_CLASSINFO("example",
                "#include&nbsp;&lt;Knobset/RangeSlider.h&gt;<br><br>"
                "auto*&nbsp;window&nbsp;=&nbsp;new&nbsp;Ynk::Components::RangeSlider(parent);<br>"
                "window-&gt;setRange(0,&nbsp;4095);<br>"
                "window-&gt;setSliderRange(200,&nbsp;3000);<br>"
                "QObject::connect(window,&nbsp;&amp;Ynk::Components::RangeSlider::sliderRangeChanged,&nbsp;"
                "display,&nbsp;&amp;Display::setIntensityWindow);<br>")
    Q_PROPERTY(int minHandleValue READ getMinHandleValue WRITE setMinHandleValue)
    Q_PROPERTY(int maxHandleValue READ getMaxHandleValue WRITE setMaxHandleValue)
    Q_PROPERTY(bool canShowInputPopups READ getCanShowInputPopups WRITE setCanShowInputPopups)
    Q_PROPERTY(PopupsPosition popupsPosition READ getPopupPosition WRITE setPopupPosition)
public:
    enum PopupsPosition { POPUPS_ABOVE = 0, POPUPS_BELOW = 1 };
    Q_ENUM(PopupsPosition)

    explicit RangeSlider(QWidget* parent = nullptr);
    ~RangeSlider() override;

    // The handle values are separate from QSlider's own value(), which describes a single handle.
    // Code that needs the selection must read these getters and connect to this class's signals,
    // not to valueChanged.
    int getMinHandleValue() const { return m_minHandleValue; }
    int getMaxHandleValue() const { return m_maxHandleValue; }
    bool getCanShowInputPopups() const { return m_canShowInputPopups; }
    PopupsPosition getPopupPosition() const { return m_popupsPosition; }
    // m_handleState is a bit mask whose bits match the Handle enum: 1 means only the minimum
    // handle is down, 2 only the maximum, 3 makes both tests true and 0 neither.
    bool isMinimumHandleDown() const { return (m_handleState & 1) != 0; }
    bool isMaximumHandleDown() const { return (m_handleState & 2) != 0; }

public slots:
    void setMinHandleValue(int value);
    void setMaxHandleValue(int value);
    void setSliderRange(int first, int second);
    void setCanShowInputPopups(bool canShow);
    void setPopupPosition(PopupsPosition position);

signals:
    void minHandleValueChanged(int value);
    void maxHandleValueChanged(int value);
    void sliderRangeChanged(int minimum, int maximum);

protected slots:
    // Has the signature of QAbstractSlider::rangeChanged. As setRange is not virtual, listening to
    // that signal is a way to keep the handles in line with new bounds.
    void onRangeChanged(int minimum, int maximum);
    void onPopUpEdited();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Qt sends move events with no button pressed only while mouse tracking is on, so hovering
    // depends on that setting.
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The values must remain single bits, since isMinimumHandleDown and isMaximumHandleDown test 1
    // and 2 literally.
    enum Handle { HANDLE_NONE = 0, HANDLE_MINIMUM = 1, HANDLE_MAXIMUM = 2 };

    void init();
    // Gives two results: the handle found is returned, and its rectangle is written to handleRect.
    // HANDLE_NONE stands for a position on neither handle.
    Handle handleAtPos(const QPoint& position, QRect& handleRect) const;
    QRect handleRectFor(int value) const;
    // Returns the length and writes the start to grooveX, so both come from the same style option.
    int grooveSpan(QStyleOptionSlider& option, int& grooveX) const;
    int pixelFromRangeValue(int value) const;
    // Pixels are coarser than values on a wide range: with 0 to 4095 over 200 pixels, one pixel
    // covers about 20 values. Converting a value to a pixel and back may therefore change it, so
    // do not round-trip stored values.
    int pixelToRangeValue(int pixel) const;
    void drawHandle(QStylePainter* painter, QRect rect, Handle handle, bool pressed, bool hovered);
    void placePopup(Handle handle, const QRect& handleRect);

    // The starting values 0 and 99 equal QSlider's default bounds, so a new slider selects its
    // whole range.
    int m_minHandleValue = 0;
    int m_maxHandleValue = 99;
    int m_handleState = 0;
    Detail::RangeSliderSpinBox* m_minSpinBox = nullptr;
    Detail::RangeSliderSpinBox* m_maxSpinBox = nullptr;
    Detail::PopupWidget* m_minPopup = nullptr;
    Detail::PopupWidget* m_maxPopup = nullptr;
    bool m_canShowInputPopups = true;
    int m_clickOffset = 0;
    // A float can hold the half of an odd width: 2801 gives 1400.5, where an int would drop the
    // fraction and let a moved range drift.
    float m_halfRange = 0;
    PopupsPosition m_popupsPosition = POPUPS_BELOW;
};

} // namespace Ynk::Components
