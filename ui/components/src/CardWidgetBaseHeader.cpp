#include "Knobset/CardWidgetBaseHeader.h"

#include <QVariant>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

namespace Ynk::Components {

namespace {
// The chevron names, built once.
const QString& knobsetChevronName(int which)
{
    static const QString names[3] = {QStringLiteral("chevron.right"), QStringLiteral("chevron.up"),
                                     QStringLiteral("chevron.down")};
    return names[which];
}
} // namespace

CardWidgetBaseHeader::CardWidgetBaseHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : CardWidgetBaseHeader(parent)
{
    setTitle(title);
    setSubtitle(subtitle);
}

CardWidgetBaseHeader::CardWidgetBaseHeader(const QString& title, QWidget* parent) : CardWidgetBaseHeader(parent)
{
    setTitle(title);
}

CardWidgetBaseHeader::CardWidgetBaseHeader(QWidget* parent) : QWidget(parent)
{
    setupForm();
    m_expandIndicator->clear();
    m_expandIndicator->setVisible(false);
    m_titleLabel->clear();
    m_titleLabel->setVisible(false);
    m_subtitleLabel->clear();
    m_subtitleLabel->setVisible(false);
    m_rightContainer->setVisible(false);
    m_bottomContainer->setVisible(false);
    m_menuButton->setVisible(false);
    m_titleLabel->setMinimumHeight(m_menuButton->sizeHint().height());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, &CardWidgetBaseHeader::expandShortcut);
        m_shortcuts.append(shortcut);
    }
}

// The header's fixed form: object names, grid cells, margins and spacing.
void CardWidgetBaseHeader::setupForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CardWidgetBaseHeader"));
    resize(136, 53);
    const auto translate = [](const char* text) { return QCoreApplication::translate("CardWidgetBaseHeader", text); };
    setWindowTitle(translate("Form"));

    m_grid = new QGridLayout(this);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    m_grid->setVerticalSpacing(0);
    m_grid->setContentsMargins(7, 4, 4, 6);

    m_expandIndicator = new QLabel(this);
    m_expandIndicator->setObjectName(QStringLiteral("expandIndicator"));
    m_expandIndicator->setText(translate("EXPAND"));
    m_grid->addWidget(m_expandIndicator, 0, 0, 1, 1);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("title"));
    QSizePolicy titlePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    titlePolicy.setHorizontalStretch(0);
    titlePolicy.setVerticalStretch(0);
    m_titleLabel->setSizePolicy(titlePolicy);
    m_titleLabel->setProperty("CardWidgetBase_Title", true);
    m_titleLabel->setText(translate("TITLE"));
    m_grid->addWidget(m_titleLabel, 0, 1, 1, 1);

    m_rightContainer = new QWidget(this);
    m_rightContainer->setObjectName(QStringLiteral("headerRightWidget"));
    m_grid->addWidget(m_rightContainer, 0, 2, 1, 1);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setText(QStringLiteral("..."));
    QIcon menuIcon;
    if (QIcon::hasThemeIcon(QStringLiteral("action.menu")))
        menuIcon = QIcon::fromTheme(QStringLiteral("action.menu"));
    else
        menuIcon.addFile(QStringLiteral("."), QSize(), QIcon::Normal, QIcon::Off);
    m_menuButton->setIcon(menuIcon);
    m_menuButton->setIconSize(QSize(24, 24));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setProperty("no menu arrow", true);
    m_grid->addWidget(m_menuButton, 0, 3, 1, 1);

    m_subtitleLabel = new QLabel(this);
    m_subtitleLabel->setObjectName(QStringLiteral("subtitle"));
    m_subtitleLabel->setProperty("CardWidgetBase_Subtitle", true);
    m_subtitleLabel->setText(translate("Subtitle"));
    m_grid->addWidget(m_subtitleLabel, 1, 1, 1, 2);

    m_bottomContainer = new QWidget(this);
    m_bottomContainer->setObjectName(QStringLiteral("headerBottomWidget"));
    m_grid->addWidget(m_bottomContainer, 2, 1, 1, 3);
}

void CardWidgetBaseHeader::showTitleText()
{
    m_titleLabel->setText(m_upperCaseTitle ? m_title.toUpper() : m_title);
}

void CardWidgetBaseHeader::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    showTitleText();
    m_titleLabel->setVisible(!m_title.isEmpty());
    update();
    emit titleChanged(m_title);
}

void CardWidgetBaseHeader::setSubtitle(const QString& subtitle)
{
    if (subtitle == m_subtitle)
        return;
    m_subtitle = subtitle;
    m_subtitleLabel->setText(m_subtitle);
    m_subtitleLabel->setVisible(!m_subtitle.isEmpty());
    update();
    emit subtitleChanged(m_subtitle);
}

void CardWidgetBaseHeader::setUpperCaseTitle(bool upperCase)
{
    if (upperCase == m_upperCaseTitle)
        return;
    m_upperCaseTitle = upperCase;
    showTitleText();
    update();
    emit upperCaseTitleChanged(upperCase);
}

