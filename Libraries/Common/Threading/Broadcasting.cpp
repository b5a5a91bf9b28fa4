/*
 * Retires a transmitter once its last listener has gone, and carries functions to the GUI thread.
 * connectNotify and disconnectNotify keep an atomic count; when it falls to zero, the transmitter
 * is detached from the application and deleted there. RunOnApplicationThread either queues a
 * function or blocks on a shared phase record, which caller and GUI thread both change under its
 * mutex.
 */
#include "Threading/Broadcasting.h"

#include "Threading/ThreadWaits.h"

#include <QMetaMethod>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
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
    // The order of the tests matters: another signal returns before the count is touched.
    // fetch_sub yields the old value, so going from 2 to 1 returns here and going from 1 to 0
    // continues.
    if (signal != QMetaMethod::fromSignal(&QBaseTransmitter::broadcast) || m_receivers.fetch_sub(1) > 1)
        return;
    if (Internal::OnApplicationThread())
        RetireIfUnused();
    else
        // Carried to the GUI thread, where transmitters are found and deleted; dropped by Qt if
        // the transmitter is gone before.
        QMetaObject::invokeMethod(this, [this] { RetireIfUnused(); }, Qt::QueuedConnection);
}

void QBaseTransmitter::RetireIfUnused()
{
    if (m_receivers.load() > 0 || !parent())
        return;
    // Without a parent, Find no longer sees the transmitter, so the next listener gets a new one
    // and a second queued call stops at the parent test. Deletion is deferred because this can run
    // inside the object's own disconnectNotify.
    setParent(nullptr);
    deleteLater();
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

namespace {

// A blocking run handed to the GUI thread. Whoever moves it out of Queued first decides: the GUI
// thread runs it (Running, then Done), or the waiting caller gives up (Abandoned) and the GUI
// thread later finds nothing to do, never touching the caller's stack.
struct ApplicationRun
{
    enum Phase { Queued, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Queued;
    std::function<void()> fn;
};

} // namespace

bool RunOnApplicationThread(std::function<void()> fn, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (!wait)
        return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
    // Queuing and then waiting on this thread would block the very loop that has to run fn.
    if (OnApplicationThread())
    {
        fn();
        return true;
    }

    // Shared, because a caller that gives up returns while the queued lambda still holds the
    // record.
    auto run = std::make_shared<ApplicationRun>();
    run->fn = std::move(fn);
    QMetaObject::invokeMethod(app, [run] {
        {
            std::lock_guard lock(run->mutex);
            if (run->phase != ApplicationRun::Queued)
                return;
            run->phase = ApplicationRun::Running;
        }
        // The destructor runs on a throw as well, so the caller is released either way. Clearing
        // fn before notifying drops its captures while the caller's stack, which they may refer
        // to, still exists.
        struct Finish
        {
            ApplicationRun& r;
            ~Finish()
            {
                {
                    std::lock_guard lock(r.mutex);
                    r.phase = ApplicationRun::Done;
                    r.fn = nullptr;
                }
                r.changed.notify_all();
            }
        } finish{*run};
        run->fn();
    }, Qt::QueuedConnection);

    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(run->mutex);
    while (run->phase != ApplicationRun::Done)
    {
        // The wait has a timeout because `changed` is not notified when the application shuts down
        // or starts waiting for this thread; both have to be polled.
        if (run->changed.wait_for(lock, std::chrono::milliseconds(1)) != std::cv_status::timeout)
            continue;
        if (run->phase != ApplicationRun::Queued)
            continue;   // running on the GUI thread: it completes
        if (QCoreApplication::closingDown() || !QCoreApplication::instance()
            || Threading::Internal::ApplicationThreadWaitsOn(self))
        {
            // Set under the mutex held since the phase was read as Queued, so the GUI thread
            // cannot start fn in between.
            run->phase = ApplicationRun::Abandoned;
            run->fn = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace Internal

} // namespace Qyr::Oskel::Broadcasting
