#pragma once
// Broadcasting: the application-wide publish-and-subscribe channel. Each message type has one
// transmitter, a child of the application object named after the type, whose `broadcast` signal
// carries the message's address. Receivers listen on the GUI thread; a transmitter deletes itself
// when its last receiver goes.

#include "CommonExport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

namespace Qyr::Oskel::Broadcasting {

class COMMON_EXPORT QBaseTransmitter : public QObject
{
    Q_OBJECT

public:
    int ConnectedReceivers() const;

    // The transmitter for the given name among the application's direct children, or null.
    // GUI thread only.
    static QBaseTransmitter* Find(const QString& name);

signals:
    void broadcast(const void* message);

protected:
    QBaseTransmitter();
    ~QBaseTransmitter() override;
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    // Receivers of `broadcast`, counted here: Qt calls disconnectNotify with its connection lock
    // held, so asking Qt for the count from there would deadlock. Atomic: a Connection may end on
    // any thread. The transmitter is retired on the GUI thread only, after checking the count
    // there again, so a receiver connected meanwhile keeps it.
    std::atomic<int> m_receivers{0};

    void RetireIfUnused();
};

// Owns one listener's Qt connection and ends it when destroyed.
class COMMON_EXPORT Connection
{
public:
    Connection();
    Connection(QMetaObject::Connection connection);   // NOLINT: converting on purpose
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    explicit operator bool() const;

private:
    QMetaObject::Connection m_connection;
};

namespace Internal {
// Runs fn on the application object's thread: queued when `wait` is false, else waiting for it.
// A waiting caller gives up (fn is then never run; the result is false) when the application is
// shutting down or its thread is itself waiting for the caller's thread (joining the caller's
// worker or inside a Call on it): neither could move otherwise.
COMMON_EXPORT bool RunOnApplicationThread(std::function<void()> fn, bool wait);
COMMON_EXPORT bool OnApplicationThread();
} // namespace Internal

template <class Message>
class Transmitter : public QBaseTransmitter
{
public:
    // Connects the receiver; off the GUI thread nothing is connected (empty connection).
    static QMetaObject::Connection Listen(std::function<void(const Message&)> receiver)
    {
        if (!Internal::OnApplicationThread())
            return {};
        QBaseTransmitter* transmitter = FindOrCreate();
        return QObject::connect(
            transmitter, &QBaseTransmitter::broadcast, transmitter,
            [receiver = std::move(receiver)](const void* message) { receiver(*static_cast<const Message*>(message)); },
            Qt::DirectConnection);
    }

    // Connects the handler with the receiver as context: it runs on the receiver's thread, and
    // the subscription ends when the receiver is destroyed. Off the GUI thread, or without a
    // receiver, nothing is connected (empty connection). Destroying the returned connection does
    // not disconnect.
    static QMetaObject::Connection Listen(QObject* receiver, std::function<void(const Message&)> handler)
    {
        if (!receiver || !Internal::OnApplicationThread())
            return {};
        QBaseTransmitter* transmitter = FindOrCreate();
        QMetaObject::Connection connection = QObject::connect(
            transmitter, &QBaseTransmitter::broadcast, receiver,
            [handler = std::move(handler)](const void* message) { handler(*static_cast<const Message*>(message)); },
            Qt::AutoConnection);
        // Ended explicitly while the receiver is being destroyed, so that the transmitter counts
        // the receiver out (and retires when it was the last one).
        QObject::connect(
            receiver, &QObject::destroyed, transmitter, [connection] { QObject::disconnect(connection); },
            Qt::DirectConnection);
        return connection;
    }

    // Calls every receiver of the type with the message; nothing when there is none. From another
    // thread than the GUI thread the broadcast is carried to the GUI thread, because transmitters
    // are found, created and deleted there: a copy of the message is posted (the call returns at
    // once), or, for a type that cannot be copied, the caller waits until the receivers have run.
    // That wait gives up, and the message is not delivered, when the application is shutting down
    // or the GUI thread is waiting for the broadcasting thread (see RunOnApplicationThread).
    static void Broadcast(const Message& message)
    {
        if (Internal::OnApplicationThread())
        {
            if (QBaseTransmitter* transmitter = Find(Name()))
                emit transmitter->broadcast(&message);
            return;
        }
        if (!QCoreApplication::instance())
            return;   // no application object: no transmitter can exist
        if constexpr (std::is_copy_constructible_v<Message>)
        {
            auto copy = std::make_shared<Message>(message);
            Internal::RunOnApplicationThread([copy] { Broadcast(*copy); }, false);
        }
        else
        {
            Internal::RunOnApplicationThread([&message] { Broadcast(message); }, true);
        }
    }

private:
    static QString Name() { return QString::fromLatin1(typeid(Message).name()); }

    // GUI thread only.
    static QBaseTransmitter* FindOrCreate()
    {
        const QString name = Name();
        QBaseTransmitter* transmitter = Find(name);
        if (!transmitter)
        {
            transmitter = new Transmitter<Message>();
            transmitter->setObjectName(name);
            transmitter->setParent(QCoreApplication::instance());
        }
        return transmitter;
    }
};

} // namespace Qyr::Oskel::Broadcasting
