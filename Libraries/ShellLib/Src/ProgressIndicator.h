#pragma once
// The status-bar progress read-out of the acquisition and processing windows: a status label with
// the running task's text, elapsed time and frame counter, and a progress bar. It follows task
// broadcasts, measures the elapsed time itself (a 50 ms timer over the platform clock) and passes
// its progress on to the taskbar as TaskbarProgressMessage broadcasts.
//
// Values that do not fit: the bar's value is bounded before it becomes an integer (a tiny
// expected duration, an infinite or a huge fraction), and a frame number that is not a finite
// number is ignored.

#include "ShellLibExport.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace Qyr::Oskel::Task {
struct TaskStateMessage;
struct ProgressMessage;
}
namespace Qyr::Oskel::Displays {
struct ProgressMessage;
}

namespace Qyr::Oskel::ShellLib {

class SHELLLIB_EXPORT ProgressIndicator : public QObject {
    Q_OBJECT

public:
    // `followTasks`: the acquisition window follows task states, status texts and frame progress;
    // otherwise only processing progress texts are shown. Subscribes on the GUI thread only.
    ProgressIndicator(QLabel* statusLabel, QProgressBar* progressBar, bool followTasks);
    ~ProgressIndicator() override;

    // Hides the progress bar.
    void Hide();

public slots:
    // The timer's 50 ms tick.
    void HandleTimeout();

private:
    void OnTaskState(const Task::TaskStateMessage& message);
    void OnFrameProgress(const Displays::ProgressMessage& message);
    void OnProcessingProgress(const Task::ProgressMessage& message);
    void SetStatusText(const std::wstring& text);
    void UpdateStatusText();
    void UpdateProgress();
    int ElapsedMilliseconds() const;
    void RunDelayed(std::function<void()> action);
    void StartTimer();

    QLabel* m_statusLabel;
    QProgressBar* m_progressBar;
    QString m_statusText;
    int m_currentTaskId = 0;
    int m_frameIndex = -1;
    int m_frameTotal = 0;
    double m_progress = 0.0;
    int m_textMode = 0;
    int m_taskKind = 0;
    bool m_timed = false;
    QDateTime m_startTime;
    double m_expectedDuration = 100.0;
    QTimer* m_timer;
    bool m_progressShown = false;
    int m_elapsedAtStop = 0;
    int m_hideDelay = 5;
};

} // namespace Qyr::Oskel::ShellLib
