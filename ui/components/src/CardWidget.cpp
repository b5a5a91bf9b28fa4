#include "Knobset/CardWidget.h"
#include "Knobset/ExpanderWidget.h"

#include "Knobset/CardWidgetBaseHeader.h"
#include "KnobsetPaint.h"

#include <QVariant>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace Ynk::Components {

namespace {
// The check mark's side and its inset from the contents' bottom-right corner.
constexpr int knobsetCheckMarkSide = 32;
constexpr int knobsetCheckMarkInset = 12;
constexpr int knobsetCheckMarkRoom = knobsetCheckMarkSide + knobsetCheckMarkInset;
} // namespace

// --- CardWidget -------------------------------------------------------------------------------

CardWidget::CardWidget(const QString& title, const QString& subtitle, QWidget* parent)
    : CardWidgetBase(title, subtitle, parent)
{
    commonInit();
}

CardWidget::CardWidget(const QString& title, QWidget* parent) : CardWidgetBase(title, parent)
{
    commonInit();
}

CardWidget::CardWidget(QWidget* parent) : CardWidgetBase(parent)
{
    commonInit();
}

void CardWidget::commonInit()
{
    m_checkable = false;
    m_checked = false;
    m_highlight = new QRubberBand(QRubberBand::Rectangle, this);
    m_highlight->hide();
    m_checkIndicator = new QLabel(m_highlight);
    m_checkIndicator->hide();
    connect(this, &CardWidgetBase::titleChanged, this, &CardWidget::updateCheckIndicatorPosition);
    connect(this, &CardWidgetBase::subtitleChanged, this, &CardWidget::updateCheckIndicatorPosition);
    connect(this, &CardWidgetBase::upperCaseTitleChanged, this, &CardWidget::updateCheckIndicatorPosition);
    connect(this, &CardWidgetBase::invertedAppearanceChanged, this, &CardWidget::updateCheckIndicatorPosition);
    header()->installEventFilter(this);
    contentsContainer()->installEventFilter(this);
    footerContainer()->installEventFilter(this);
}

// The round check mark: a disc in the card's background brush under the style's check icon.
void CardWidget::paintCheckMark()
{
    m_checkIndicator->setProperty("highlightedIcon", QStringLiteral("status.checked.circular.colored"));
    QPixmap mark(32, 32);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    const QBrush brush = Detail::brushProperty(this, isEnabled() ? "BackgroundBrush" : "BackgroundBrushDisabled");
    painter.setBrush(brush);
    painter.setPen(brush.color());
    painter.drawEllipse(mark.rect().adjusted(3, 3, -3, -3));
    const QIcon icon =
        style()->standardIcon(static_cast<QStyle::StandardPixmap>(QStyle::SP_CustomBase), nullptr, m_checkIndicator);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::Off));
    painter.end();
    m_checkIndicator->setPixmap(mark);
}

bool CardWidget::event(QEvent* event)
{
    const bool result = CardWidgetBase::event(event);
    if (event->type() == QEvent::Polish)
        paintCheckMark();
    return result;
}

bool CardWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Move &&
        (watched == header() || watched == contentsContainer() || watched == footerContainer()))
        updateCheckIndicatorPosition();
    return CardWidgetBase::eventFilter(watched, event);
}

void CardWidget::resizeEvent(QResizeEvent* event)
{
    CardWidgetBase::resizeEvent(event);
    updateCheckIndicatorPosition();
}

// 12 pixels inside the contents' bottom-right corner.
void CardWidget::updateCheckIndicatorPosition()
{
    if (!m_checkable)
        return;
    const QPoint corner = contentsContainer()->geometry().bottomRight();
    m_checkIndicator->setGeometry(corner.x() - knobsetCheckMarkRoom, corner.y() - knobsetCheckMarkRoom,
                                  knobsetCheckMarkSide, knobsetCheckMarkSide);
    m_highlight->setGeometry(rect());
    update();
}

void CardWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_checkable) {
        CardWidgetBase::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        setChecked(!m_checked);
    else
        event->ignore();
}

void CardWidget::setChecked(bool checked)
{
    if (!m_checkable || checked == m_checked)
        return;
    m_checked = checked;
    m_checkIndicator->setVisible(checked);
    m_highlight->setVisible(checked);
    updateCheckIndicatorPosition();
    update();
    emit checkedChanged(checked);
}

void CardWidget::setCheckable(bool checkable)
{
    if (checkable == m_checkable)
        return;
    if (!checkable && m_checked) {
        m_checked = false;
        m_checkIndicator->hide();
        m_highlight->hide();
        updateCheckIndicatorPosition();
        update();
        emit checkedChanged(false);
    }
    m_checkable = checkable;
    reserveCheckMarkRoom();
    update();
    emit checkableChanged(checkable);
}

