/*
 * Shows a task's text, elapsed time, frame counter and progress in the status bar, driven by
 * broadcasts and a timer. When following tasks, a start message (state 1) resets the per-task
 * fields and starts the timer; ticks and frame messages then update m_progress, and UpdateProgress
 * carries it to the text, the bar and the taskbar. State 2 or 3 freezes the elapsed time and hides
 * the bar after a delay. Otherwise the timer is never started, so texts appear without a time.
 */
#include "ProgressIndicator.h"

#include "ShellIdentifiers.h"

#include <Messages/DisplayMessages.h>
#include <Messages/TaskMessages.h>
#include <QyrClock/Clock.h>
#include <Threading/Broadcasting.h>

#include <QLabel>
#include <QProgressBar>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace Qyr::Oskel::ShellLib {

namespace ProgressIndicatorDetail {

// Also the unit of m_hideDelay: 5 ticks make 250 ms.
constexpr int TickMs = 50;
// The two keys are compared with the values that ProgressProperties maps to, not with the keys in
// the message.
constexpr int FrameCountKey = 0;
constexpr int AcquiringProgressKey = 7;

QDateTime NowUtc() {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::SystemNow().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(sinceEpoch.count(), Qt::UTC);
}

// A finite value cut to an int, bounded to the int range first.
int ToInt(double value) {
    // clamp lets a value that is not a number through, so the caller has to rule it out first, as
    // OnFrameProgress does.
    return static_cast<int>(std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace ProgressIndicatorDetail

ProgressIndicator::ProgressIndicator(QLabel* statusLabel, QProgressBar* progressBar, bool followTasks)
    : m_statusLabel(statusLabel), m_progressBar(progressBar), m_timer(new QTimer(this)) {
    using Broadcasting::Transmitter;
    connect(m_timer, &QTimer::timeout, this, &ProgressIndicator::HandleTimeout);
    // Applies in both modes. The label stays hidden until the next SetStatusText, since updating
    // the time does not show it.
    Transmitter<Controls::OpticsMessage>::Listen(this, [this](const Controls::OpticsMessage&) { m_statusLabel->hide(); });
    m_progressBar->setMinimum(0);
    m_progressBar->setMaximum(100);
    if (followTasks) {
        Transmitter<Task::TaskStateMessage>::Listen(this, [this](const Task::TaskStateMessage& m) { OnTaskState(m); });
        Transmitter<Task::StatusTextMessage>::Listen(this,
                                                     [this](const Task::StatusTextMessage& m) { SetStatusText(m.text); });
        Transmitter<Displays::ProgressMessage>::Listen(this, [this](const Displays::ProgressMessage& m) { OnFrameProgress(m); });
    } else {
        Transmitter<Task::ProgressMessage>::Listen(this, [this](const Task::ProgressMessage& m) { OnProcessingProgress(m); });
    }
}

ProgressIndicator::~ProgressIndicator() = default;

void ProgressIndicator::Hide() { m_progressBar->hide(); }

void ProgressIndicator::HandleTimeout() {
    if (m_timed) {
        if (!m_progressShown) {
            // Without an expected duration there is no fraction; UpdateProgress then refreshes the
            // text and returns before the bar.
            m_progress = std::numeric_limits<double>::infinity();
        } else if (m_expectedDuration > 0.0) {
            // 5000 ms of an expected 20 s give 5 / 20 = 0.25.
            m_progress = ElapsedMilliseconds() / 1000.0 / m_expectedDuration;
        } else {
            // Reached only if the duration is not a number: m_progressShown already means
            // non-zero, and abs has removed the sign.
            m_progress = 1.0;
        }
        UpdateProgress();
    } else if (m_frameTotal == 0 && m_taskKind == 0) {
        // An untimed task without frames or kind has only its elapsed time to refresh. Other
        // untimed tasks are refreshed by their progress messages.
        UpdateStatusText();
    }
}

void ProgressIndicator::OnTaskState(const Task::TaskStateMessage& message) {
    // A start is accepted from any task and replaces the current one; an end counts only for the
    // current task.
    if (message.taskId != m_currentTaskId && message.state != 1) {
        return;
    }
    if (message.state == 1) {
        m_currentTaskId = message.taskId;
        m_timer->stop();
        m_elapsedAtStop = 0;
        m_startTime = ProgressIndicatorDetail::NowUtc();
        // A task with neither duration, frames nor kind shows just its text and the elapsed time.
        // m_expectedDuration keeps its old value, which is not read while m_progressShown is
        // false.
        if (message.duration == 0.0 && message.frameTotal == 0 && message.kind == 0) {
            m_progressShown = false;
            m_textMode = 0;
            m_taskKind = 0;
            m_frameTotal = 0;
            m_timed = false;
        } else {
            m_expectedDuration = std::abs(message.duration);
            m_progressShown = m_expectedDuration != 0.0;
            m_textMode = 0;
            // Keeps the low 32 bits of the total: 0x100000005 becomes 5.
            m_frameTotal = static_cast<int>(static_cast<std::uint32_t>(message.frameTotal & 0xFFFFFFFF));
            m_taskKind = message.kind;
            m_timed = message.timed;
        }
        // Started after m_startTime is set and before the updates below, because
        // ElapsedMilliseconds reads the clock only while the timer is active.
        StartTimer();
        m_frameIndex = -1;
        m_progress = 0.0;
        UpdateProgress();
        m_progressBar->reset();
        m_progressBar->show();
        SetStatusText(message.text);
    } else if (message.state == 2 || message.state == 3) {
        m_currentTaskId = 0;
        // Must be read before the timer stops; afterwards ElapsedMilliseconds returns this stored
        // value, so the final text keeps the end time.
        m_elapsedAtStop = ElapsedMilliseconds();
        m_timer->stop();
        const bool completed = message.state == 2;
        RunDelayed([this, completed] {
            m_progressBar->reset();
            m_progressBar->hide();
            // A completed task reports full progress; state 3 reports the fraction held in
            // m_progress.
            Broadcasting::Transmitter<Task::TaskbarProgressMessage>::Broadcast(
                Task::TaskbarProgressMessage{completed ? 2 : 3, completed ? 1.0 : m_progress});
        });
        SetStatusText(message.text);
    }
}

void ProgressIndicator::OnFrameProgress(const Displays::ProgressMessage& message) {
    for (const auto& [key, value] : message.values) {
        const auto found = ProgressProperties.find(key);
        if (found == ProgressProperties.end()) {
            continue;
        }
        if (found->second == ProgressIndicatorDetail::FrameCountKey) {
            if (!std::isfinite(value)) {
                continue;
            }
            const int frame = ProgressIndicatorDetail::ToInt(value);
            // The counter only moves forward: frame 5 arriving after frame 7 leaves it at 7.
            if (m_frameIndex < 0 || frame > m_frameIndex) {
                m_frameIndex = frame;
            }
        } else if (found->second == ProgressIndicatorDetail::AcquiringProgressKey) {
            // Taken unchecked, as UpdateProgress screens out unusable values. In a timed task the
            // next tick overwrites it.
            m_progress = value;
        }
    }
    // Chosen once per task, at its first progress message; until then only the time is shown. Kind
    // 1 with a total of 12 gives "Frame n / 12", with a total of 0 or 1 just the time.
    if (m_textMode == 0) {
        switch (m_taskKind) {
        case 1: m_textMode = (m_frameTotal == 0 || m_frameTotal == 1) ? 1 : 3; break;
        case 2: m_textMode = 2; break;
        case 3:
        case 4: m_textMode = 3; break;
        default: m_textMode = 1; break;
        }
    }
    UpdateProgress();
}

void ProgressIndicator::OnProcessingProgress(const Task::ProgressMessage& message) {
    // A progress that is not a number fails this test and hides the label, like a finished one.
    if (message.progress < 1.0) {
        SetStatusText(message.text);
    } else {
        m_statusLabel->hide();
    }
}

void ProgressIndicator::SetStatusText(const std::wstring& text) {
    m_statusText = QString::fromStdWString(text);
    // The plain text is set first because UpdateStatusText leaves the label alone while no time
    // has elapsed.
    m_statusLabel->setText(m_statusText);
    m_statusLabel->show();
    UpdateStatusText();
}

void ProgressIndicator::UpdateStatusText() {
    const int elapsed = ElapsedMilliseconds();
    // Covers a timer that has not run yet and a system clock set back behind the start time.
    if (elapsed < 1) {
        return;
    }
    // Read as a time of day: a day or more gives an invalid time and so an empty text.
    const QString time = QTime::fromMSecsSinceStartOfDay(elapsed).toString(QStringLiteral("hh:mm:ss"));
    const QString frame = m_frameIndex < 0 ? QStringLiteral("0") : QString::number(m_frameIndex);
    // The task's text is joined on after arg has run, so a percent sign in it stays as it is.
    // 65000 ms appear as "[00:01:05]".
    switch (m_textMode) {
    case 0:
    case 1: m_statusLabel->setText(m_statusText + QStringLiteral(" [%1]").arg(time)); break;
    case 2: m_statusLabel->setText(m_statusText + QStringLiteral(" [Frame %1 %2]").arg(frame, time)); break;
    case 3:
        m_statusLabel->setText(m_statusText +
                               QStringLiteral(" [Frame %1 / %2 %3]").arg(frame, QString::number(m_frameTotal), time));
        break;
    default: break;
    }
}

void ProgressIndicator::UpdateProgress() {
    // Exactly -1 skips the text as well; other negative values and NaN still refresh the text but
    // leave the bar alone.
    if (m_progress == -1.0) {
        return;
    }
    UpdateStatusText();
    if (!m_progressShown || m_progress < 0.0 || std::isnan(m_progress)) {
        return;
    }
    const int minimum = m_progressBar->minimum();
    const int maximum = m_progressBar->maximum();
    const double span = static_cast<double>(maximum) - minimum;
    // Bounded in floating point first: an infinite or huge fraction does not overflow the int.
    const double steps = std::clamp(span * m_progress + 0.5, 0.0, span);
    // The added 0.5 rounds to the nearest step: on a span of 100, 0.256 gives 26.1 and so 26,
    // while 1.5 is held at 100.
    m_progressBar->setValue(std::clamp(minimum + static_cast<int>(steps), minimum, maximum));
    // The fraction goes out unclamped, so a task that overruns its expected duration sends values
    // above 1.
    Broadcasting::Transmitter<Task::TaskbarProgressMessage>::Broadcast(Task::TaskbarProgressMessage{1, m_progress});
}

int ProgressIndicator::ElapsedMilliseconds() const {
    if (!m_timer->isActive()) {
        return m_elapsedAtStop;
    }
    const qint64 elapsed = m_startTime.msecsTo(ProgressIndicatorDetail::NowUtc());
    // An int holds about 24.8 days of milliseconds; a longer run stays at that limit instead of
    // wrapping.
    return static_cast<int>(std::clamp<qint64>(elapsed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void ProgressIndicator::RunDelayed(std::function<void()> action) {
    // Without a delay the action runs at once, before the caller goes on.
    if (m_hideDelay < 1) {
        action();
        return;
    }
    // With this as the context object, Qt drops the pending action if the indicator is destroyed
    // first.
    QTimer::singleShot(m_hideDelay * ProgressIndicatorDetail::TickMs, this, std::move(action));
}

void ProgressIndicator::StartTimer() { m_timer->start(ProgressIndicatorDetail::TickMs); }

} // namespace Qyr::Oskel::ShellLib
