#include "SidePanel.h"

#include <Widgets/SmallWidgets.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::ShellLib {

namespace SidePanelDetail {

QPixmap SmallIcon(const QString& resource) {
    const int size = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    return QIcon(resource).pixmap(QSize(size, size), QIcon::Normal, QIcon::Off);
}

template <class Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setContextMenuPolicy(Qt::NoContextMenu);
    widget->setToolTip(QString());
    return widget;
}

} // namespace SidePanelDetail

SidePanelContainer::SidePanelContainer(QWidget* parent) : QWidget(parent) {
    using SidePanelDetail::Named;
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("SidePanelContainer"));
    }
    setWindowTitle(QStringLiteral("Form"));
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("sidePanelLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_titleBar = Named(new QFrame(this), "panelTitleBar");
    m_titleBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_titleBar->setMinimumHeight(25);
    auto* titleLayout = new QHBoxLayout(m_titleBar);
    titleLayout->setObjectName(QStringLiteral("panelTitleLayout"));
    titleLayout->setContentsMargins(4, 1, 4, 1);
    m_titleIcon = Named(new QLabel(m_titleBar), "titleIcon");
    m_titleIcon->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_titleText = Named(new QLabel(m_titleBar), "titleText");
    m_titleText->setMinimumHeight(20);
    m_titleText->setText(QCoreApplication::translate("SidePanelContainer", "WidgetTitle"));
    m_titleWarningIcon = Named(new QLabel(m_titleBar), "titleWarningIcon");
    m_titleWarningIcon->setMaximumWidth(30);
    titleLayout->addWidget(m_titleIcon);
    titleLayout->addWidget(m_titleText);
    titleLayout->addWidget(m_titleWarningIcon);

    m_contentsFrame = Named(new QFrame(this), "contentsFrame");
    m_contentsLayout = new QVBoxLayout(m_contentsFrame);
    m_contentsLayout->setObjectName(QStringLiteral("sidePanelContentsLayout"));
    m_contentsLayout->setSpacing(0);
    m_contentsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_contentsFrame);
    SetupWidget();
}

SidePanelContainer::~SidePanelContainer() = default;

void SidePanelContainer::SetupWidget() {
    m_titleText->installEventFilter(this);
    m_titleIcon->installEventFilter(this);
    m_titleBar->installEventFilter(this);
    m_arrowDown = SidePanelDetail::SmallIcon(QStringLiteral(":/image/QYR_ArrowDown"));
    m_arrowUp = SidePanelDetail::SmallIcon(QStringLiteral(":/image/QYR_ArrowUp"));
    m_contentsFrame->show();
    m_titleIcon->setPixmap(m_arrowUp);
}

void SidePanelContainer::SetWidget(QWidget* widget) const {
    if (!IsScrollable(widget)) {
        throw std::invalid_argument("Cannot add a non-scrollable widget");
    }
    m_contentsLayout->addWidget(widget);
    m_titleText->setText(widget->windowTitle());
    connect(widget, &QWidget::windowTitleChanged, this, &SidePanelContainer::HandleWindowTitleChanged);
}

void SidePanelContainer::HandleWindowTitleChanged(const QString& title) const { m_titleText->setText(title); }

void SidePanelContainer::SetVisibilityWarningIcon(WarningIcon icon) {
    switch (icon) {
    case WarningIcon::None: m_titleWarningIcon->hide(); return;
    case WarningIcon::Warning:
        m_titleWarningIcon->setPixmap(QPixmap(QStringLiteral(":/image/QYR_StatusWarningCircularColored")));
        m_titleWarningIcon->show();
        return;
    case WarningIcon::Success:
        m_titleWarningIcon->setPixmap(QPixmap(QStringLiteral(":/image/QYR_StatusSuccessCircularColored")));
        m_titleWarningIcon->show();
        return;
    }
    throw std::invalid_argument("Unknown WarningIcon");
}

bool SidePanelContainer::IsScrollable(QWidget* widget) {
    if (!widget) {
        return false;
    }
    int checkBoxes = 0;
    int acceptedCheckBoxes = 0;
    int pushButtons = 0;
    int libraryPushButtons = 0;
    for (QObject* child : widget->findChildren<QObject*>()) {
        if (qobject_cast<QCheckBox*>(child)) {
            ++checkBoxes;
            // The switch is counted by its meta-object only.
            if (qobject_cast<Widgets::CheckBox*>(child) || child->inherits("Ynk::Components::SwitchCheckBox")) {
                ++acceptedCheckBoxes;
            }
        }
        if (qobject_cast<QPushButton*>(child)) {
            ++pushButtons;
            if (qobject_cast<Widgets::PushButton*>(child)) {
                ++libraryPushButtons;
            }
        }
    }
    return checkBoxes == acceptedCheckBoxes && pushButtons == libraryPushButtons;
}

bool SidePanelContainer::IsCollapsed() const { return m_collapsed; }

