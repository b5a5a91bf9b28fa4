/*
 * Implements a slider with two handles that select a range, plus a pop-up spin box for each
 * handle. A press finds the handle or the band between the handles and records it in
 * m_handleState; moves turn the pointer position into a value for that part until the release
 * clears the state. Drags, pop-up edits, the setters and changes of the slider's limits all go
 * through setSliderRange(), which orders and clamps the pair, emits the signals and repaints. The
 * base slider knows a single position, so geometry, hit tests and painting put each handle's value
 * into a style option in turn. Hover is not stored: paintEvent() reads the cursor position itself.
 */
#include "Knobset/RangeSlider.h"

#include "KnobsetPaint.h"
#include "KnobsetTimer.h"

#include "Inkwell/Helpers.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShortcut>
#include <QSpinBox>
#include <QStyleOptionSlider>
#include <QStylePainter>

#include <algorithm>

namespace Ynk::Components::Detail {

// The small input window under (or over) a handle: a tool-tip window holding the handle's spin box.
// It hides 1000 ms after the pointer leaves it, unless its spin box has the focus, and on Escape.
class PopupWidget : public QWidget
{
public:
    explicit PopupWidget(QWidget* parent) : QWidget(parent, Qt::ToolTip)
    {
        m_hideTimer = new KnobsetTimer(this);
        m_hideTimer->setSingleShot(true);
        QObject::connect(m_hideTimer, &KnobsetTimer::timeout, this, &QWidget::hide);
        setMouseTracking(true);
        setFocusPolicy(Qt::ClickFocus);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setFixedWidth(style()->pixelMetric(QStyle::PM_ToolBarIconSize) + 3);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, this, &QWidget::hide);
        hide();
    }

    // The first direct child widget is the spin box that RangeSlider::init() adds; while it has
    // the focus the pop-up stays open. A countdown already running is left alone, so repeated
    // calls do not postpone the hiding.
    void startHideTimer()
    {
        const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        const bool editing = !children.isEmpty() && children.first()->hasFocus();
        if (!m_hideTimer->isActive() && !editing)
            m_hideTimer->start(1000);
    }

    void stopHideTimer()
    {
        if (m_hideTimer->isActive())
            m_hideTimer->stop();
    }

    bool isHideTimerActive() const { return m_hideTimer->isActive(); }

protected:
    void enterEvent(QEvent*) override { stopHideTimer(); }
    void leaveEvent(QEvent*) override { startHideTimer(); }
    // Paints nothing of its own, leaving the spin box as the visible content.
    void paintEvent(QPaintEvent* event) override { event->ignore(); }

private:
    KnobsetTimer* m_hideTimer = nullptr;
};

// The spin box of a pop-up: no buttons, the text centred; losing the focus hides its pop-up.
class RangeSliderSpinBox : public QSpinBox
{
public:
    explicit RangeSliderSpinBox(QWidget* parent) : QSpinBox(parent)
    {
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        lineEdit()->setAlignment(Qt::AlignHCenter);
    }

    void deselectText() { lineEdit()->deselect(); }

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        // Hiding comes before the base handler, which emits editingFinished. The typed value is
        // therefore still applied by onPopUpEdited(), with the pop-up already closed.
        if (QWidget* popup = parentWidget())
            popup->hide();
        QSpinBox::focusOutEvent(event);
    }
};

} // namespace Ynk::Components::Detail

