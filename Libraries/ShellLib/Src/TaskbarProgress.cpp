#include "TaskbarProgress.h"

#include <Messages/TaskMessages.h>
#include <Threading/Broadcasting.h>

#include <QWidget>
#include <QWinTaskbarButton>
#include <QWinTaskbarProgress>

#include <algorithm>
#include <cmath>

namespace Qyr::Oskel::ShellLib {

TaskbarProgress::TaskbarProgress(QWidget* window) : m_button(new QWinTaskbarButton(window)) {
    m_button->setWindow(window->windowHandle());
    m_button->setOverlayIcon(window->windowIcon());
    m_button->progress()->setVisible(true);
    Broadcasting::Transmitter<Task::TaskbarProgressMessage>::Listen(
        this, [this](const Task::TaskbarProgressMessage& message) { Handle(message); });
}

TaskbarProgress::~TaskbarProgress() { delete m_button; }

QWinTaskbarButton* TaskbarProgress::GetTaskbarButton() const { return m_button; }

void TaskbarProgress::Handle(const Task::TaskbarProgressMessage& message) {
    if (!std::isfinite(message.value)) {
        return;
    }
    const bool progressing = message.state == 0 || message.state == 1;
    if (progressing && message.value >= 1.0) {
        return;
    }
    // Bounded before the conversion; the indicator ignores what lies outside its range.
    const int percent = static_cast<int>(std::clamp(std::round(message.value * 100.0), -1.0e6, 1.0e6));
    QWinTaskbarProgress* progress = m_button->progress();
    if (progressing && progress->isStopped() && percent <= 0) {
        progress->resume();
    }
    progress->setValue(percent);
    if (message.state == 2) {
        progress->setValue(0);
    } else if (message.state == 3) {
        progress->stop();
    }
}

} // namespace Qyr::Oskel::ShellLib
