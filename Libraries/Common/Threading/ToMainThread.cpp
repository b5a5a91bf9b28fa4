/*
 * Carries jobs from the posting thread to the thread the dispatcher lives on. The initialization
 * object installs the dispatcher in a static pointer and must exist before anything is posted;
 * posting queues a call to the dispatcher's slot, which runs the job from that thread's event loop
 * if the context is still there.
 */
#include "Threading/ToMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <stdexcept>

namespace Qyr::Oskel::Threading {

namespace Private {

MainThreadDispatcher::MainThreadDispatcher() = default;
MainThreadDispatcher::~MainThreadDispatcher() = default;

void MainThreadDispatcher::ExecuteOnMainThread(QPointer<QObject> context, VoidJob job)
{
    // Checked when the job runs, not when it is posted, since the context may be destroyed in
    // between. A null context therefore means the job is silently skipped, as is an empty job.
    if (!context.isNull() && job)
        job();
}

} // namespace Private

std::unique_ptr<Private::MainThreadDispatcher> ToMainThreadInitialization::s_pDispatcher;

ToMainThreadInitialization::ToMainThreadInitialization()
{
    if (!QCoreApplication::instance())
        qFatal("Ensure the QApplication instance is created before initializing ToMainThread functionality");
    auto dispatcher = std::make_unique<Private::MainThreadDispatcher>();
    dispatcher->setObjectName("MainThreadDispatcher");
    // A queued invocation copies its arguments and finds their types by name. Q_ARG passes the
    // type as spelled at the call, so the short name is registered beside the qualified one.
    qRegisterMetaType<VoidJob>("Qyr::Oskel::Threading::VoidJob");
    qRegisterMetaType<VoidJob>("VoidJob");
    qRegisterMetaType<QPointer<QObject>>("QPointer<QObject>");
    qRegisterMetaType<QPointer<QObject>>("GuardedQObjectPointer");
    if (!QMetaType::hasRegisteredConverterFunction<QPointer<QObject>, QObject*>())
        QMetaType::registerConverter<QPointer<QObject>, QObject*>(
            [](const QPointer<QObject>& p) -> QObject* { return p.data(); });
    s_pDispatcher = std::move(dispatcher);   // deletes a dispatcher installed earlier
}

ToMainThreadInitialization::~ToMainThreadInitialization()
{
    // Moving the pointer out first leaves s_pDispatcher null before the dispatcher is deleted, so
    // code run by its destruction finds none instead of one half destroyed.
    std::unique_ptr<Private::MainThreadDispatcher> dispatcher = std::move(s_pDispatcher);
}

Private::MainThreadDispatcher* ToMainThreadInitialization::GetDispatcher()
{
    if (!s_pDispatcher)
        throw std::runtime_error("ToMainThread functionality not initialized. Please create an instance of "
                                 "ToMainThreadInitialization.");
    return s_pDispatcher.get();
}

Private::MainThreadDispatcher* ToMainThreadInitialization::GetDispatcherOrNull()
{
    return s_pDispatcher.get();
}

void PostToMainThread(QObject* context, VoidJob job)
{
    Private::MainThreadDispatcher* dispatcher = ToMainThreadInitialization::GetDispatcher();
    // Qt::QueuedConnection defers the job even when the caller is already on the dispatcher's
    // thread, so it never runs inside this call.
    QMetaObject::invokeMethod(dispatcher, "ExecuteOnMainThread", Qt::QueuedConnection,
                              Q_ARG(QPointer<QObject>, QPointer<QObject>(context)), Q_ARG(VoidJob, std::move(job)));
}

} // namespace Qyr::Oskel::Threading
