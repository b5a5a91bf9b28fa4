#include "ToolWindowManagerArea.h"

#include "ToolWindowManager.h"
#include "ToolWindowManagerWrapper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariant>

namespace Qyr::Oskel::DockingArea {

namespace {
bool IsClosableToolWindow(const QWidget* widget) {
    return widget && widget->property("Closable").toBool();
}
} // namespace

ToolWindowManagerArea::ToolWindowManagerArea(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // DragStarted carries a QWidgetList: known to the meta-object system for queued connections
    // and signal spies.
    static const int widgetListType = qRegisterMetaType<QWidgetList>("QWidgetList");
    Q_UNUSED(widgetListType);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("TabWidget"));
    tabs->setMovable(true);
    tabs->setTabsClosable(true);
    tabs->setProperty("baseTabSize", true);
    tabs->tabBar()->setProperty("baseTabSize", true);
    layout->addWidget(tabs);
    tabs->tabBar()->installEventFilter(this);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &ToolWindowManagerArea::TabCloseRequested);
    connect(tabs, &QTabWidget::currentChanged, this, &ToolWindowManagerArea::CurrentChanged);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChangedTo(now); });
}

ToolWindowManagerArea::~ToolWindowManagerArea() = default;

QTabWidget* ToolWindowManagerArea::tabWidget() const { return findChild<QTabWidget*>(); }

QList<QWidget*> ToolWindowManagerArea::toolWindows() {
    QList<QWidget*> result;
    if (QTabWidget* tabs = tabWidget()) {
        for (int i = 0; i < tabs->count(); ++i) {
            result.append(tabs->widget(i));
        }
    }
    return result;
}

void ToolWindowManagerArea::addToolWindow(QWidget* toolWindow) { addToolWindows({toolWindow}); }

void ToolWindowManagerArea::addToolWindows(const QList<QWidget*>& toolWindows) {
    QTabWidget* tabs = tabWidget();
    if (!tabs) {
        return;
    }
    int index = 0;
    for (QWidget* toolWindow : toolWindows) {
        const bool closable = IsClosableToolWindow(toolWindow);
        index = tabs->addTab(toolWindow, toolWindow->windowIcon(), toolWindow->windowTitle());
        // The close button sits on the side the style puts it; both sides are looked at.
        for (auto side : {QTabBar::RightSide, QTabBar::LeftSide}) {
            if (QWidget* button = tabs->tabBar()->tabButton(index, side)) {
                button->setEnabled(closable);
            }
        }
        toolWindow->installEventFilter(this);
    }
    tabs->setCurrentIndex(index);
}

void ToolWindowManagerArea::removeToolWindow(QWidget* toolWindow) {
    QTabWidget* tabs = tabWidget();
    const int index = tabs ? tabs->indexOf(toolWindow) : -1;
    if (index < 0) {
        qWarning("ToolWindowManagerArea::removeToolWindow: no such tool window");
        return;
    }
    tabs->removeTab(index);
    toolWindow->removeEventFilter(this);
}

QWidget* ToolWindowManagerArea::currentToolWindow() {
    QTabWidget* tabs = tabWidget();
    return tabs ? tabs->currentWidget() : nullptr;
}

int ToolWindowManagerArea::currentIndex() {
    QTabWidget* tabs = tabWidget();
    return tabs ? tabs->currentIndex() : -1;
}

void ToolWindowManagerArea::setCurrentIndex(int index) {
    if (QTabWidget* tabs = tabWidget()) {
        tabs->setCurrentIndex(index);
    }
}

void ToolWindowManagerArea::setCurrentToolWindow(QWidget* toolWindow) {
    if (QTabWidget* tabs = tabWidget()) {
        tabs->setCurrentWidget(toolWindow);
    }
}

void ToolWindowManagerArea::setActive(bool active) {
    QTabWidget* tabs = tabWidget();
    QTabBar* bar = tabs ? tabs->tabBar() : nullptr;
    if (!bar) {
        return;
    }
    bar->setProperty("ActiveWidget", active);
    bar->style()->unpolish(bar);
    bar->style()->polish(bar);
    bar->update();
    if (active) {
        emit AreaActivated(this);
    }
}

void ToolWindowManagerArea::TabCloseRequested(int index) {
    QTabWidget* tabs = tabWidget();
    if (QWidget* page = tabs ? tabs->widget(index) : nullptr) {
        emit CloseTabRequested(page);
    }
}

void ToolWindowManagerArea::CurrentChanged(int index) {
    QTabWidget* tabs = tabWidget();
    if (QWidget* page = tabs ? tabs->widget(index) : nullptr) {
        emit ActiveTabChanged(page);
    }
}

void ToolWindowManagerArea::TabCloseByKeyRequested() {
    QWidget* page = currentToolWindow();
    if (IsClosableToolWindow(page)) {
        emit CloseTabRequested(page);
    }
}

void ToolWindowManagerArea::focusChangedTo(QWidget* now) {
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        if (widget == this) {
            emit AreaClicked(this);
            return;
        }
    }
}

bool ToolWindowManagerArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_W) {
            key->accept();
            QWidget* page = currentToolWindow();
            if (IsClosableToolWindow(page)) {
                emit CloseTabRequested(page);
            }
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        emit AreaClicked(this);
    }
    QTabWidget* tabs = tabWidget();
    QTabBar* bar = tabs ? tabs->tabBar() : nullptr;
    if (bar && watched == bar) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() == Qt::LeftButton) {
                if (bar->tabAt(mouse->pos()) >= 0) {
                    m_tabDragCanStart = true;
                } else {
                    m_dragCanStart = true;
                }
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_tabDragCanStart = false;
            m_dragCanStart = false;
            emit DragPositionChanged();
        } else if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            emit DragPositionChanged();
            if (m_tabDragCanStart) {
                if (!currentToolWindow() || mouse->buttons() != Qt::LeftButton || bar->rect().contains(mouse->pos())) {
                    return false;
                }
                m_tabDragCanStart = false;
                // The tab bar is still moving its tab: a release ends that before the docking drag.
                QMouseEvent release(QEvent::MouseButtonRelease, mouse->localPos(), Qt::LeftButton, Qt::LeftButton,
                                    Qt::NoModifier);
                QApplication::sendEvent(bar, &release);
                emit DragStarted(QWidgetList{currentToolWindow()});
            } else if (m_dragCanStart) {
                mouseMoveEvent(mouse);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolWindowManagerArea::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ToolWindowManagerArea::mouseMoveEvent(QMouseEvent* event) {
    emit DragPositionChanged();
    if (event->buttons() == Qt::LeftButton && !rect().contains(mapFromGlobal(event->globalPos())) && m_dragCanStart) {
        m_dragCanStart = false;
        if (QWidget* page = currentToolWindow()) {
            emit DragStarted(QWidgetList{page});
        }
    }
}

void ToolWindowManagerArea::mouseReleaseEvent(QMouseEvent*) {
    m_dragCanStart = false;
    emit DragPositionChanged();
}

void ToolWindowManagerArea::resizeEvent(QResizeEvent*) { emit AreaResized(); }

} // namespace Qyr::Oskel::DockingArea
