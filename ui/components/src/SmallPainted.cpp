// The rounded pixmap, the pill label and the error-state inputs.
#include "Knobset/ErrorCheckBox.h"
#include "Knobset/ErrorComboBox.h"
#include "Knobset/ErrorLineEdit.h"
#include "Knobset/PillLabel.h"
#include "Knobset/RoundedPixmap.h"

#include "Inkwell/Helpers.h"
#include "KnobsetPaint.h"

#include <QVariant>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace Ynk::Components {

namespace {
// The d x d square of the error indicator at the reference rectangle's top-right corner, d being
// the style's indicator width for the widget rounded down to an even number.
QRect knobsetErrorZone(const QRect& reference, int indicatorWidth)
{
    // Halving before the cast keeps the side even: an indicator width of 13 gives 6.5, cut to 6,
    // so d is 12.
    const int d = 2 * static_cast<int>(indicatorWidth * 0.5);
    // QRect::topRight() names the last column inside the rectangle. For a reference 100 wide
    // starting at x 0 it is 99, so with d = 12 the zone covers columns 87 to 98.
    const QPoint topRight = reference.topRight();
    return QRect(topRight.x() - d, topRight.y(), d, d);
}

// The tool-tip rule of the error inputs: the error paragraph inside the zone in the error state,
// the widget's own tool tip elsewhere. The event is always consumed.
bool knobsetShowErrorToolTip(QWidget* widget, QHelpEvent* help, bool errorState, const QString& message,
                             const QRect& zone)
{
    // The zone is in widget coordinates, so it is tested against pos(), while globalPos() places
    // the tip. Passing the zone to showText lets Qt hide the error tip once the cursor leaves it.
    // In the other branch an empty tool tip makes showText hide whatever tip is showing.
    if (errorState && zone.contains(help->pos()))
        QToolTip::showText(help->globalPos(), "<p class=\"errorTooltip\">" + message + "</p>", widget, zone);
    else
        QToolTip::showText(help->globalPos(), widget->toolTip());
    return true;
}

// Shared by the three error inputs. The stored parameter refers to the caller's own member, so the
// member, the dynamic property and the repaint request are all in place before the signal goes
// out, and a slot that reads the state back sees the new value.
template <typename Input>
void knobsetSetErrorState(Input* input, bool& stored, bool value)
{
    if (stored == value)
        return;
    stored = value;
    // ErrorLineEdit::paintEvent and the tool-tip code read the stored member, not this property,
    // so both have to be set together.
    input->setProperty("drawErrorIndicator", value);
    input->update();
    emit input->errorStateChanged(value);
}

// The message is read again at each tool-tip event, so a new text shows from the next tip onwards.
template <typename Input>
void knobsetSetErrorMessage(Input* input, QString& stored, const QString& value)
{
    if (stored == value)
        return;
    stored = value;
    input->update();
    emit input->errorMessageChanged(value);
}
} // namespace

// --- RoundedPixmap ----------------------------------------------------------------------------

RoundedPixmap::RoundedPixmap(const QPixmap& pixmap, QWidget* parent) : QWidget(parent), m_pixmap(pixmap) {}

// The pixmap stays null here, which makes the size hint 0 x 0 until setPixmap is called.
RoundedPixmap::RoundedPixmap(QWidget* parent) : QWidget(parent) {}

// Settled: a new picture shows at once (repaint and new geometry).
void RoundedPixmap::setPixmap(const QPixmap& pixmap)
{
    // No comparison is made first, so each call repaints and emits, even for the picture already
    // set.
    m_pixmap = pixmap;
    updateGeometry();
    update();
    emit pixmapChanged(m_pixmap);
}

void RoundedPixmap::setStraightCornerFlags(Ynk::Helpers::StraightCornerFlags flags)
{
    // Both passes of paintEvent, picture and border, read these flags, so the two shapes stay the
    // same.
    m_straightCorners = flags;
    update();
}

