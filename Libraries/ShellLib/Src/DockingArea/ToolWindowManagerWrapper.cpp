#include "ToolWindowManagerWrapper.h"

#include "ToolWindowManager.h"
#include "ToolWindowManagerArea.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace Qyr::Oskel::DockingArea {

ToolWindowManagerWrapper::ToolWindowManagerWrapper(ToolWindowManager* manager)
    : QWidget(nullptr), m_manager(manager) {
    setWindowFlags(windowFlags() | Qt::Tool);
    setWindowTitle(QStringLiteral(" "));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_manager->m_wrappers.append(this);
}

ToolWindowManagerWrapper::~ToolWindowManagerWrapper() { m_manager->m_wrappers.removeAll(this); }

void ToolWindowManagerWrapper::closeEvent(QCloseEvent* event) {
    QList<QWidget*> toolWindows;
    for (ToolWindowManagerArea* area : findChildren<ToolWindowManagerArea*>()) {
        toolWindows += area->toolWindows();
    }
    m_manager->moveToolWindows(toolWindows, NoArea);
    event->accept();
}

} // namespace Qyr::Oskel::DockingArea
