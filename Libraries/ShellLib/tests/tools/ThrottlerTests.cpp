#include "ToolsTestApp.h"

#include "QyrClock/Clock.h"
#include "Widgets/Throttler.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace ThrottlerTests {

using namespace std::chrono_literals;
using Qyr::Oskel::Widgets::UpdateSignalThrottler;
using Qyr::Oskel::Widgets::VariantSignalThrottler;

// Lets the throttle's real-time poll look at the (simulated) clock a few times.
void LetPoll()
{
    QTest::qWait(25);
}

// Waits until the spy has heard `count` signals (the throttle polls the clock on a real timer,
// which a busy machine may run late), at most 10 s.
bool WaitForCount(const QSignalSpy& spy, int count)
{
    for (int waited = 0; spy.count() < count && waited < 10000; waited += 5)
        QTest::qWait(5);
    return spy.count() >= count;
}

TEST(Throttler, PassesTheLatestValueAtMostOncePerInterval)
{
    ToolsTestApp::Instance();
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    VariantSignalThrottler throttle;
    throttle.SetMinTimeInterval(300);
    QSignalSpy out(&throttle, &VariantSignalThrottler::ValueChanged);

    throttle.SetValue(1);   // the first after a quiet interval passes at once
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out.at(0).at(0).toInt(), 1);

    throttle.SetValue(2);
    throttle.SetValue(3);
    LetPoll();
    EXPECT_EQ(out.count(), 1);
    Qyr::Clock::Advance(299ms);
    LetPoll();
    EXPECT_EQ(out.count(), 1);
    Qyr::Clock::Advance(1ms);
    WaitForCount(out, 2);
    ASSERT_EQ(out.count(), 2);
    EXPECT_EQ(out.at(1).at(0).toInt(), 3);   // the latest, once

    Qyr::Clock::Advance(1000ms);
    LetPoll();
    EXPECT_EQ(out.count(), 2);   // nothing pending, nothing repeated
    throttle.SetValue(4);
    EXPECT_EQ(out.count(), 3);
}

TEST(Throttler, DisconnectSignalsCutsTheKeptConnectionsAndThePendingValue)
{
    ToolsTestApp::Instance();
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    VariantSignalThrottler source;   // any object with a value signal feeds it
    VariantSignalThrottler throttle;
    throttle.SetMinTimeInterval(300);
    QSignalSpy out(&throttle, &VariantSignalThrottler::ValueChanged);
    throttle.AddConnection(QObject::connect(&source, &VariantSignalThrottler::ValueChanged, &throttle,
                                            &VariantSignalThrottler::SetValue));
    source.SetValue(7);
    ASSERT_EQ(out.count(), 1);
    source.SetValue(8);     // the source has no interval: 8 reaches the throttle and waits there
    throttle.SetValue(9);   // 9 replaces it, still pending
    throttle.DisconnectSignals();
    Qyr::Clock::Advance(400ms);
    LetPoll();
    EXPECT_EQ(out.count(), 1);   // neither the pending value nor the source's reached the output
}

TEST(Throttler, UpdatesAreRateLimited)
{
    ToolsTestApp::Instance();
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    UpdateSignalThrottler throttle;
    throttle.SetMinTimeInterval(100);
    QSignalSpy out(&throttle, &UpdateSignalThrottler::Updated);
    for (int i = 0; i < 10; ++i)
        throttle.Update();
    EXPECT_EQ(out.count(), 1);
    Qyr::Clock::Advance(100ms);
    WaitForCount(out, 2);
    EXPECT_EQ(out.count(), 2);
}

} // namespace ThrottlerTests
