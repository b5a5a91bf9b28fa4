// The error dialog and the display paths: without a Qt application everything goes to standard
// error and is answered at once; with one (offscreen), boxes and the dialog appear on the UI
// thread and their answers reach the waiting notification. Modal loops are closed by timers.
#include "Diagnostics/ErrorDialog.h"
#include "Diagnostics/Exception.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Diagnostics/Notification.h"

#include <winuser.h>

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace ErrorDialogTests {

using namespace Qyr::Oskel::Exception;

namespace {

// Wires the notification as a waiting thread would: the future is taken before the notification is
// handed over, and one copy stays in it while another goes to the caller. A test can so read the
// answer after the last reference to the notification is gone. The `future` argument is
// overwritten, so one variable can serve several errors in a row.
std::shared_ptr<Notification> Waited(std::exception_ptr e, std::shared_future<MinidumpActions>& future)
{
    auto n = std::make_shared<Notification>(std::move(e));
    // get_future() works once per promise, so the result is shared at once; each copy sees the
    // same answer and get() may be repeated on it.
    n->future = n->promise.get_future().share();
    future = n->future;
    return n;
}

// Makes the exception without a throw in the test. The display calls get their text as a separate
// argument, so this text is not expected in the output.
std::exception_ptr Failure(const char* text)
{
    return std::make_exception_ptr(std::runtime_error(text));
}

// A wait of zero seconds only polls: false while the promise has neither value nor exception. The
// future must come from Waited, since waiting on an empty one is undefined.
bool Ready(const std::shared_future<MinidumpActions>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// ---- without a Qt application ----------------------------------------------------------------

TEST(DisplayPathsWithoutApplication, ErrorsGoToStandardErrorAndAreAnsweredAtOnce)
{
    // gtest runs the suites of a file in the order they are written unless told to shuffle, and
    // the fixture further down creates a QApplication. The assert stops the test if one exists
    // already, because the display calls would then take the other path.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::shared_future<MinidumpActions> future;
    ::testing::internal::CaptureStderr();
    // The notification is a temporary that dies at the end of this statement. A dropped
    // notification answers with generate = false, so the true below shows that the call itself
    // answered.
    ErrorDialog::ShowErrorDialog(Waited(Failure("x"), future), "detector overheated", true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "detector overheated\n");
    ASSERT_TRUE(Ready(future));
    EXPECT_TRUE(future.get().generate);
    EXPECT_FALSE(future.get().allLevels);
    EXPECT_FALSE(future.get().onMinidumpCreated);

    Error error("stage lost");
    ::testing::internal::CaptureStderr();
    // This overload gets no text and builds the output from the Error, so the checks look for its
    // message and its type name and leave the layout open.
    ErrorDialog::ShowErrorDialog(Waited(Failure("x"), future), error);
    const std::string diagnostic = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(diagnostic.find("stage lost"), std::string::npos) << diagnostic;
    EXPECT_NE(diagnostic.find("Qyr::Oskel::Exception::Error"), std::string::npos) << diagnostic;
    EXPECT_TRUE(Ready(future));

    ::testing::internal::CaptureStderr();
    ErrorDialog::ShowWarningDialog(Warning("vacuum is slow"));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this banner.
    EXPECT_EQ(warning.rfind("(WWW) ------- Warning ------- (WWW)\n", 0), 0u) << warning;
    EXPECT_NE(warning.find("vacuum is slow"), std::string::npos);
}

TEST(DisplayPathsWithoutApplication, UnknownExceptionIsNotifiedAsSuch)
{
    std::shared_future<MinidumpActions> future;
    ::testing::internal::CaptureStderr();
    // An int carries no message, so a fixed text is printed instead. The notification must be
    // answered all the same, or a thread waiting on it would hang.
    NotifyException(Waited(std::make_exception_ptr(42), future));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown exception\n");
    EXPECT_TRUE(Ready(future));
}

// Answer has no state of its own, so each test sets the button here before it calls a display
// function. The value stays set between tests.
int g_answer = IDNO;
int Answer(HWND, const std::wstring&, const std::wstring&, UINT) { return g_answer; }

// The native question still comes up (on standard error here) and its answer counts.
TEST(DisplayPathsWithoutApplication, NativeQuestionYesAsksForReportsNoAsksForNothing)
{
    auto previous = Win32Ui::SetMessageBoxPresenter(Answer);
    std::shared_future<MinidumpActions> future;

    g_answer = IDYES;
    ErrorDialog::ShowUiThreadError(Waited(Failure("x"), future), "bad", false);
    ASSERT_TRUE(Ready(future));
    EXPECT_TRUE(future.get().generate);
    EXPECT_TRUE(future.get().onMinidumpCreated);   // ends the process once the reports are written

    g_answer = IDNO;
    {
        // n holds the notification past the call, which makes two steps visible: a No leaves the
        // promise unset, and the answer with generate = false comes only when n is destroyed at
        // the closing brace.
        auto n = Waited(Failure("x"), future);
        ErrorDialog::ShowUiThreadError(n, "bad", false);
        EXPECT_FALSE(Ready(future));
    }
    ASSERT_TRUE(Ready(future));
    EXPECT_FALSE(future.get().generate) << "a No must not write dumps";

    // Text that is not UTF-8 fails before the box; the next error is not blocked by it.
    EXPECT_THROW(ErrorDialog::ShowUiThreadError(Waited(Failure("x"), future), "\xff\xfe", false), std::range_error);
    g_answer = IDYES;
    ErrorDialog::ShowUiThreadError(Waited(Failure("x"), future), "next", false);
    EXPECT_TRUE(Ready(future));
    // The presenter is process-wide. A later test looks for the real "nativeMessageBox", which
    // would not appear if Answer stayed in place.
    Win32Ui::SetMessageBoxPresenter(previous);
}

// Differs from the No above by the last argument, true: the call must end the process and not
// return. The exit(0) behind it is a tripwire, since reaching it gives code 0 where 3 is expected.
// Presenter and g_answer are changed in the child process only, so nothing has to be put back
// here.
TEST(DisplayPathsWithoutApplication, NoWithTerminateOnExitEndsTheProcessAsAFailure)
{
    EXPECT_EXIT(
        {
            Win32Ui::SetMessageBoxPresenter(Answer);
            g_answer = IDNO;
            std::shared_future<MinidumpActions> future;
            ErrorDialog::ShowUiThreadError(Waited(Failure("x"), future), "bad", true);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "Terminating Lumivo.");
}

// ---- with a Qt application (offscreen) -------------------------------------------------------

class DisplayPathsWithApplication : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv, so they must live as long as it does,
        // hence the statics. The name turns up again in the title that the startup error test
        // expects.
        static int argc = 1;
        static char name[] = "Common_Crash_tests";
        static char* argv[] = {name, nullptr};
        // A process can have only one application object. If there is one already it is used,
        // s_app stays null and the delete in TearDownTestSuite does nothing.
        if (!QCoreApplication::instance())
            s_app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete s_app;
        s_app = nullptr;
    }

    // Runs the event loop until done() or the time is up.
    static bool Spin(const std::function<bool()>& done, int milliseconds = 5000)
    {
        // Events must run on this thread, because the dialogs requested by workers open here; a
        // blocking wait on the future would keep them from appearing. Returns false on timeout, so
        // the callers assert on it.
        return QTest::qWaitFor(done, milliseconds);
    }

    // Looks at top-level widgets only and compares names with case: "ErrorDialog" is the dialog,
    // "errorDialog" the warning box. The visibility check skips a closed window that is still in
    // the list. Returns null if there is no match.
    static QWidget* Find(const char* objectName)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == objectName && w->isVisible())
                return w;
        }
        return nullptr;
    }

    // Calls act with the widget once it is shown (polled from the running event loop).
    static void WhenShown(const char* objectName, std::function<void(QWidget*)> act)
    {
        auto* timer = new QTimer;
        // act is copied because WhenShown returns before the timer fires. What act captures by
        // reference must live until then, so the tests keep an event loop running until it has
        // been called.
        QObject::connect(timer, &QTimer::timeout, [timer, objectName, act] {
            if (QWidget* w = Find(objectName)) {
                // The stop has to come before act: act may run the event loop itself, as the qWait
                // in the second-error test does, and a timer still ticking every 10 ms would find
                // the same dialog and call act again.
                timer->stop();
                // The timer is inside its own signal here, so its deletion is left to the event
                // loop.
                timer->deleteLater();
                act(w);
            }
        });
        // Nothing fires before an event loop runs. A test can therefore arm this first and then
        // make a call that blocks in a modal loop, which drives the timer.
        timer->start(10);
    }

    static QApplication* s_app;
};