bool SidePanelContainer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == m_titleBar || watched == m_titleIcon || watched == m_titleText)) {
        const bool wasVisible = !m_contentsFrame->isHidden();
        m_collapsed = wasVisible;
        m_contentsFrame->setVisible(!wasVisible);
        m_titleIcon->setPixmap(wasVisible ? m_arrowDown : m_arrowUp);
        m_titleBar->style()->unpolish(m_titleBar);
        m_titleBar->style()->polish(m_titleBar);
        m_titleBar->update();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

SidePanel::SidePanel(const QString& name)
    : m_updateRangeEventType(QEvent::registerEventType()), m_updatePositionEventType(QEvent::registerEventType()) {
    if (m_content.objectName().isEmpty()) {
        m_content.setObjectName(QStringLiteral("SidePanel"));
    }
    auto* panelLayout = new QVBoxLayout(&m_content);
    panelLayout->setObjectName(QStringLiteral("panelLayout"));
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    panelLayout->addLayout(row);

    auto* content = new QWidget(&m_content);
    content->setObjectName(QStringLiteral("content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setObjectName(QStringLiteral("verticalLayout_5"));
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(content);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidgetResizable(true);
    m_panelContent = new QWidget();
    m_panelContent->setObjectName(QStringLiteral("panelContent"));
    m_contentLayout = new QVBoxLayout(m_panelContent);
    m_contentLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    m_scrollArea->setWidget(m_panelContent);
    contentLayout->addWidget(m_scrollArea);

    auto* navigation = new QWidget(&m_content);
    navigation->setObjectName(QStringLiteral("navigationPane"));
    auto* navigationLayout = new QVBoxLayout(navigation);
    navigationLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    navigationLayout->setSpacing(1);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollBar = new QScrollBar(Qt::Vertical, navigation);
    m_scrollBar->setObjectName(QStringLiteral("scrollBar"));
    navigationLayout->addWidget(m_scrollBar);
    row->addWidget(content);
    row->addWidget(navigation);

    setObjectName(name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setFixedWidth(400);
    auto* noTitle = new QWidget();
    setTitleBarWidget(noTitle);
    noTitle->hide();
    m_scrollArea->installEventFilter(this);
    m_scrollArea->verticalScrollBar()->installEventFilter(this);
    m_panelContent->installEventFilter(this);
    setWidget(&m_content);
    connect(m_scrollBar, &QScrollBar::valueChanged, this,
            [this](int value) { m_scrollArea->verticalScrollBar()->setSliderPosition(value); });
}

SidePanel::~SidePanel() {
    // The content widget is a member: take it back from the dock before the dock deletes it.
    m_scrollArea->removeEventFilter(this);
    m_scrollArea->verticalScrollBar()->removeEventFilter(this);
    m_panelContent->removeEventFilter(this);
    setWidget(nullptr);
    m_content.setParent(nullptr);
}

std::unique_ptr<SidePanelContainer> SidePanel::MakeContainer(std::unique_ptr<QWidget> widget) {
    auto container = std::make_unique<SidePanelContainer>(nullptr);
    container->SetWidget(widget.get());
    widget.release();   // the container's contents hold it now
    return container;
}

void SidePanel::AddWidget(std::unique_ptr<QWidget> widget) {
    auto container = MakeContainer(std::move(widget));
    m_contentLayout->insertWidget(m_contentLayout->count() - 1, container.release(), 0);
}

void SidePanel::InsertWidget(std::unique_ptr<QWidget> widget, int index) {
    auto container = MakeContainer(std::move(widget));
    m_contentLayout->insertWidget(index, container.release(), 0);
}

SidePanelContainer* SidePanel::GetContainer(int index) const {
    const auto containers = m_panelContent->findChildren<SidePanelContainer*>();
    if (index < 0 || index >= containers.size()) {
        return nullptr;
    }
    return containers.at(index);
}

QScrollBar* SidePanel::GetScrollBar() const { return m_scrollBar; }
QScrollArea* SidePanel::GetScrollArea() const { return m_scrollArea; }

bool SidePanel::eventFilter(QObject* watched, QEvent* event) {
    QScrollBar* ownBar = m_scrollArea->verticalScrollBar();
    const QEvent::Type type = event->type();
    if ((type == QEvent::Resize && (watched == m_panelContent || watched == m_scrollArea)) ||
        (type == QEvent::LayoutRequest && watched == m_scrollArea)) {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(m_updateRangeEventType)));
    } else if (type == QEvent::Wheel && watched == ownBar) {
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(m_updatePositionEventType)));
    } else if (type == QEvent::KeyPress && (watched == m_scrollArea || watched == m_panelContent || watched == ownBar)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::MoveToPreviousPage) || key->key() == Qt::Key_Up) {
            m_scrollBar->triggerAction(QAbstractSlider::SliderPageStepSub);
        } else if (key->matches(QKeySequence::MoveToNextPage) || key->key() == Qt::Key_Down) {
            m_scrollBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        key->accept();
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void SidePanel::customEvent(QEvent* event) {
    if (event->type() == m_updateRangeEventType) {
        const int viewport = m_scrollArea->viewport()->height();
        m_scrollBar->setRange(0, std::max(0, m_panelContent->height() - viewport));
        m_scrollBar->setPageStep(viewport);
    } else if (event->type() == m_updatePositionEventType) {
        m_scrollBar->setValue(0 - m_panelContent->y());
    } else {
        QDockWidget::customEvent(event);
    }
}

} // namespace Qyr::Oskel::ShellLib