QSize RoundedPixmap::sizeHint() const
{
    // The hint is in device-independent pixels: a 200 x 100 pixmap with ratio 2 asks for 100 x 50.
    // Fractions are cut, so 101 pixels at ratio 2 give 50.
    const qreal ratio = m_pixmap.devicePixelRatio();
    return QSize(static_cast<int>(m_pixmap.width() / ratio), static_cast<int>(m_pixmap.height() / ratio));
}

// The picture is used as a brush and is not scaled to the widget: a larger widget repeats it like
// a tile, a smaller one cuts it off. A second pass then draws the border along the same shape,
// over the picture's edge.
void RoundedPixmap::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without the property the variant is invalid and toInt() yields 0.
    const int radius = property("CornerRadius").toInt();
    const QRectF area = QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5);
    painter.setBrush(QBrush(m_pixmap));
    painter.setPen(Qt::NoPen);
    if (!isEnabled())
        painter.setOpacity(0.6);
    Ynk::Helpers::drawRoundedRectShape(area, radius, m_straightCorners, &painter);
    // The reduced opacity is for the picture of a disabled widget; without this reset the border
    // would fade too.
    painter.setOpacity(1.0);
    QPen border(Detail::brushProperty(this, "BorderBrush").color());
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    Ynk::Helpers::drawRoundedRectShape(area, radius, m_straightCorners, &painter);
}

// --- PillLabel --------------------------------------------------------------------------------

PillLabel::PillLabel(QWidget* parent) : QWidget(parent)
{
    // Set at construction, before the widget is first polished, so a theme rule that selects on
    // the property can already apply then.
    setProperty("Pill_Font", true);
}

// Settled: a new text or colour shows at once (repaint and new geometry).
void PillLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // sizeHint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
    emit textChanged(m_text);
}

void PillLabel::setPillColor(const QColor& colour)
{
    if (colour == m_pillColor)
        return;
    m_pillColor = colour;
    // The size hint does not read the colour, so a repaint is enough here.
    update();
    emit pillColorChanged(m_pillColor);
}

// The text's advance (never less than its inked width) with the button margin on each side, in the
// font the theme gives pills, so that the whole text fits inside the rounded ends.
QSize PillLabel::sizeHint() const
{
    // A layout may ask for the hint before the widget is first shown. Without polishing, the
    // metrics could still be those of the font from before the theme was applied.
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Slanted glyphs can reach past their advance. With an advance of 40, an inked width of 43 and
    // a margin of 4, the hint is 43 + 2 * 4 = 51 wide.
    const int text = std::max(metrics.horizontalAdvance(m_text), metrics.boundingRect(m_text).width());
    const int width = text + 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
    // paintEvent takes the pill's height from the same metric; change both together or the hint no
    // longer fits the drawing.
    return QSize(width, style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this));
}

// A pill cannot give up width without cutting its text, so a layout never squeezes it below its hint.
QSize PillLabel::minimumSizeHint() const
{
    return sizeHint();
}

void PillLabel::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // darker(200) halves the brightness of the colour for a disabled pill.
    painter.setBrush(isEnabled() ? m_pillColor : m_pillColor.darker(200));
    painter.setPen(Qt::NoPen);
    QRectF pill(rect());
    // The width follows the widget but the height does not: in a taller widget the pill stays at
    // the top edge.
    pill.setHeight(style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this));
    // Qt limits each radius to half the side. For a height of 16 the inset rectangle is 15 high,
    // the horizontal radius is 8 and the vertical radius of 16 is cut to 7.5, which gives fully
    // rounded ends.
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), pill.height() / 2, pill.height(), Qt::AbsoluteSize);
    painter.setPen(Ynk::Helpers::getReadableForegroundColor(m_pillColor));
    // The text rectangle grows equally on opposite sides, so the text stays centred on the pill
    // while tall glyphs get a little more room.
    painter.drawText(pill.adjusted(-0.5, -1.5, 0.5, 1.5), Qt::AlignCenter, m_text);
}

