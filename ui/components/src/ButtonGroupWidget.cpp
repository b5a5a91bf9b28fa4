/*
 * Lays buttons out in a row or column inside one painted frame. A QButtonGroup holds the
 * membership, the order and the exclusive state, while the box layout only places the buttons and
 * is thrown away and rebuilt when the orientation changes. Dynamic properties on the container and
 * on each button publish the state, such as the position among the visible buttons. An event
 * filter on the buttons keeps those positions current, and the paint event draws separators
 * between neighbours, or link lines in workflow mode.
 */
#include "Knobset/ButtonGroupWidget.h"

#include "KnobsetPaint.h"

#include <QVariant>
#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QToolBar>

namespace Ynk::Components {

namespace {
// The size a workflow step grows from: the button's own size once it is on screen, its size hint
// before (a button not yet shown still has its default 640 x 480 geometry, which would make every
// step of a group built before it is shown that large).
QSize knobsetStepSize(const QAbstractButton* button)
{
    return button->isVisible() ? button->size() : button->sizeHint();
}
} // namespace

ButtonGroupWidget::ButtonGroupWidget(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), m_group(new QButtonGroup(this))
{
    // The layout must exist before setOrientation can run below, because that method takes it
    // apart.
    makeLayout();
    // A new QButtonGroup is exclusive by default, so it is switched off here, directly on the
    // group.
    m_group->setExclusive(false);
    connect(m_group, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this, &ButtonGroupWidget::buttonClicked);
    connect(m_group, qOverload<QAbstractButton*>(&QButtonGroup::buttonPressed), this, &ButtonGroupWidget::buttonPressed);
    connect(m_group, qOverload<QAbstractButton*>(&QButtonGroup::buttonReleased), this,
            &ButtonGroupWidget::buttonReleased);
    connect(m_group, qOverload<QAbstractButton*, bool>(&QButtonGroup::buttonToggled), this,
            &ButtonGroupWidget::buttonToggled);
    // Inside a tool bar the group takes over its orientation now and follows it afterwards; with
    // any other parent, or none, it stays as it is.
    if (auto* toolBar = qobject_cast<QToolBar*>(parent)) {
        setOrientation(toolBar->orientation());
        connect(toolBar, &QToolBar::orientationChanged, this,
                [this](Qt::Orientation orientation) { setOrientation(orientation); });
    }
    setProperty("ButtonGroupWidget_Container", true);
}

// The spacing between a radio button and its label, asked without option and widget.
int ButtonGroupWidget::baseSpacing() const
{
    return style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, nullptr);
}

// Reads m_orientation and m_workflow, so both must hold their new values before the call. With a
// base spacing of 6, workflow mode gets gaps of 12.
void ButtonGroupWidget::makeLayout()
{
    if (m_orientation == Qt::Horizontal)
        m_layout = new QHBoxLayout(this);
    else
        m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(3, 3, 3, 3);
    m_layout->setSpacing(m_workflow ? 2 * baseSpacing() : baseSpacing());
}

bool ButtonGroupWidget::isExclusive() const
{
    return m_group->exclusive();
}

void ButtonGroupWidget::addButton(QAbstractButton* button)
{
    // Null and buttons already in the group are ignored, so adding twice does no harm.
    if (button == nullptr || m_group->buttons().contains(button))
        return;
    button->setParent(this);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    if (m_group->exclusive())
        button->setCheckable(true);
    m_layout->addWidget(button);
    // The id is the count before the addition, so the first button gets 0. getButton looks up by
    // list position and not by this id.
    m_group->addButton(button, m_group->buttons().size());
    if (m_workflow) {
        const int s = baseSpacing();
        const QSize step = knobsetStepSize(button);
        // The minimum size grows by the base spacing: with 6, a step of 80 x 24 gets at least 86 x
        // 30.
        button->setMinimumWidth(step.width() + s);
        button->setMinimumHeight(step.height() + s);
    }
    updateButtonVisibleIndex();
    button->installEventFilter(this);
}

void ButtonGroupWidget::removeButton(QAbstractButton* button)
{
    if (button == nullptr || !m_group->buttons().contains(button))
        return;
    // Leaves the group first, so that the renumbering below no longer counts it.
    m_group->removeButton(button);
    m_layout->removeWidget(button);
    // The button is now without a parent, so this widget will not delete it; the caller has to
    // keep or delete it.
    button->setParent(nullptr);
    updateButtonVisibleIndex();
    button->removeEventFilter(this);
}

void ButtonGroupWidget::setButtons(const QList<QAbstractButton*>& buttons)
{
    // Adds to the buttons already present and removes none.
    for (QAbstractButton* button : buttons)
        addButton(button);
}

QAbstractButton* ButtonGroupWidget::getButton(int index) const
{
    const QList<QAbstractButton*> buttons = m_group->buttons();
    return index >= 0 && index < buttons.size() ? buttons.at(index) : nullptr;
}

QList<QAbstractButton*> ButtonGroupWidget::getButtons() const
{
    return m_group->buttons();
}

