/*
 * Checks how a ViewSignal carries calls and trait changes to its connected views on the GUI
 * thread, whichever thread emits them. The tests themselves occupy the GUI thread, so a queued
 * delivery waits until Drain or qWaitFor runs the event loop. RecordingSignal keeps the traits it
 * is asked to apply, and ErrorSink gathers exceptions thrown during a delivery. Both must undo
 * their registration when they go: the signal by retiring, the sink by clearing the handler.
 */
#include "Threading/ViewSignal.h"

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ViewSignalTests {

using namespace Qyr::Oskel;
using Threading::ViewSignal;

namespace {

// A view signal that records the trait deliveries it applies.
class RecordingSignal : public ViewSignal
{
public:
    struct Delivery
    {
        QObject* view;
        std::string trait;
        std::any value;
    };

    explicit RecordingSignal(bool blocking = false)
        : ViewSignal(blocking)
    {
        // Qt copies the arguments of a queued emission into an event and looks their types up by
        // name. An unregistered type would keep the delivery from being queued.
        qRegisterMetaType<std::function<void(QObject&)>>("std::function<void(QObject&)>");
        qRegisterMetaType<Traits::id>("Traits::id");
        qRegisterMetaType<std::any>("std::any");
    }
    // Retires while `deliveries` and this ApplyTrait override still exist. Both are gone by the
    // time the base destructor runs.
    ~RecordingSignal() override { Retire(); }

    using ViewSignal::ConnectionType;
    std::vector<Delivery> deliveries;

protected:
    void ApplyTrait(QObject& view, const Traits::id& trait, const std::any& value) override
    {
        deliveries.push_back({&view, std::string(trait), value});
    }
};

// Collects failures that escaped a delivery.
class ErrorSink
{
public:
    // The handler is set for the class, not for one signal, and captures this sink. The destructor
    // has to clear it, or a later failure would call into a destroyed object.
    ErrorSink()
    {
        ViewSignal::SetErrorHandler([this](std::exception_ptr e) {
            try
            {
                std::rethrow_exception(e);
            }
            catch (const std::exception& ex)
            {
                messages.push_back(ex.what());
            }
        });
    }
    ~ErrorSink() { ViewSignal::SetErrorHandler({}); }
    std::vector<std::string> messages;
};

// The second pass lets events run that were posted during the first.
void Drain()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(ViewSignal, ConnectionTypeFollowsTheBlockingFlag)
{
    EXPECT_EQ(RecordingSignal(true).ConnectionType(), Qt::BlockingQueuedConnection);
    EXPECT_EQ(RecordingSignal(false).ConnectionType(), Qt::QueuedConnection);
}

TEST(ViewSignal, CallRunsOnceWithEachViewOnTheGuiThread)
{
    RecordingSignal sig;
    QObject a, b;
    sig.Connect(a);
    sig.Connect(b);
    std::vector<std::pair<QObject*, bool>> runs;
    std::thread([&] {
        emit sig.Call([&](QObject& view) { runs.emplace_back(&view, QThread::currentThread() == qApp->thread()); });
    }).join();
    EXPECT_TRUE(runs.empty());   // queued, not run on the emitting thread
    Drain();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(&a, true));
    EXPECT_EQ(runs[1], std::make_pair(&b, true));
}

TEST(ViewSignal, TwiceConnectedViewReceivesTwiceAndNothingAfterDisconnect)
{
    RecordingSignal sig;
    QObject view;
    int calls = 0;
    emit sig.Call([&](QObject&) { ++calls; });   // before any Connect: lost
    Drain();
    EXPECT_EQ(calls, 0);

    sig.Connect(view);
    sig.Connect(view);
    emit sig.Call([&](QObject&) { ++calls; });
    emit sig.Trait("m_count", std::any(3));
    Drain();
    // One emission over two connections of the same view gives two runs, and the trait is likewise
    // applied twice.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sig.deliveries.size(), 2u);

    // A single Disconnect ends both connections, so the counts stay at 2.
    sig.Disconnect(view);
    emit sig.Call([&](QObject&) { ++calls; });
    emit sig.Trait("m_count", std::any(4));
    Drain();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sig.deliveries.size(), 2u);
}

TEST(ViewSignal, TraitReachesApplyTraitWithViewNameAndACopyOfTheValue)
{
    RecordingSignal sig;
    QObject view;
    sig.Connect(view);
    std::any value = std::string("text");
    emit sig.Trait("m_label", value);
    // Changed between emission and delivery: the view must still get "text", so the value has to
    // be copied when it is emitted.
    value = 5;
    Drain();
    ASSERT_EQ(sig.deliveries.size(), 1u);
    EXPECT_EQ(sig.deliveries[0].view, &view);
    EXPECT_EQ(sig.deliveries[0].trait, "m_label");
    EXPECT_EQ(std::any_cast<std::string>(sig.deliveries[0].value), "text");
}

// Entrance is a further base of the signal and may lie at another address within it. The cast by
// name must return the adjusted pointer, as static_cast does.
TEST(ViewSignal, MetacastGivesTheEntrancePart)
{
    RecordingSignal sig;
    void* entrance = sig.qt_metacast("Entrance");
    EXPECT_EQ(entrance, static_cast<Threading::Entrance*>(&sig));
    EXPECT_EQ(sig.qt_metacast("Qyr::Oskel::Threading::ViewSignal"), static_cast<void*>(&sig));
}

TEST(ViewSignal, BlockingEmissionWaitsUntilTheViewRanIt)
{
    RecordingSignal sig(true);
    QObject view;
    sig.Connect(view);
    std::atomic<bool> ran{false};
    std::atomic<bool> seenAfterEmit{false};
    // A blocking emission from the GUI thread would wait for itself, hence the second thread. The
    // GUI thread must keep running events until the emission returns; joining first would leave
    // each waiting for the other.
    std::thread emitter([&] {
        emit sig.Call([&](QObject&) { ran = true; });
        seenAfterEmit = ran.load();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return seenAfterEmit.load(); }, 5000));
    emitter.join();
}

// A queued delivery whose signal object is destroyed before the GUI thread takes it does nothing.
TEST(ViewSignalFaults, DeliveryAfterTheSignalIsDestroyedDoesNothing)
{
    QObject view;
    int calls = 0;
    {
        auto sig = std::make_unique<RecordingSignal>();
        sig->Connect(view);
        emit sig->Call([&](QObject&) { ++calls; });
        emit sig->Trait("m_count", std::any(1));
    }
    Drain();
    EXPECT_EQ(calls, 0);
}

// Exceptions on the view's thread are reported, never handed to Qt.
TEST(ViewSignalFaults, ExceptionInADeliveryIsReported)
{
    ErrorSink sink;
    RecordingSignal sig;
    QObject view;
    sig.Connect(view);
    emit sig.Call([](QObject&) { throw std::runtime_error("view failed"); });
    // Calling an empty std::function throws std::bad_function_call, which has to be reported like
    // an exception from the view's own code.
    emit sig.Call(std::function<void(QObject&)>{});
    int after = 0;
    emit sig.Call([&](QObject&) { ++after; });
    Drain();
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0], "view failed");
    EXPECT_EQ(sink.messages[1], std::bad_function_call().what());
    // The third call still ran, so a failing delivery does not stop those queued behind it.
    EXPECT_EQ(after, 1);
}

} // namespace ViewSignalTests