// --- Error inputs -----------------------------------------------------------------------------

ErrorCheckBox::ErrorCheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent), m_errorMessage(tr("Error"))
{
    setMouseTracking(true);
}

ErrorCheckBox::ErrorCheckBox(QWidget* parent) : QCheckBox(parent), m_errorMessage(tr("Error"))
{
    setMouseTracking(true);
}

void ErrorCheckBox::setErrorState(bool state)
{
    knobsetSetErrorState(this, m_errorState, state);
}

void ErrorCheckBox::setErrorMessage(const QString& message)
{
    knobsetSetErrorMessage(this, m_errorMessage, message);
}

// The zone is refreshed on each paint and kept in m_zone, where event() reads it for the tool tip.
void ErrorCheckBox::paintEvent(QPaintEvent* event)
{
    QCheckBox::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The zone hangs on the check indicator, not on the whole widget. An indicator of 13 x 13 at
    // (0, 3) has its top right at (12, 3), so the zone covers columns 0 to 11 and rows 3 to 14.
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    m_zone = knobsetErrorZone(indicator, style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this));
}

bool ErrorCheckBox::event(QEvent* event)
{
    // Handled before the base class, which would otherwise show the plain tool tip even inside the
    // error zone.
    if (event->type() == QEvent::ToolTip)
        return knobsetShowErrorToolTip(this, static_cast<QHelpEvent*>(event), m_errorState, m_errorMessage, m_zone);
    return QCheckBox::event(event);
}

ErrorLineEdit::ErrorLineEdit(const QString& contents, QWidget* parent)
    : QLineEdit(contents, parent), m_errorMessage(tr("Error"))
{
}

ErrorLineEdit::ErrorLineEdit(QWidget* parent) : QLineEdit(parent), m_errorMessage(tr("Error")) {}

void ErrorLineEdit::setErrorState(bool state)
{
    knobsetSetErrorState(this, m_errorState, state);
}

void ErrorLineEdit::setErrorMessage(const QString& message)
{
    knobsetSetErrorMessage(this, m_errorMessage, message);
}

void ErrorLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The mark below is for a frameless edit in the error state; the tool-tip zone in event()
    // applies with or without a frame.
    if (hasFrame() || !m_errorState)
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The mark is half as wide as the indicator: 13 gives s = 6. In an edit 100 wide it spans
    // columns 93 to 99, the extra 1 in the width taking in the last column.
    const int s = static_cast<int>(style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) * 0.5);
    const QPoint topRight = rect().topRight();
    QPainter painter(this);
    Ynk::Helpers::drawInputStatusIndicator(QRectF(topRight.x() - s, topRight.y(), s + 1, s), 0, Qt::red, &painter);
}

bool ErrorLineEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        QStyleOptionFrame option;
        initStyleOption(&option);
        // Worked out afresh at each event, so it follows a resize without waiting for a paint.
        const QRect zone = knobsetErrorZone(rect(), style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this));
        return knobsetShowErrorToolTip(this, static_cast<QHelpEvent*>(event), m_errorState, m_errorMessage, zone);
    }
    return QLineEdit::event(event);
}

ErrorComboBox::ErrorComboBox(QWidget* parent) : QComboBox(parent), m_errorMessage(tr("Error"))
{
    setMouseTracking(true);
}

void ErrorComboBox::setErrorState(bool state)
{
    knobsetSetErrorState(this, m_errorState, state);
}

void ErrorComboBox::setErrorMessage(const QString& message)
{
    knobsetSetErrorMessage(this, m_errorMessage, message);
}

bool ErrorComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // The reference is the whole combo box, so the zone sits in the widget's own top-right
        // corner.
        const QRect zone = knobsetErrorZone(rect(), style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this));
        return knobsetShowErrorToolTip(this, static_cast<QHelpEvent*>(event), m_errorState, m_errorMessage, zone);
    }
    return QComboBox::event(event);
}

} // namespace Ynk::Components
