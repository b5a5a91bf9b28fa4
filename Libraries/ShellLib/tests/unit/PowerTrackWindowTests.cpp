#include "ShellTestSupport.h"

#include <PowerTrackWindow.h>

#include <winuser.h>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Qyr::Oskel::ShellLib::CreatePowerTrackWindow;
using Qyr::Oskel::ShellLib::DestroyPowerTrackWindow;

namespace {

class PowerTrackWindowTest : public ::testing::Test {
protected:
    HullmodTest::ScopedCoreApplication core;
};

} // namespace

TEST_F(PowerTrackWindowTest, SuspendProcessesPendingEventsOtherBroadcastsDoNot)
{
    HWND window = nullptr;
    CreatePowerTrackWindow(window);
    ASSERT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
    HWND second = nullptr;
    CreatePowerTrackWindow(second);   // the class exists already: harmless
    EXPECT_TRUE(IsWindow(second));
    EXPECT_TRUE(DestroyPowerTrackWindow(second));

    struct Row {
        WPARAM event;
        bool processesPending;
    };
    for (const Row row : {Row{PBT_APMRESUMESUSPEND, false}, Row{PBT_APMRESUMEAUTOMATIC, false}, Row{10, false},
                          Row{PBT_APMSUSPEND, true}}) {
        SCOPED_TRACE(row.event);
        bool pendingRan = false;
        QTimer::singleShot(0, &core.app, [&] { pendingRan = true; });
        EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, row.event, 0), TRUE);   // the default answer
        EXPECT_EQ(pendingRan, row.processesPending);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(DestroyPowerTrackWindow(window));
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(PowerTrackWindowTest, BroadcastsFromAnotherThreadAreHandledOnTheWindowsThread)
{
    HWND window = nullptr;
    CreatePowerTrackWindow(window);
    bool pendingRan = false;
    QTimer::singleShot(0, &core.app, [&] { pendingRan = true; });
    // The test control of the stand-in: a suspend broadcast, sent from a thread of its own; the
    // window's thread answers it from its event loop.
    std::atomic<bool> answered{false};
    std::thread broadcaster([&] {
        Win32Windows::BroadcastPowerEvent(PBT_APMSUSPEND);
        answered = true;
    });
    while (!answered)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    broadcaster.join();
    // The event posted before runs in the same loop; which of the two comes first is not promised.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pendingRan && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(pendingRan);
    DestroyPowerTrackWindow(window);
}