namespace Ynk::Components {

RangeSlider::RangeSlider(QWidget* parent) : QSlider(parent)
{
    init();
}

RangeSlider::~RangeSlider() = default;

void RangeSlider::init()
{
    setOrientation(Qt::Horizontal);
    setMouseTracking(true);
    setProperty("rangeSlider", true);
    // These start values match the default limits of a QSlider, 0 to 99, so the range begins fully
    // open.
    m_minHandleValue = 0;
    m_maxHandleValue = 99;
    m_handleState = 0;
    m_canShowInputPopups = true;
    m_clickOffset = 0;
    m_halfRange = 0;
    m_popupsPosition = POPUPS_BELOW;

    auto makePopup = [this](Detail::PopupWidget*& popup, Detail::RangeSliderSpinBox*& spinBox) {
        popup = new Detail::PopupWidget(this);
        spinBox = new Detail::RangeSliderSpinBox(popup);
        popup->layout()->addWidget(spinBox);
        connect(spinBox, &QAbstractSpinBox::editingFinished, this, &RangeSlider::onPopUpEdited);
        // Connected before onRangeChanged() below, so on a change of limits the spin boxes accept
        // the new range before the handle values are clamped and announced.
        connect(this, &QSlider::rangeChanged, spinBox, &QSpinBox::setRange);
    };
    makePopup(m_minPopup, m_minSpinBox);
    makePopup(m_maxPopup, m_maxSpinBox);
    connect(this, &QSlider::rangeChanged, this, &RangeSlider::onRangeChanged);
}

// Accepts the ends in either order, sorts them and then clamps each to the slider's limits. With
// limits 0 to 99, the call (120, 40) gives 40 and 99. Both members are stored before any signal
// goes out, so a slot that reads them sees a consistent pair, and the signals carry the clamped
// values. An unchanged pair emits nothing but still repaints.
void RangeSlider::setSliderRange(int first, int second)
{
    const int lo = std::min(first, second);
    const int hi = std::max(first, second);
    const int newMin = std::max(std::min(lo, maximum()), minimum());
    const int newMax = std::max(std::min(hi, maximum()), minimum());
    const bool minChanged = newMin != m_minHandleValue;
    const bool maxChanged = newMax != m_maxHandleValue;
    m_minHandleValue = newMin;
    m_maxHandleValue = newMax;
    if (minChanged || maxChanged)
        emit sliderRangeChanged(newMin, newMax);
    if (minChanged)
        emit minHandleValueChanged(newMin);
    if (maxChanged)
        emit maxHandleValueChanged(newMax);
    update();
}

void RangeSlider::setMinHandleValue(int value)
{
    // A minimum above the current maximum pushes the maximum along: with 20 to 50, setting 70
    // gives 70 to 70.
    setSliderRange(value, std::max(value, m_maxHandleValue));
}

void RangeSlider::setMaxHandleValue(int value)
{
    // Mirrors the minimum setter: with 20 to 50, setting 10 pulls the minimum down and gives 10 to
    // 10.
    setSliderRange(std::min(value, m_minHandleValue), value);
}

void RangeSlider::setCanShowInputPopups(bool canShow)
{
    m_canShowInputPopups = canShow;
}

void RangeSlider::setPopupPosition(PopupsPosition position)
{
    m_popupsPosition = position;
}

void RangeSlider::onRangeChanged(int, int)
{
    // Passing the old pair again clamps it to the new limits: 10 to 90 becomes 10 to 50 when the
    // limits shrink to 0 to 50.
    setSliderRange(m_minHandleValue, m_maxHandleValue);
}

// The groove's left edge and the span a handle travels over, as the base slider computes them.
int RangeSlider::grooveSpan(QStyleOptionSlider& option, int& grooveX) const
{
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    grooveX = groove.x();
    // QRect::right() is the last pixel inside the rectangle, hence the 1. A groove of 200 pixels
    // from x = 0 with a handle 10 wide gives 199 - 10 - 0 + 1 = 190 pixels of travel.
    return groove.right() - handle.width() - groove.x() + 1;
}

// Returns where the left edge of a handle with this value lies, not its centre, because the span
// already leaves out the handle's width.
int RangeSlider::pixelFromRangeValue(int value) const
{
    QStyleOptionSlider option;
    int grooveX = 0;
    const int span = grooveSpan(option, grooveX);
    return grooveX + QStyle::sliderPositionFromValue(minimum(), maximum(), value, span, option.upsideDown);
}

// Inverse of pixelFromRangeValue(): the pixel is the wanted left edge of a handle, so callers
// first subtract the offset at which the handle was grabbed.
int RangeSlider::pixelToRangeValue(int pixel) const
{
    QStyleOptionSlider option;
    int grooveX = 0;
    const int span = grooveSpan(option, grooveX);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pixel - grooveX, span, option.upsideDown);
}