QApplication* DisplayPathsWithApplication::s_app = nullptr;

TEST_F(DisplayPathsWithApplication, WorkerErrorOpensTheDialogOffTheCompanyNetworkAndGenerateAnswers)
{
    std::shared_future<MinidumpActions> future;
    auto notification = Waited(Failure("x"), future);
    std::thread worker([n = notification] { ErrorDialog::ShowNonUiThreadError(n, "the whole diagnostic text", false); });
    worker.join();   // the worker does not wait for the dialog
    // With the test's reference gone, a notification that the display side lets go unanswered
    // turns into generate = false. The true expected at the end must therefore come from the
    // button.
    notification.reset();

    bool inspected = false;
    WhenShown("ErrorDialog", [&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Lumivo");
        EXPECT_TRUE(dialog->findChild<QLabel*>("errorMessage")->text().startsWith(
            "Lumivo has experienced a serious problem and must close immediately.\r\nA bug report can be generated and will be written in: \n"));
        // isHidden() tells whether the widget itself was hidden; isVisible() would also depend on
        // its parents.
        EXPECT_TRUE(dialog->findChild<QGroupBox*>("minidumpGenerationgroupBox")->isHidden());
        auto* row = dialog->findChild<QHBoxLayout*>("horizontalLayout");
        // A failed ASSERT leaves only this lambda. `inspected` then stays false, and the assert on
        // Spin fails the test.
        ASSERT_EQ(row->count(), 4);
        EXPECT_EQ(row->itemAt(0)->widget()->objectName(), "pushButtonOpenDumpsDir");
        EXPECT_EQ(row->itemAt(1)->widget()->objectName(), "pushButtonCreateMiniDump");
        EXPECT_EQ(row->itemAt(2)->widget()->objectName(), "details");
        EXPECT_EQ(row->itemAt(3)->widget()->objectName(), "exitLumivo");
        EXPECT_FALSE(dialog->findChild<QPushButton*>("pushButtonOpenDumpsDir")->isEnabled());

        auto* details = dialog->findChild<QPushButton*>("details");
        auto* text = dialog->findChild<QTextEdit*>("detailedText");
        EXPECT_EQ(text->toPlainText(), "the whole diagnostic text");
        EXPECT_TRUE(text->isHidden());
        details->click();
        EXPECT_FALSE(text->isHidden());
        details->click();
        EXPECT_TRUE(text->isHidden());

        auto* label = dialog->findChild<QLabel*>("labelFullDumpsWarning");
        dialog->findChild<QRadioButton*>("radioButtonAllLevels")->setChecked(true);
        EXPECT_FALSE(label->isHidden());
        // Goes back to the default verbosity, which also is why allLevels is expected to be false
        // at the end.
        dialog->findChild<QRadioButton*>("radioButtonDefaultVerbosity")->setChecked(true);
        EXPECT_TRUE(label->isHidden());

        // Sets a default that differs from the expected one, so that the last check of the test
        // proves that the standard type was put back.
        MiniDumpGenerator::SetDetailedMinidumpAsDefault();
        dialog->findChild<QPushButton*>("pushButtonCreateMiniDump")->click();
        EXPECT_FALSE(dialog->findChild<QPushButton*>("exitLumivo")->isEnabled());
        EXPECT_FALSE(dialog->findChild<QLabel*>("notifyMinidump")->isHidden());
        inspected = true;
        dialog->close();
    });
    // Waits for the global to be cleared as well, so that this dialog is finished before the next
    // test sends a worker error, which would have to wait for it.
    ASSERT_TRUE(Spin([&] { return inspected && !ErrorDialog::g_errorDialogOnNonUiThread; }));
    ASSERT_TRUE(Ready(future));
    EXPECT_TRUE(future.get().generate);
    EXPECT_FALSE(future.get().allLevels);
    EXPECT_TRUE(future.get().onMinidumpCreated);
    EXPECT_EQ(MiniDumpGenerator::GetDefaultMinidumpType(), MiniDumpGenerator::GetStandardMinidumpType());
}