QAbstractButton* ButtonGroupWidget::getCheckedButton() const
{
    return m_group->checkedButton();
}

bool ButtonGroupWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Showing or hiding one button shifts the positions of those after it, so all are renumbered.
    // The event itself is passed on.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        updateButtonVisibleIndex();
    return QWidget::eventFilter(watched, event);
}

// Hidden buttons get -1 and the others count up from 0: of three buttons with the middle one
// hidden, the indexes are 0, -1 and 1, and the count is 2.
void ButtonGroupWidget::updateButtonVisibleIndex()
{
    int count = 0;
    for (QAbstractButton* button : m_group->buttons()) {
        if (button->isVisible())
            button->setProperty("Button_VisibleIndex", count++);
        else
            button->setProperty("Button_VisibleIndex", -1);
    }
    setProperty("ButtonGroupWidget_VisibleCount", count);
}

void ButtonGroupWidget::setExclusive(bool exclusive)
{
    if (exclusive == m_group->exclusive())
        return;
    // Must come before the loop, since the checked button of an exclusive group refuses to be
    // unchecked.
    m_group->setExclusive(exclusive);
    setProperty("ButtonGroupWidget_Exclusive", exclusive);
    for (QAbstractButton* button : m_group->buttons()) {
        // Unchecked while still checkable, because setChecked does nothing on a button that is
        // not.
        if (!exclusive)
            button->setChecked(false);
        button->setCheckable(exclusive);
    }
    update();
}

void ButtonGroupWidget::setOrientation(const Qt::Orientation& orientation)
{
    if (orientation == m_orientation)
        return;
    setUpdatesEnabled(false);
    m_orientation = orientation;
    const QList<QAbstractButton*> buttons = m_group->buttons();
    for (QAbstractButton* button : buttons)
        m_layout->removeWidget(button);
    // A widget can have only one layout, so the old one has to go before makeLayout installs the
    // next. The buttons survive, as they belong to this widget and not to the layout.
    delete m_layout;
    makeLayout();
    for (QAbstractButton* button : buttons)
        m_layout->addWidget(button);
    setUpdatesEnabled(true);
    updateGeometry();
}

void ButtonGroupWidget::setWorkflow(bool workflow)
{
    if (workflow == m_workflow)
        return;
    m_workflow = workflow;
    setProperty("ButtonGroupWidget_Workflow", workflow);
    const int s = baseSpacing();
    m_layout->setSpacing(workflow ? 2 * s : s);
    const int step = workflow ? s : -s;
    for (QAbstractButton* button : m_group->buttons()) {
        const QSize size = knobsetStepSize(button);
        button->setMinimumWidth(size.width() + step);
        button->setMinimumHeight(size.height() + step);
    }
    update();
}

void ButtonGroupWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel border on pixel centres and keeps it inside: 100 x 40
    // gives a frame from 0.5 to 99.5 across.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = isEnabled();
    painter.setBrush(Detail::brushProperty(this, enabled ? "BackgroundBrush" : "BackgroundBrushDisabled"));
    QPen pen(Detail::brushProperty(this, "BorderBrush").color());
    if (!enabled)
        pen.setColor(Detail::brushProperty(this, "BorderBrushDisabled").color());
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        // An unset CornerRadius reads as 0, which gives square corners.
        const int radius = property("CornerRadius").toInt();
        painter.drawRoundedRect(frame, radius, radius, Qt::AbsoluteSize);
    }

    const int spacing = m_layout->spacing();
    const QMargins margins = m_layout->contentsMargins();
    const bool horizontal = m_orientation == Qt::Horizontal;
    int running = 0;
    for (int i = 0; i < m_group->buttons().size() - 1; ++i) {
        QAbstractButton* button = getButton(i);
        const int extent = horizontal ? button->width() : button->height();
        const int start = horizontal ? margins.left() : margins.top();
        // Each separator sits in the middle of a gap. With margin 3, spacing 6 and widths 40 and
        // 50, the first is at 3 + 3 + 40 = 46 and the second at 46 + 6 + 50 = 102.
        running = i == 0 ? start + spacing / 2 + extent : running + spacing + extent;
        if (!m_workflow) {
            if (horizontal)
                painter.drawLine(running, 4, running, height() - 5);
            else
                painter.drawLine(4, running, width() - 5, running);
            continue;
        }
        QAbstractButton* next = getButton(i + 1);
        if (next == nullptr || !next->isVisible())
            continue;
        painter.setPen(Detail::brushProperty(this, enabled ? "WorkflowLinkBrush" : "WorkflowLinkBrushDisabled").color());
        // The link spans the gap after button i. With start 3, spacing 12 and buttons all 40 wide,
        // i = 1 gives a line from 95 to 107.
        const int from = start + i * spacing + (i + 1) * extent;
        const int to = start + (i + 1) * (extent + spacing);
        if (horizontal)
            painter.drawLine(from, height() / 2, to, height() / 2);
        else
            painter.drawLine(width() / 2, from, width() / 2, to);
    }
}

} // namespace Ynk::Components