QRect RangeSlider::handleRectFor(int value) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Overriding the position in a local option makes the style place a handle for any value
    // without touching the slider itself.
    option.sliderPosition = value;
    option.sliderValue = value;
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// Runs the style's hit test once per handle. On a hit handleRect receives that handle's rectangle;
// on a miss it receives the union of both, which mousePressEvent() uses to recognise a press
// between them.
RangeSlider::Handle RangeSlider::handleAtPos(const QPoint& position, QRect& handleRect) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.sliderPosition = m_minHandleValue;
    option.sliderValue = m_minHandleValue;
    const bool onMin =
        style()->hitTestComplexControl(QStyle::CC_Slider, &option, position, this) == QStyle::SC_SliderHandle;
    const QRect r1 = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    option.sliderPosition = m_maxHandleValue;
    option.sliderValue = m_maxHandleValue;
    const bool onMax =
        style()->hitTestComplexControl(QStyle::CC_Slider, &option, position, this) == QStyle::SC_SliderHandle;
    const QRect r2 = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Example: with handles at x 50 to 59 and 54 to 63, a press at 56 compares 6 with 7 and takes
    // the minimum, while one at 57 compares 7 with 6 and takes the maximum.
    if (onMin && onMax) {
        // Overlapping handles: the one whose near edge is closer; the maximum handle on a tie.
        if (position.x() - r1.left() < r2.right() - position.x()) {
            handleRect = r1;
            return HANDLE_MINIMUM;
        }
        handleRect = r2;
        return HANDLE_MAXIMUM;
    }
    if (onMin) {
        handleRect = r1;
        return HANDLE_MINIMUM;
    }
    if (onMax) {
        handleRect = r2;
        return HANDLE_MAXIMUM;
    }
    handleRect = r1.united(r2);
    return HANDLE_NONE;
}

void RangeSlider::mousePressEvent(QMouseEvent* event)
{
    // Equal limits leave nothing to drag, and a mismatch of the two button values means that
    // another button is already held.
    if (minimum() == maximum() || event->buttons() != event->button()) {
        event->ignore();
        return;
    }
    QRect rect;
    const Handle handle = handleAtPos(event->pos(), rect);
    if (handle != HANDLE_NONE) {
        // Keeps the grabbed point of the handle under the pointer, so the handle does not jump on
        // the first move.
        m_clickOffset = event->pos().x() - rect.left();
        setSliderDown(true);
        if (m_handleState != handle) {
            m_handleState = handle;
            update(rect);
        }
        event->accept();
        return;
    }
    // No handle was hit, so rect spans both of them and a press inside it grabs the whole band.
    if (rect.left() < event->pos().x() && event->pos().x() < rect.right()) {
        // The band is dragged by its midpoint. For 20 to 51 the midpoint is int(35.5) = 35 and the
        // half range 15.5; mouseMoveEvent() rebuilds both ends from these.
        m_clickOffset = event->pos().x() - pixelFromRangeValue(int((m_minHandleValue + m_maxHandleValue) * 0.5));
        m_halfRange = float((m_maxHandleValue - m_minHandleValue) * 0.5);
        setSliderDown(true);
        m_handleState = HANDLE_MINIMUM | HANDLE_MAXIMUM;
        QStyleOptionSlider option;
        initStyleOption(&option);
        update(rect);
        update(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this));
        event->accept();
        return;
    }
    event->ignore();
}

void RangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    // The press was handled without QSlider's own press handler, so the down flag set there is
    // cleared here explicitly.
    setSliderDown(false);
    m_handleState = 0;
    update();
}