TEST_F(DisplayPathsWithApplication, ClosingTheDialogWithoutGeneratingWritesNothing)
{
    std::shared_future<MinidumpActions> future;
    // The capture is evaluated on this thread, so `future` is set before the worker starts. The
    // closure holds the test's only reference; closing the dialog unanswered drops the
    // notification, and that gives the "no".
    std::thread worker([n = Waited(Failure("x"), future)] { ErrorDialog::ShowNonUiThreadError(n, "", false); });
    worker.join();
    bool closed = false;
    WhenShown("ErrorDialog", [&](QWidget* dialog) {
        EXPECT_TRUE(dialog->findChild<QPushButton*>("details")->isHidden()) << "no details, no button";
        dialog->close();
        closed = true;
    });
    ASSERT_TRUE(Spin([&] { return closed && Ready(future); }));
    EXPECT_FALSE(future.get().generate);
}

TEST_F(DisplayPathsWithApplication, SecondWorkerErrorWaitsUntilTheFirstDialogCloses)
{
    std::shared_future<MinidumpActions> first, second;
    std::atomic<bool> secondPosted{false};
    std::thread a([n = Waited(Failure("a"), first)] { ErrorDialog::ShowNonUiThreadError(n, "first", false); });
    a.join();
    // This thread must not be joined yet: it blocks until the first dialog closes, and that takes
    // the event loop of the thread running the test. A join here would deadlock.
    std::thread b([&, n = Waited(Failure("b"), second)] {
        ErrorDialog::ShowNonUiThreadError(n, "second", false);
        secondPosted = true;
    });
    int shown = 0;
    // A named std::function, because it arms itself again for the second dialog. `shown` tells the
    // two apart and so also checks their order.
    std::function<void(QWidget*)> close = [&](QWidget* dialog) {
        ++shown;
        const QString text = dialog->findChild<QTextEdit*>("detailedText")->toPlainText();
        EXPECT_EQ(text, shown == 1 ? "first" : "second");
        if (shown == 1) {
            // Leaves the second worker 100 ms to get past the open dialog, while events go on
            // running.
            QTest::qWait(100);
            EXPECT_FALSE(secondPosted) << "the second error must wait for the first dialog";
            dialog->close();
            // Armed after close(), when the first dialog is no longer visible and Find cannot
            // return it again.
            WhenShown("ErrorDialog", close);
        } else {
            dialog->close();
        }
    };
    WhenShown("ErrorDialog", close);
    ASSERT_TRUE(Spin([&] { return shown == 2 && Ready(second); }));
    // The second worker is released by now. Joining it first makes the read of secondPosted
    // certain to see its store.
    b.join();
    EXPECT_TRUE(secondPosted);
}

