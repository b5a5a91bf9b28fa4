#pragma once
// Waits for the modal dialogs a test opens, each with a deadline. A test that drives a modal
// dialog (a file dialog, a message box) hands the step to OnNextModal before the call that runs
// the dialog; the step runs once the modal is shown and active, as a user meets it. When no modal
// comes up in time, or the modal the step handled is still open when the time is up (an accept it
// refused, a second box it opened), every open modal is rejected and the test fails, so a run
// never waits for its ctest timeout.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

namespace UiTestSupport {

inline constexpr std::chrono::milliseconds kModalDeadline{30000};

// Rejects (a dialog) or closes (another widget) every modal the application shows, innermost
// first; returns how many it closed.
inline int RejectOpenModals()
{
    int closed = 0;
    // A bound, in case a modal refuses to go away.
    for (int attempt = 0; attempt < 32; ++attempt) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        ++closed;
    }
    return closed;
}

namespace ModalWaitsDetail {

// Polls for the modal, runs the step on it, then watches it close; deletes itself when done.
class ModalStep : public QObject
{
public:
    ModalStep(std::function<void(QWidget*)> step, std::chrono::milliseconds deadline)
        : m_step(std::move(step))
    {
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        QObject::connect(&m_deadline, &QTimer::timeout, this, [this] { Expire(); });
        m_deadline.setSingleShot(true);
        m_deadline.start(deadline);
        m_poll.start(10);
    }

private:
    void Poll()
    {
        if (m_handled) {
            // The step ran: done once its modal is closed.
            if (!m_handled->isVisible())
                Finish();
            return;
        }
        if (m_ran)
            return Finish();   // its modal is gone already
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isActiveWindow())
            return;
        m_ran = true;
        m_handled = modal;
        m_step(modal);
    }

    void Expire()
    {
        const int closed = RejectOpenModals();
        if (!m_ran)
            ADD_FAILURE() << "no modal dialog came up within the deadline (" << closed << " rejected)";
        else
            ADD_FAILURE() << "the modal dialog was still open at the deadline after its step ran (" << closed
                          << " open modals rejected)";
        Finish();
    }

    void Finish()
    {
        m_poll.stop();
        m_deadline.stop();
        deleteLater();
    }

    std::function<void(QWidget*)> m_step;
    QTimer m_poll;
    QTimer m_deadline;
    bool m_ran = false;
    QPointer<QWidget> m_handled;
};

} // namespace ModalWaitsDetail

// Runs `step` on the next modal widget once the event loop shows it and it is the active window;
// call it before the call that runs the modal. Fails the test (and rejects every open modal) when
// none comes up within `deadline`, or when the handled modal is still open at the deadline.
inline void OnNextModal(std::function<void(QWidget*)> step, std::chrono::milliseconds deadline = kModalDeadline)
{
    new ModalWaitsDetail::ModalStep(std::move(step), deadline);
}

// Points the user-scope settings (among them the file dialog's own, "QtProject") at a folder of
// this object while it lives, so that tests running side by side share none; restores the
// default folder afterwards.
class ScopedUserSettingsFolder
{
public:
    ScopedUserSettingsFolder() { Point(m_folder.path()); }
    ~ScopedUserSettingsFolder() { Point(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)); }
    ScopedUserSettingsFolder(const ScopedUserSettingsFolder&) = delete;
    ScopedUserSettingsFolder& operator=(const ScopedUserSettingsFolder&) = delete;
    QString Path() const { return m_folder.path(); }

private:
    static void Point(const QString& folder)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    QTemporaryDir m_folder;
};

} // namespace UiTestSupport