void RangeSlider::placePopup(Handle handle, const QRect& handleRect)
{
    QWidget* popup = handle == HANDLE_MINIMUM ? static_cast<QWidget*>(m_minPopup) : m_maxPopup;
    const int y = m_popupsPosition == POPUPS_BELOW ? height() - 1 : 2 - height();
    // The minimum's pop-up ends near the middle of its handle and the maximum's begins there, so
    // the two lie side by side even when the handles coincide. For a handle at x 100 to 109 and a
    // pop-up 27 wide, the minimum's starts at 109 - 27 - 5 = 77 and the maximum's at 105.
    const int x = handle == HANDLE_MINIMUM ? int(handleRect.right() - popup->width() - handleRect.width() * 0.5)
                                           : int(handleRect.left() + handleRect.width() * 0.5);
    // The pop-up is a window of its own, so it is placed in global coordinates.
    popup->move(mapToGlobal(QPoint(x, y)));
}

// First decides which pop-ups to show, with or without a button held, and then moves the range if
// a drag is in progress. The rectangles are taken before the range changes, so a pop-up is placed
// from the handle's position at the start of the event.
void RangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    const QRect r1 = handleRectFor(m_minHandleValue);
    const QRect r2 = handleRectFor(m_maxHandleValue);
    QRect hovered;
    const Handle handle = handleAtPos(pos, hovered);
    const bool dragging = m_handleState != 0;

    bool showMin = false;
    bool showMax = false;
    if (handle != HANDLE_NONE) {
        // A held handle keeps its pop-up even while the pointer passes over the other one.
        showMin = handle == HANDLE_MINIMUM || isMinimumHandleDown();
        showMax = handle == HANDLE_MAXIMUM || isMaximumHandleDown();
    } else if (dragging) {
        showMin = isMinimumHandleDown();
        showMax = isMaximumHandleDown();
    } else {
        // Hovering between the handles offers both pop-ups.
        if (QRectF(r1.united(r2)).adjusted(0, 0.5, -0.5, -0.5).contains(pos))
            showMin = showMax = true;
        // A pop-up that is already open tolerates the pointer up to 10 pixels beyond its handle,
        // sideways and towards the pop-up, so that the pointer can travel there without the window
        // closing.
        const bool below = m_popupsPosition == POPUPS_BELOW;
        if (m_minPopup->isVisible() &&
            (below ? r1.adjusted(-10, 0, 0, 10) : r1.adjusted(-10, -10, 0, 0)).contains(pos))
            showMin = true;
        if (m_maxPopup->isVisible() &&
            (below ? r2.adjusted(0, 0, 10, 10) : r2.adjusted(0, -10, 10, 0)).contains(pos))
            showMax = true;
    }

    auto showOrHide = [this](bool show, Handle which, const QRect& rect) {
        Detail::PopupWidget* popup = which == HANDLE_MINIMUM ? m_minPopup : m_maxPopup;
        Detail::RangeSliderSpinBox* spinBox = which == HANDLE_MINIMUM ? m_minSpinBox : m_maxSpinBox;
        if (show && m_canShowInputPopups) {
            spinBox->setValue(which == HANDLE_MINIMUM ? m_minHandleValue : m_maxHandleValue);
            popup->stopHideTimer();
            placePopup(which, rect);
            popup->show();
        } else if (!spinBox->hasFocus()) {
            // Reached when the pop-up is not wanted and its spin box lacks the focus; one being
            // edited stays open.
            popup->hide();
        }
    };
    showOrHide(showMin, HANDLE_MINIMUM, r1);
    showOrHide(showMax, HANDLE_MAXIMUM, r2);

    if (!dragging) {
        // Hover colours depend on the cursor position at paint time, so a plain move needs a
        // repaint too.
        update();
        event->ignore();
        return;
    }
    // For a single handle this is its new value, for the band its new midpoint, matching the
    // offset stored by the press.
    const int value = pixelToRangeValue(pos.x() - m_clickOffset);
    if (m_handleState == HANDLE_MINIMUM) {
        // A dragged handle stops at the other one instead of pushing it: with the maximum at 50, a
        // value of 70 gives 50 to 50.
        setSliderRange(std::min(value, m_maxHandleValue), m_maxHandleValue);
    } else if (m_handleState == HANDLE_MAXIMUM) {
        setSliderRange(m_minHandleValue, std::max(value, m_minHandleValue));
    } else {
        // Rounding one half down and the other up keeps odd widths intact. A half range of 15.5
        // gives value - 15 and value + 16, so at 35 the band is 20 to 51 again.
        const int lo = value - int(m_halfRange);
        const int hi = value + int(m_halfRange + 0.5f);
        // A step that would cross a limit is dropped as a whole, since clamping one end would
        // narrow the band. With a lower limit of 0, the band above at value 10 would start at -5,
        // so it stays where it is.
        if (hi - lo == m_maxHandleValue - m_minHandleValue && lo >= minimum() && hi <= maximum())
            setSliderRange(lo, hi);
    }
    event->accept();
}