TEST_F(DisplayPathsWithApplication, WarningFromAWorkerOpensABoxWithoutWaitingForIt)
{
    std::thread worker([] { ErrorDialog::ShowWarningDialog(Warning("filter wheel slipped")); });
    worker.join();
    QWidget* box = nullptr;
    // The box is examined after Spin has returned, so it must not run a modal loop: that would
    // hold Spin until somebody closes the box.
    ASSERT_TRUE(Spin([&] { return (box = Find("errorDialog")) != nullptr; }));
    auto* message = qobject_cast<QMessageBox*>(box);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->windowTitle(), "Error");
    EXPECT_EQ(message->text(), "The following error occurred:\nfilter wheel slipped");
    message->close();
}

TEST_F(DisplayPathsWithApplication, UiThreadErrorAsksWithTheNativeBox)
{
    std::shared_future<MinidumpActions> future;
    QString text;
    WhenShown("nativeMessageBox", [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // Copied out, because the checks run after the box has been answered and the call has
        // returned.
        text = box->text();
        EXPECT_EQ(box->windowTitle(), "Lumivo");
        box->button(QMessageBox::Yes)->click();
    });
    // Blocks in the modal loop of the box until the timer armed above clicks Yes.
    ErrorDialog::ShowUiThreadError(Waited(Failure("x"), future), "focus lost", false);
    // Start and end are checked separately; the place named between them is left open.
    EXPECT_TRUE(text.startsWith("Lumivo encountered a fatal error.\r\nfocus lost\nYou may choose to generate a minidump report at \n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(".\nDo you want to generate the bug reports? \r\n"));
    ASSERT_TRUE(Ready(future));
    EXPECT_TRUE(future.get().generate);
}

TEST_F(DisplayPathsWithApplication, StartupErrorShowsTheCriticalBox)
{
    QString title;
    WhenShown("startupErrorDialog", [&](QWidget* w) {
        title = w->windowTitle();
        w->close();
    });
    ErrorDialog::ShowStartupError("configuration missing");
    EXPECT_EQ(title, "Common_Crash_tests critical error");
}

} // namespace

} // namespace ErrorDialogTests