// A checkable card's contents are never shorter than the check mark with its inset, so that the mark
// stays inside the contents instead of covering the header's title and subtitle. The container's own
// minimum height comes back when the card stops being checkable.
void CardWidget::reserveCheckMarkRoom()
{
    QWidget* contents = contentsContainer();
    if (m_checkable && m_contentsOwnMinimumHeight < 0) {
        m_contentsOwnMinimumHeight = contents->minimumHeight();
        // The mark is placed from the contents' last pixel row, hence one row more than the room.
        contents->setMinimumHeight(std::max(m_contentsOwnMinimumHeight, knobsetCheckMarkRoom + 1));
    } else if (!m_checkable && m_contentsOwnMinimumHeight >= 0) {
        contents->setMinimumHeight(m_contentsOwnMinimumHeight);
        m_contentsOwnMinimumHeight = -1;
    }
}

void CardWidget::setContentsContainer(QWidget* container)
{
    if (container == nullptr || container == contentsContainer())
        return;
    CardWidgetBase::setContentsContainer(container);
    container->installEventFilter(this);
    m_contentsOwnMinimumHeight = -1; // the old container goes away with its raised minimum
    reserveCheckMarkRoom();
}

// --- ExpanderWidget ---------------------------------------------------------------------------

ExpanderWidget::ExpanderWidget(const QString& title, const QString& subtitle, QWidget* parent)
    : CardWidgetBase(title, subtitle, parent)
{
    commonInit();
}

ExpanderWidget::ExpanderWidget(const QString& title, QWidget* parent) : CardWidgetBase(title, parent)
{
    commonInit();
}

ExpanderWidget::ExpanderWidget(QWidget* parent) : CardWidgetBase(parent)
{
    commonInit();
}

void ExpanderWidget::commonInit()
{
    setShape(NoFrame);
    header()->setExpandable(true);
    header()->setExpanded(true);
    connect(header(), &CardWidgetBaseHeader::expandedChanged, this, &ExpanderWidget::onHeaderExpandedChanged);
    header()->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    setSizePolicy(QSizePolicy::MinimumExpanding, sizePolicy().verticalPolicy());
}

bool ExpanderWidget::isExpandable() const
{
    return header()->isExpandable();
}

bool ExpanderWidget::isExpanded() const
{
    return header()->isExpanded();
}

void ExpanderWidget::setExpandable(bool expandable)
{
    header()->setExpandable(expandable);
}

void ExpanderWidget::setExpanded(bool expanded)
{
    header()->setExpanded(expanded);
}

void ExpanderWidget::expand()
{
    header()->expand();
}

void ExpanderWidget::collapse()
{
    header()->collapse();
}

// Switches updates off over the expander and its ancestors while the parts change, so that the
// window repaints once.
void ExpanderWidget::onHeaderExpandedChanged(bool expanded)
{
    QList<QWidget*> frozen;
    for (QWidget* widget = this; widget != nullptr; widget = widget->parentWidget()) {
        widget->setUpdatesEnabled(false);
        frozen.append(widget);
        if (widget->isWindow())
            break;
    }
    contentsContainer()->setVisible(expanded && getContentsWidget() != nullptr);
    footerContainer()->setVisible(expanded && getFooterWidget() != nullptr);
    if (layout() != nullptr)
        layout()->invalidate();
    for (QWidget* widget = parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget->layout() != nullptr)
            widget->layout()->invalidate();
        if (widget->isWindow())
            break;
    }
    emit expandedChanged(expanded);
    for (auto it = frozen.rbegin(); it != frozen.rend(); ++it)
        (*it)->setUpdatesEnabled(true);
}

void ExpanderWidget::setContentsWidget(QWidget* widget)
{
    setUpdatesEnabled(false);
    CardWidgetBase::setContentsWidget(widget);
    contentsContainer()->setVisible(getContentsWidget() != nullptr && isExpanded());
    setUpdatesEnabled(true);
}

void ExpanderWidget::setFooterWidget(QWidget* widget)
{
    setUpdatesEnabled(false);
    CardWidgetBase::setFooterWidget(widget);
    footerContainer()->setVisible(getFooterWidget() != nullptr && isExpanded());
    setUpdatesEnabled(true);
}

QSize ExpanderWidget::sizeHint() const
{
    QSize hint = CardWidgetBase::sizeHint();
    if (!isExpanded()) {
        const QMargins margins = cardLayout()->contentsMargins();
        hint.setHeight(margins.top() + header()->sizeHint().height() + margins.bottom());
    }
    return hint;
}

} // namespace Ynk::Components