void RangeSlider::leaveEvent(QEvent* event)
{
    QSlider::leaveEvent(event);
    // The pop-ups are not hidden at once, because the pointer may be on its way to one; entering
    // it stops the countdown.
    if (m_maxPopup->isVisible())
        m_maxPopup->startHideTimer();
    if (m_minPopup->isVisible())
        m_minPopup->startHideTimer();
}

void RangeSlider::onPopUpEdited()
{
    // Both spin boxes share this slot, so the sender tells which end was edited. A direct call has
    // no sender and does nothing.
    auto* spinBox = dynamic_cast<Detail::RangeSliderSpinBox*>(sender());
    if (spinBox == nullptr)
        return;
    const int value = spinBox->value();
    if (spinBox == m_minSpinBox) {
        // A typed value may pass the other end and takes it along, unlike a drag, which stops
        // there.
        setSliderRange(value, std::max(m_maxHandleValue, value));
        // The edit has moved the handle, so its pop-up follows.
        placePopup(HANDLE_MINIMUM, handleRectFor(m_minHandleValue));
    } else if (spinBox == m_maxSpinBox) {
        setSliderRange(std::min(m_minHandleValue, value), value);
        placePopup(HANDLE_MAXIMUM, handleRectFor(m_maxHandleValue));
    }
    spinBox->deselectText();
}

// Pressed takes precedence over hovered, and hover colours are withheld while any part of the
// slider is held down, so that just the dragged part stands out.
void RangeSlider::drawHandle(QStylePainter* painter, QRect rect, Handle handle, bool pressed, bool hovered)
{
    const bool enabled = isEnabled();
    QBrush brush;
    if (pressed)
        brush = Detail::brushProperty(this, enabled ? "SunkenBrush" : "SunkenBrushDisabled");
    else if (!isSliderDown() && hovered && enabled)
        brush = Detail::brushProperty(this, "HoverBrush");
    else
        brush = Detail::brushProperty(this, enabled ? "DefaultBrush" : "DefaultBrushDisabled");
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->setRenderHint(QPainter::Antialiasing);
    const int radius = property("CornerRadius").toInt();
    const QRectF r(rect);
    // Each handle fills just the outer half of its rectangle, rounded outside and straight inside.
    // For a rectangle 12 wide the minimum covers the left 6 and the maximum the right 6, so at
    // equal values they meet as one full handle.
    if (handle == HANDLE_MINIMUM) {
        Ynk::Helpers::drawRoundedRectShape(r.adjusted(0, 0, -r.width() * 0.5, 0), radius,
                                           Ynk::Helpers::StraightTopRight | Ynk::Helpers::StraightBottomRight,
                                           painter);
    } else {
        Ynk::Helpers::drawRoundedRectShape(r.adjusted(r.width() * 0.5, 0, 0, 0), radius,
                                           Ynk::Helpers::StraightTopLeft | Ynk::Helpers::StraightBottomLeft,
                                           painter);
    }
    const QBrush grip = Detail::brushProperty(this, enabled ? "BackgroundBrush" : "BackgroundBrushDisabled");
    // The two grip lines cover the middle half of the height, 2 and 4 pixels in from the outer
    // edge. A handle with top 4 and height 16 gets lines from 8, 8 pixels long.
    const int top = rect.top() + rect.height() / 4;
    const int height = rect.height() / 2;
    const int first = handle == HANDLE_MINIMUM ? rect.left() + 2 : rect.right() - 2;
    const int second = handle == HANDLE_MINIMUM ? rect.left() + 4 : rect.right() - 4;
    painter->fillRect(QRect(first, top, 1, height), grip);
    painter->fillRect(QRect(second, top, 1, height), grip);
    painter->restore();
}

