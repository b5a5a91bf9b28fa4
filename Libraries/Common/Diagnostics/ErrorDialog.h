#pragma once
// The fatal-error dialog and the static entry points that put errors and warnings in front of the
// user: a native message box on the UI thread, the modal dialog posted to the UI thread for other
// threads' errors, the start-up box, the non-modal warning box, and standard error when no Qt
// application exists. At most one native box and one dialog are up at a time.

#include "CommonExport.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QCloseEvent;

namespace Qyr::Oskel::Exception {

struct Notification;
class Warning;

namespace Internal {
struct ErrorDialogForm;
}

class COMMON_EXPORT ErrorDialog : public QDialog {
    Q_OBJECT

public:
    static void ShowErrorDialog(std::shared_ptr<Notification> notification, const std::string& message,
                                bool terminateOnExit);
    static void ShowErrorDialog(std::shared_ptr<Notification> notification, const std::exception& exception);
    static void ShowUiThreadError(std::shared_ptr<Notification> notification, const std::string& message,
                                  bool terminateOnExit);
    static void ShowNonUiThreadError(std::shared_ptr<Notification> notification, const std::string& message,
                                     bool terminateOnExit);
    static void ShowNonUiThreadError(std::shared_ptr<Notification> notification, const std::exception& exception,
                                     bool terminateOnExit);
    static void ShowStartupError(const std::string& message);
    static void ShowWarningDialog(const Warning& warning);

    static std::mutex g_errorDialogMutex;
    static std::condition_variable g_condition;
    static std::atomic<bool> g_errorDialogOnUiThread;
    static std::atomic<bool> g_errorDialogOnNonUiThread;
    static QPointer<ErrorDialog> m_currentErrorMsg;

protected:
    ErrorDialog(std::shared_ptr<Notification> notification, const std::string& details, bool terminateOnExit,
                QWidget* parent);
    ~ErrorDialog() override;

    void OnMinidumpCreated();
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    static void PostOnUiThread(std::function<void()>&& function);

private:
    void GenerateReport(const std::shared_ptr<Notification>& notification);

    std::unique_ptr<Internal::ErrorDialogForm> m_ui;
    bool m_onCompanyNetwork = false;
};

// Carries a function to the UI thread: posted as event 1000, it runs the function once there.
class COMMON_EXPORT ErrorDialogUiPoster : public QObject {
public:
    ErrorDialogUiPoster();
    ~ErrorDialogUiPoster() override;
    bool event(QEvent* event) override;

    std::function<void()> m_function;
};

} // namespace Qyr::Oskel::Exception
