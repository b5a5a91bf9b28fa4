// Message posters on Qt event loops, and the power broadcasts of the login manager.
//
// When the library loads it gives the stand-in a poster factory: the first window a thread owns
// makes a small context object on that thread, and messages from other threads reach the window
// as queued calls on it. On the application's thread the factory also starts watching the login
// manager's PrepareForSleep signal on the system bus, holding a delay inhibitor so that the
// suspend waits until every window has answered PBT_APMSUSPEND.

#include "win32qt.h"

#include <winuser.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QThread>

#include <memory>
#include <mutex>

namespace Win32QtDetail {

// Lives on its thread; `alive` tells posters from other threads whether it still takes calls.
struct PosterContext {
    QObject* object = nullptr;
    std::mutex mutex;
    bool alive = true;
};

class SleepWatcher : public QObject {
    Q_OBJECT

public:
    SleepWatcher() : m_bus(QDBusConnection::systemBus())
    {
        if (!m_bus.isConnected())
            return;
        m_watching = m_bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                   QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
        if (m_watching)
            TakeInhibitor();
    }

    bool IsWatching() const { return m_watching; }

public slots:
    void PrepareForSleep(bool starting)
    {
        if (starting) {
            Win32Windows::BroadcastPowerEvent(PBT_APMSUSPEND);
            m_inhibitor = QDBusUnixFileDescriptor();   // the windows have answered: let it sleep
        } else {
            Win32Windows::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
            TakeInhibitor();
        }
    }

private:
    void TakeInhibitor()
    {
        QDBusInterface manager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("org.freedesktop.login1.Manager"), m_bus);
        QDBusReply<QDBusUnixFileDescriptor> reply =
            manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QCoreApplication::applicationName(),
                         QStringLiteral("Pending work finishes before the computer suspends"), QStringLiteral("delay"));
        if (reply.isValid())
            m_inhibitor = reply.value();
    }

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_watching = false;
};

std::mutex g_sleepWatcherMutex;
SleepWatcher* g_sleepWatcher = nullptr;

void StartSleepWatcher()
{
    std::lock_guard lock(g_sleepWatcherMutex);
    if (g_sleepWatcher)
        return;
    g_sleepWatcher = new SleepWatcher();
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
        std::lock_guard inner(g_sleepWatcherMutex);
        delete g_sleepWatcher;
        g_sleepWatcher = nullptr;
    });
}

Win32Windows::MessagePoster MakePoster()
{
    QThread* thread = QThread::currentThread();
    if (!thread)
        return {};
    auto context = std::make_shared<PosterContext>();
    context->object = new QObject();
    QObject::connect(context->object, &QObject::destroyed, [context] {
        std::lock_guard lock(context->mutex);
        context->alive = false;
    });
    // The context goes with its thread (or the application, for the application's thread).
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == thread) {
        QObject::connect(app, &QObject::destroyed, context->object, &QObject::deleteLater);
        context->object->setParent(nullptr);
        QObject::connect(app, &QObject::destroyed, [context] {
            std::lock_guard lock(context->mutex);
            context->alive = false;
        });
        StartSleepWatcher();
    } else {
        QObject::connect(thread, &QThread::finished, context->object, &QObject::deleteLater);
    }
    return [context](std::function<void()> job) {
        std::lock_guard lock(context->mutex);
        if (!context->alive)
            return false;
        return QMetaObject::invokeMethod(context->object, std::move(job), Qt::QueuedConnection);
    };
}

struct InstallPosterFactory {
    InstallPosterFactory() { Win32Windows::SetPosterFactory(&MakePoster); }
    ~InstallPosterFactory() { Win32Windows::SetPosterFactory({}); }
} g_installPosterFactory;

} // namespace Win32QtDetail

namespace Win32Qt {

bool IsWatchingSleep()
{
    std::lock_guard lock(Win32QtDetail::g_sleepWatcherMutex);
    return Win32QtDetail::g_sleepWatcher && Win32QtDetail::g_sleepWatcher->IsWatching();
}

} // namespace Win32Qt

#include "thread_posting.moc"
