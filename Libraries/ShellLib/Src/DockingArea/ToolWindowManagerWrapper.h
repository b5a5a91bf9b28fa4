#pragma once
#include "ShellLibExport.h"

#include <QWidget>

namespace Qyr::Oskel::DockingArea {

// The top-level container of a tree of splitters and areas: the manager embeds one (the main
// wrapper); every further wrapper is a floating window of its own.
class ToolWindowManager;

class SHELLLIB_EXPORT ToolWindowManagerWrapper : public QWidget {
    Q_OBJECT
public:
    explicit ToolWindowManagerWrapper(ToolWindowManager* manager);
    ~ToolWindowManagerWrapper() override;

protected:
    // Undocks the tool windows of the window's areas: hidden, parentless, still the manager's.
    void closeEvent(QCloseEvent* event) override;

private:
    ToolWindowManager* m_manager;
};

} // namespace Qyr::Oskel::DockingArea
