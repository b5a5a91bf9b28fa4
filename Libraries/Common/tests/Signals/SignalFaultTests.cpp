// Faults where the GUI thread and a worker meet: a view delivery that waits for the worker that
// retires its source, a blocking broadcast from a worker the GUI thread joins, and broadcast
// connections ended on other threads. Deadlocks end the executable through a watchdog instead of
// hanging until ctest's timeout.

#include "Threading/BackgroundWorker.h"
#include "Threading/Broadcasting.h"
#include "Threading/ViewSignal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace SignalFaultTests {

using namespace Qyr::Oskel;
using namespace std::chrono_literals;

namespace {

// Ends the executable with a failure when the GUI thread has not called Done within the limit.
class GuiWatchdog
{
public:
    explicit GuiWatchdog(const char* what, std::chrono::seconds limit = 10s)
        : m_thread([this, what, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_cv.wait_for(lock, limit, [this] { return m_done; }))
            {
                std::fprintf(stderr, "deadlock: %s\n", what);
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        })
    {
    }
    ~GuiWatchdog() { Done(); }
    void Done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

class RetiringSignal : public Threading::ViewSignal
{
public:
    RetiringSignal()
        : ViewSignal(false)
    {
        qRegisterMetaType<std::function<void(QObject&)>>("std::function<void(QObject&)>");
    }
    ~RetiringSignal() override { Retire(); }
    using ViewSignal::Retire;

protected:
    void ApplyTrait(QObject&, const Traits::id&, const std::any&) override {}
};

struct MoveOnlyNote
{
    std::unique_ptr<int> value;
};

struct SharedNote
{
    int value = 0;
};

} // namespace

// The view's code, run by a delivery, calls into the model's worker while that worker retires the
// source. The delivery used to hold the liveness lock, so both blocked for good.
TEST(SignalFaults, DeliveryCallingTheWorkerThatRetiresTheSourceFinishes)
{
    GuiWatchdog watchdog("delivery waiting for the worker that retires its source");
    RetiringSignal source;
    QObject view;
    source.Connect(view);
    Threading::BackgroundWorker worker("Retirer");
    std::atomic<bool> delivering{false};
    std::atomic<bool> retired{false};
    bool calledBack = false;

    worker.Post([&] {
        while (!delivering.load())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);   // the delivery is inside its Call by now
        source.Retire();
        retired = true;
    });
    emit source.Call([&](QObject&) {
        delivering = true;
        worker.Call([&] { calledBack = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return retired.load(); }, 8000));
    EXPECT_TRUE(calledBack);

    // Retired: a later emission reaches nothing.
    int late = 0;
    emit source.Call([&](QObject&) { ++late; });
    QCoreApplication::processEvents();
    EXPECT_EQ(late, 0);
}

// A worker broadcasting a move-only message waits for the GUI thread; when the GUI thread waits
// for that worker instead (joining it, or inside a Call on it), the broadcast gives up (the
// message is not delivered) and both go on.
TEST(SignalFaults, BlockingBroadcastGivesUpWhenTheGuiThreadWaitsForTheSender)
{
    GuiWatchdog watchdog("blocking broadcast from a worker the GUI thread waits for");
    int received = 0;
    Broadcasting::Connection c(Broadcasting::Transmitter<MoveOnlyNote>::Listen([&](const MoveOnlyNote&) { ++received; }));
    const struct
    {
        const char* name;
        void (*wait)(std::unique_ptr<Threading::BackgroundWorker>& worker);
    } ways[] = {
        {"joining the worker", [](std::unique_ptr<Threading::BackgroundWorker>& worker) { worker.reset(); }},
        {"inside a Call on the worker",
         [](std::unique_ptr<Threading::BackgroundWorker>& worker) { worker->Call([] {}); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.name);
        auto worker = std::make_unique<Threading::BackgroundWorker>("Broadcaster");
        std::atomic<bool> broadcasting{false};
        std::atomic<bool> returned{false};
        worker->Post([&] {
            broadcasting = true;
            MoveOnlyNote note{std::make_unique<int>(7)};
            Broadcasting::Transmitter<MoveOnlyNote>::Broadcast(note);
            returned = true;
        });
        while (!broadcasting.load())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        way.wait(worker);
        EXPECT_TRUE(returned.load());
        worker.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(received, 0) << "the abandoned broadcast must not run later with a dangling message";
    }

    // With the GUI thread free, the same broadcast waits for its receivers and is delivered.
    std::atomic<bool> done{false};
    std::thread sender([&] {
        MoveOnlyNote note{std::make_unique<int>(8)};
        Broadcasting::Transmitter<MoveOnlyNote>::Broadcast(note);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    sender.join();
    EXPECT_EQ(received, 1);
}

// Connections ended on several threads at once: the receiver count stays right, the transmitter
// stays while one receiver is left and goes, on the GUI thread, with the last one.
TEST(SignalFaults, ConnectionsEndedOnOtherThreadsKeepTheCountRight)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    int kept = 0;
    Broadcasting::Connection last(Broadcasting::Transmitter<SharedNote>::Listen([&](const SharedNote&) { ++kept; }));
    std::vector<std::vector<Broadcasting::Connection>> batches(kThreads);
    for (auto& batch : batches)
        for (int i = 0; i < kPerThread; ++i)
            batch.emplace_back(Broadcasting::Transmitter<SharedNote>::Listen([](const SharedNote&) {}));
    QPointer<Broadcasting::QBaseTransmitter> transmitter = Broadcasting::QBaseTransmitter::Find(
        QString::fromLatin1(typeid(SharedNote).name()));
    ASSERT_FALSE(transmitter.isNull());
    EXPECT_EQ(transmitter->ConnectedReceivers(), 1 + kThreads * kPerThread);

    std::vector<std::thread> enders;
    for (auto& batch : batches)
        enders.emplace_back([&batch] { batch.clear(); });
    for (auto& t : enders)
        t.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_FALSE(transmitter.isNull()) << "a transmitter with a receiver left must stay";
    EXPECT_EQ(transmitter->parent(), QCoreApplication::instance());
    EXPECT_EQ(transmitter->ConnectedReceivers(), 1);
    Broadcasting::Transmitter<SharedNote>::Broadcast(SharedNote{1});
    EXPECT_EQ(kept, 1);

    std::thread([&] { Broadcasting::Connection gone(std::move(last)); }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return transmitter.isNull(); }, 5000));
}

} // namespace SignalFaultTests
