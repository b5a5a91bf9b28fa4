// Power broadcasts from the login manager: a private bus with a stand-in login manager
// (hullmod_fake_logind) takes the place of the system bus.

#include "ShellTestSupport.h"

#include <PowerTrackWindow.h>

#include <win32qt.h>
#include <winuser.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

QString ReadLineServingEvents(QProcess& process, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForReadyRead(10);
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

std::vector<std::string> g_order;

} // namespace

TEST(LoginManagerSleep, SuspendWaitsForTheWindowsAndResumeInhibitsAgain)
{
    const QString daemonProgram = QStandardPaths::findExecutable("dbus-daemon");
    if (daemonProgram.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    HullmodTest::ScopedCoreApplication core;
    QProcess daemon;
    daemon.start(daemonProgram, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

    QProcess logind;
    logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logind.start(HullmodTest::ExecutableFolder() + "/hullmod_fake_logind", {QString::fromUtf8(address)});
    ASSERT_EQ(ReadLineServingEvents(logind), "ready");

    // Windows in creation order: one before the power window, the power window, one after it.
    const HWND before = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5eed0001));
    const HWND after = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5eed0002));
    Win32Windows::RegisterForeignWindow(before, [&](HWND, UINT message, WPARAM w, LPARAM) -> LRESULT {
        if (message == WM_POWERBROADCAST) {
            g_order.push_back("before " + std::to_string(w));
            QTimer::singleShot(0, &core.app, [] { g_order.push_back("pending ran"); });
        }
        return TRUE;
    });
    EXPECT_TRUE(Win32Qt::IsWatchingSleep());
    EXPECT_EQ(ReadLineServingEvents(logind), "inhibited");   // a delay inhibitor is held
    HWND power = nullptr;
    Qyr::Oskel::ShellLib::CreatePowerTrackWindow(power);
    Win32Windows::RegisterForeignWindow(after, [&](HWND, UINT message, WPARAM w, LPARAM) -> LRESULT {
        if (message == WM_POWERBROADCAST)
            g_order.push_back("after " + std::to_string(w));
        return TRUE;
    });

    logind.write("sleep\n");
    EXPECT_EQ(ReadLineServingEvents(logind), "released");   // once every window has answered
    EXPECT_EQ(g_order, (std::vector<std::string>{"before 4", "pending ran", "after 4"}));

    g_order.clear();
    logind.write("wake\n");
    EXPECT_EQ(ReadLineServingEvents(logind), "inhibited");   // held again for the next suspend
    ASSERT_GE(g_order.size(), 2u);   // a resume does not process pending events: they run later
    EXPECT_EQ(g_order[0], "before 7");
    EXPECT_EQ(g_order[1], "after 7");

    Qyr::Oskel::ShellLib::DestroyPowerTrackWindow(power);
    Win32Windows::UnregisterForeignWindow(before);
    Win32Windows::UnregisterForeignWindow(after);
    logind.closeWriteChannel();
    logind.waitForFinished(5000);
    daemon.kill();
    daemon.waitForFinished();
}