void CardWidgetBaseHeader::setInvertedAppearance(bool inverted)
{
    if (inverted == m_invertedAppearance)
        return;
    m_invertedAppearance = inverted;
    updateExpandIndicator();
    update();
    emit invertedAppearanceChanged(inverted);
}

void CardWidgetBaseHeader::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    updateExpandIndicator();
    update();
    emit expandedChanged(expanded);
}

void CardWidgetBaseHeader::expand()
{
    setExpanded(true);
}

void CardWidgetBaseHeader::collapse()
{
    setExpanded(false);
}

void CardWidgetBaseHeader::setExpandable(bool expandable)
{
    if (expandable == m_expandable)
        return;
    m_expandable = expandable;
    if (!expandable && m_expanded)
        setExpanded(false);
    updateExpandIndicator();
    update();
    emit expandableChanged(expandable);
}

void CardWidgetBaseHeader::toggleExpanded()
{
    m_expanded = !m_expanded;
    updateExpandIndicator();
    update();
    emit expandedChanged(m_expanded);
}

void CardWidgetBaseHeader::updateExpandIndicator()
{
    m_expandIndicator->setVisible(m_expandable);
    if (!m_expandable)
        return;
    const QString& name = !m_expanded ? knobsetChevronName(0) : knobsetChevronName(m_invertedAppearance ? 1 : 2);
    QIcon icon;
    if (underMouse() && isEnabled()) {
        m_expandIndicator->setProperty("highlightedIcon", name);
        icon = style()->standardIcon(static_cast<QStyle::StandardPixmap>(QStyle::SP_CustomBase), nullptr,
                                     m_expandIndicator);
    } else {
        icon = QIcon::fromTheme(name);
    }
    m_expandIndicator->setPixmap(icon.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off));
}

void CardWidgetBaseHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_expandable) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool overSlot = (m_headerRightWidget != nullptr && m_headerRightWidget->underMouse()) ||
                          (m_headerBottomWidget != nullptr && m_headerBottomWidget->underMouse());
    if (!overSlot)
        toggleExpanded();
}

void CardWidgetBaseHeader::enterEvent(QEvent* event)
{
    QWidget::enterEvent(event);
    updateExpandIndicator();
    for (QShortcut* shortcut : m_shortcuts)
        shortcut->setEnabled(true);
}

void CardWidgetBaseHeader::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    updateExpandIndicator();
    for (QShortcut* shortcut : m_shortcuts)
        shortcut->setEnabled(false);
}

void CardWidgetBaseHeader::expandShortcut()
{
    const bool overSlot = (m_headerRightWidget != nullptr && m_headerRightWidget->underMouse()) ||
                          (m_headerBottomWidget != nullptr && m_headerBottomWidget->underMouse());
    if (underMouse() && !overSlot)
        toggleExpanded();
}

void CardWidgetBaseHeader::setMenu(QMenu* menu)
{
    m_menuButton->setMenu(menu);
    m_menuButton->setVisible(menu != nullptr);
    m_menuButton->update();
}

QMenu* CardWidgetBaseHeader::getMenu() const
{
    return m_menuButton->menu();
}

void CardWidgetBaseHeader::placeSlotWidget(QWidget* container, QWidget*& slot, QWidget* widget,
                                           const QMargins& margins)
{
    if (slot != nullptr) {
        if (container->layout() != nullptr)
            container->layout()->removeWidget(slot);
        slot->setParent(nullptr);
    }
    slot = widget;
    if (widget != nullptr) {
        widget->setParent(container);
        if (container->layout() == nullptr) {
            auto* layout = new QHBoxLayout(container);
            layout->setContentsMargins(margins);
        }
        container->layout()->addWidget(widget);
    }
    container->setVisible(widget != nullptr);
}

void CardWidgetBaseHeader::setHeaderRightWidget(QWidget* widget)
{
    placeSlotWidget(m_rightContainer, m_headerRightWidget, widget, QMargins(0, 0, 0, 0));
    update();
}

void CardWidgetBaseHeader::setHeaderBottomWidget(QWidget* widget)
{
    placeSlotWidget(m_bottomContainer, m_headerBottomWidget, widget, QMargins(0, 6, 0, 0));
    update();
}

QSize CardWidgetBaseHeader::sizeHint() const
{
    const QMargins margins = m_grid->contentsMargins();
    const int s = m_grid->horizontalSpacing();
    int width = margins.left();
    if (m_expandable)
        width += m_expandIndicator->sizeHint().width() + s;
    int titleWidth = m_titleLabel->sizeHint().width();
    if (m_headerRightWidget != nullptr)
        titleWidth += m_headerRightWidget->sizeHint().width() + s;
    width += std::max(titleWidth, m_subtitleLabel->sizeHint().width()) + s;
    if (m_menuButton->menu() != nullptr)
        width += m_menuButton->sizeHint().width();
    width += margins.right();
    return QSize(width, QWidget::sizeHint().height());
}

} // namespace Ynk::Components
