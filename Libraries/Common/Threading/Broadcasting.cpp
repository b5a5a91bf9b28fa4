#include "Threading/Broadcasting.h"

#include <QMetaMethod>

#include <utility>

namespace Qyr::Oskel::Broadcasting {

namespace {
const char* const kBroadcastSignal = "2broadcast(const void*)";
}

QBaseTransmitter::QBaseTransmitter()
    : QObject(nullptr)
{
}

QBaseTransmitter::~QBaseTransmitter() = default;

int QBaseTransmitter::ConnectedReceivers() const
{
    return receivers(kBroadcastSignal);
}

QBaseTransmitter* QBaseTransmitter::Find(const QString& name)
{
    QObject* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    return app->findChild<QBaseTransmitter*>(name, Qt::FindDirectChildrenOnly);
}

void QBaseTransmitter::connectNotify(const QMetaMethod& signal)
{
    QObject::connectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&QBaseTransmitter::broadcast))
        ++m_receivers;
}

void QBaseTransmitter::disconnectNotify(const QMetaMethod& signal)
{
    QObject::disconnectNotify(signal);
    if (signal == QMetaMethod::fromSignal(&QBaseTransmitter::broadcast) && --m_receivers <= 0)
    {
        deleteLater();
        setParent(nullptr);
    }
}

Connection::Connection() = default;

Connection::Connection(QMetaObject::Connection connection)
    : m_connection(std::move(connection))
{
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::move(other.m_connection))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other)
        std::swap(m_connection, other.m_connection);
    return *this;
}

Connection::~Connection()
{
    QObject::disconnect(m_connection);
}

Connection::operator bool() const
{
    return static_cast<bool>(m_connection);
}

namespace Internal {

bool OnApplicationThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunOnApplicationThread(std::function<void()> fn, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

} // namespace Internal

} // namespace Qyr::Oskel::Broadcasting
