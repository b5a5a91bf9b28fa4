#include "Threading/Broadcasting.h"

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace BroadcastingTests {

using namespace Qyr::Oskel::Broadcasting;

namespace Alpha {
struct Status
{
    std::string text;
};
} // namespace Alpha
namespace Beta {
struct Status
{
    std::string text;
};
} // namespace Beta

namespace {

struct Progress
{
    int percent = 0;
};

template <class Message>
QBaseTransmitter* TransmitterOf()
{
    return QBaseTransmitter::Find(QString::fromLatin1(typeid(Message).name()));
}

void ProcessDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

TEST(Broadcasting, ListenersShareOneTransmitterThatGoesWithTheLastOne)
{
    std::vector<int> received;
    auto first = std::make_unique<Connection>(Transmitter<Progress>::Listen([&](const Progress& p) { received.push_back(p.percent); }));
    auto second = std::make_unique<Connection>(Transmitter<Progress>::Listen([&](const Progress& p) { received.push_back(-p.percent); }));
    QPointer<QBaseTransmitter> transmitter = TransmitterOf<Progress>();
    ASSERT_NE(transmitter, nullptr);
    EXPECT_EQ(transmitter->ConnectedReceivers(), 2);
    EXPECT_TRUE(*first);

    Transmitter<Progress>::Broadcast(Progress{40});
    EXPECT_EQ(received, (std::vector<int>{40, -40}));

    first.reset();
    EXPECT_EQ(transmitter->ConnectedReceivers(), 1);
    EXPECT_EQ(transmitter->parent(), QCoreApplication::instance());

    second.reset();
    ASSERT_FALSE(transmitter.isNull());
    EXPECT_EQ(transmitter->parent(), nullptr);           // detached at once
    EXPECT_EQ(TransmitterOf<Progress>(), nullptr);
    Transmitter<Progress>::Broadcast(Progress{50});      // finds no transmitter
    EXPECT_EQ(received.size(), 2u);
    ProcessDeferredDeletes();
    EXPECT_TRUE(transmitter.isNull());                   // deleted when events ran
}

TEST(Broadcasting, ListenOffTheGuiThreadConnectsNothing)
{
    QMetaObject::Connection raw;
    std::thread([&] { raw = Transmitter<Progress>::Listen([](const Progress&) {}); }).join();
    Connection handle(raw);
    EXPECT_FALSE(handle);
    EXPECT_EQ(TransmitterOf<Progress>(), nullptr);
}

TEST(Broadcasting, MoveAssignmentKeepsTheOldConnectionUntilTheMovedFromHandleGoes)
{
    int a = 0, b = 0;
    Connection target(Transmitter<Progress>::Listen([&](const Progress&) { ++a; }));
    {
        Connection source(Transmitter<Progress>::Listen([&](const Progress&) { ++b; }));
        target = std::move(source);
        Transmitter<Progress>::Broadcast(Progress{});
        EXPECT_EQ(a, 1);   // still connected, now held by `source`
    }
    Transmitter<Progress>::Broadcast(Progress{});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(target);
}

TEST(Broadcasting, SameNameInDifferentNamespacesHasDifferentTransmitters)
{
    std::string alpha, beta;
    Connection ca(Transmitter<Alpha::Status>::Listen([&](const Alpha::Status& s) { alpha = s.text; }));
    Connection cb(Transmitter<Beta::Status>::Listen([&](const Beta::Status& s) { beta = s.text; }));
    EXPECT_NE(TransmitterOf<Alpha::Status>(), TransmitterOf<Beta::Status>());
    Transmitter<Alpha::Status>::Broadcast(Alpha::Status{"a"});
    EXPECT_EQ(alpha, "a");
    EXPECT_EQ(beta, "");
}

// A broadcast from a worker thread is carried to the GUI thread (the object tree is only
// touched there), and its receivers run there with their own copy of the message.
TEST(Broadcasting, BroadcastFromAWorkerThreadReachesReceiversOnTheGuiThread)
{
    std::vector<std::pair<int, bool>> received;
    Connection c(Transmitter<Progress>::Listen([&](const Progress& p) {
        received.emplace_back(p.percent, QThread::currentThread() == qApp->thread());
    }));
    std::thread([] {
        for (int i = 0; i < 50; ++i)
            Transmitter<Progress>::Broadcast(Progress{i});
    }).join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 50; }, 5000));
    ASSERT_EQ(received.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(received[i], std::make_pair(i, true));
}

} // namespace BroadcastingTests

namespace BroadcastingReceiverTests {

using namespace Qyr::Oskel::Broadcasting;

struct Reading
{
    int value = 0;
};

QBaseTransmitter* ReadingTransmitter()
{
    return QBaseTransmitter::Find(QString::fromLatin1(typeid(Reading).name()));
}

// A subscription with a receiver lasts as long as the receiver (its returned connection does not
// end it), runs on the receiver's thread, and the transmitter counts the receiver out when it goes.
TEST(Broadcasting, ASubscriptionWithAReceiverEndsWithTheReceiver)
{
    std::vector<int> received;
    auto receiver = std::make_unique<QObject>();
    QObject other;
    {
        Connection dropped(Transmitter<Reading>::Listen(receiver.get(), [&](const Reading& r) { received.push_back(r.value); }));
        // The move-only handle disconnects; the plain connection does not.
    }
    QMetaObject::Connection kept =
        Transmitter<Reading>::Listen(receiver.get(), [&](const Reading& r) { received.push_back(10 * r.value); });
    Transmitter<Reading>::Listen(&other, [&](const Reading& r) { received.push_back(-r.value); });
    EXPECT_TRUE(kept);
    QPointer<QBaseTransmitter> transmitter = ReadingTransmitter();
    ASSERT_NE(transmitter, nullptr);
    EXPECT_EQ(transmitter->ConnectedReceivers(), 2);

    Transmitter<Reading>::Broadcast(Reading{2});
    EXPECT_EQ(received, (std::vector<int>{20, -2}));

    receiver.reset();
    EXPECT_EQ(transmitter->ConnectedReceivers(), 1);
    Transmitter<Reading>::Broadcast(Reading{3});
    EXPECT_EQ(received, (std::vector<int>{20, -2, -3}));

    // A null receiver or another thread subscribes nothing.
    EXPECT_FALSE(Transmitter<Reading>::Listen(nullptr, [](const Reading&) {}));
    QMetaObject::Connection raw;
    std::thread([&] { raw = Transmitter<Reading>::Listen(&other, [](const Reading&) {}); }).join();
    EXPECT_FALSE(raw);
    EXPECT_EQ(transmitter->ConnectedReceivers(), 1);
}

// From a worker thread the handler still runs on the receiver's (the GUI) thread.
TEST(Broadcasting, AReceiverGetsWorkerBroadcastsOnItsThread)
{
    QObject receiver;
    std::vector<bool> onGui;
    Transmitter<Reading>::Listen(&receiver, [&](const Reading&) {
        onGui.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    std::thread([] { Transmitter<Reading>::Broadcast(Reading{1}); }).join();
    EXPECT_TRUE(onGui.empty());
    QTest::qWait(20);
    QCoreApplication::processEvents();
    EXPECT_EQ(onGui, (std::vector<bool>{true}));
}

} // namespace BroadcastingReceiverTests
