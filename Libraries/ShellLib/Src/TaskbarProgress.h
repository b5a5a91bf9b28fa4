#pragma once
// Mirrors the progress of long tasks on a top-level window's taskbar button: every
// TaskbarProgressMessage broadcast sets the button's progress indicator (range 0 to 100). A
// message whose value is not a finite number is ignored.

#include "ShellLibExport.h"

#include <QObject>

class QWidget;
class QWinTaskbarButton;

namespace Qyr::Oskel::Task {
struct TaskbarProgressMessage;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT TaskbarProgress : public QObject {
    Q_OBJECT

public:
    // Binds a taskbar button to the window's native window, with the window's icon as overlay
    // and a visible indicator. Subscribes on the GUI thread only.
    explicit TaskbarProgress(QWidget* window);
    ~TaskbarProgress() override;

    QWinTaskbarButton* GetTaskbarButton() const;

private:
    void Handle(const Task::TaskbarProgressMessage& message);

    QWinTaskbarButton* m_button;
};

} // namespace Qyr::Oskel::ShellLib