// Paints from back to front: groove, tick marks, the coloured range, its translucent highlight and
// finally the handles, which cover the ends of the band.
void RangeSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const bool enabled = isEnabled();
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    if (groove.isValid()) {
        painter.save();
        QPen pen(Detail::brushProperty(this, enabled ? "BorderBrush" : "BorderBrushDisabled").color());
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Detail::brushProperty(this, enabled ? "BackgroundBrush" : "BackgroundBrushDisabled"));
        // Insetting by half a pixel centres the one-pixel outline on whole pixels, which keeps it
        // crisp under antialiasing.
        Ynk::Helpers::drawRoundedRectShape(QRectF(groove).adjusted(0.5, 0.5, -0.5, -0.5),
                                           property("CornerRadius").toInt(),
                                           Ynk::Helpers::StraightCornerFlags(0x10), &painter);
        painter.restore();
    }

    QStyleOptionSlider ticks = option;
    // Restricting the copy to tick marks keeps the style from drawing its own groove and single
    // handle.
    ticks.subControls = QStyle::SC_SliderTickmarks;
    painter.drawComplexControl(QStyle::CC_Slider, ticks);

    const QRect r1 = handleRectFor(m_minHandleValue);
    const QRect r2 = handleRectFor(m_maxHandleValue);
    QRectF band = QRectF(groove).adjusted(0, 0, 0, 1);
    const double c1 = QRectF(r1).center().x();
    const double c2 = QRectF(r2).center().x();
    // The band runs between the handle centres. Taking the smaller one as the left edge keeps it
    // valid when the slider is inverted and the minimum lies on the right.
    band.setLeft(std::min(c1, c2));
    band.setRight(std::max(c1, c2));
    const double h = band.height();
    // The coloured range takes the middle half of the groove's height; the band gets its full
    // height back below for the hover test and the highlight.
    band.setTop(band.top() + h / 4);
    band.setHeight(h / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Detail::brushProperty(this, enabled ? "RangeBrush" : "RangeBrushDisabled"));
    painter.drawRect(band.adjusted(-1, 0.5, 1, 0.5));

    band.setTop(groove.top());
    band.setHeight(groove.height());
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    // Half a handle is cut off at each end, so the pointer over a handle does not count as being
    // over the range.
    const bool rangeHovered = band.adjusted(r1.width() * 0.5, 0, -r2.width() * 0.5, 0).contains(cursor);

    QBrush highlight;
    if (m_handleState == (HANDLE_MINIMUM | HANDLE_MAXIMUM))
        highlight = Detail::brushProperty(this, enabled ? "SunkenBrush" : "SunkenBrushDisabled");
    else if (!isSliderDown() && rangeHovered && enabled)
        highlight = Detail::brushProperty(this, "HoverBrush");
    else
        highlight = Detail::brushProperty(this, enabled ? "DefaultBrush" : "DefaultBrushDisabled");
    QColor fill = highlight.color();
    // The pen takes the opaque colour before the alpha is lowered, giving a solid outline around a
    // translucent fill.
    painter.setPen(fill);
    fill.setAlphaF(0.4);
    painter.setBrush(QBrush(fill, Qt::SolidPattern));
    painter.drawRect(band.adjusted(0, 0.5, 2, -0.5));

    // Hovering over the range lights up both handles as well, showing that they would move
    // together.
    drawHandle(&painter, r1, HANDLE_MINIMUM, isMinimumHandleDown(), r1.contains(cursor) || rangeHovered);
    drawHandle(&painter, r2, HANDLE_MAXIMUM, isMaximumHandleDown(), r2.contains(cursor) || rangeHovered);
}

} // namespace Ynk::Components
