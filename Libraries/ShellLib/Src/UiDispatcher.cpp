/*
 * Carries jobs from whichever thread posts them to the application's thread, by a queued call by
 * name to a slot of a worker object living there. The dispatcher owns the worker and sends a copy
 * of its exception handler with each job. Teardown depends on the thread: on the UI thread the
 * worker is deleted at once along with its pending calls, elsewhere it is retired and left to the
 * event loop.
 */
#include "UiDispatcher.h"

#include "ShellLoggers.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>

#include <boost/log/sources/record_ostream.hpp>

namespace Qyr::Oskel::Utils {

namespace UiDispatcherDetail {

const char* const NotOnUiThread =
    "A QUiWorker object was not destroyed on the UI thread, this means a callback might still be executing while "
    "the QUiWorker object executing it is destroyed.";

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace UiDispatcherDetail

QUiWorker::QUiWorker()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    // A queued call copies its arguments through their registered type name. Q_ARG(VoidCallback,
    // job) passes the name as written, so the bare names are needed beside the qualified ones.
    qRegisterMetaType<VoidCallback>("Qyr::Oskel::Utils::VoidCallback");
    qRegisterMetaType<ExceptionHandler>("Qyr::Oskel::Utils::ExceptionHandler");
    qRegisterMetaType<VoidCallback>("VoidCallback");
    qRegisterMetaType<ExceptionHandler>("ExceptionHandler");
}

QUiWorker::~QUiWorker()
{
    if (!UiDispatcherDetail::OnUiThread())
        BOOST_LOG_SEV(ShellLib::UtilsLogger(), Logger::error) << UiDispatcherDetail::NotOnUiThread;
}

void QUiWorker::ExecuteOnUiThread(VoidCallback uiThreadJob, ExceptionHandler exceptionHandler)
{
    if (m_retired)
        return;
    // An exception must not leave a slot and unwind through Qt's event loop.
    try {
        uiThreadJob();
    } catch (...) {
        exceptionHandler(std::current_exception());
    }
}

UiDispatcher::UiDispatcher(ExceptionHandler handler)
    : m_worker(std::make_unique<QUiWorker>()), m_exceptionHandler(std::move(handler))
{
}

UiDispatcher::~UiDispatcher()
{
    m_exceptionHandler = nullptr;
    if (UiDispatcherDetail::OnUiThread()) {
        m_worker.reset();
        return;
    }
    // Off the UI thread a job may be running on the worker right now: report it, drop what is
    // still queued and let the UI thread delete the worker after its current job.
    BOOST_LOG_SEV(ShellLib::UtilsLogger(), Logger::error) << UiDispatcherDetail::NotOnUiThread;
    QUiWorker* worker = m_worker.release();
    // Set before deleteLater, so that jobs queued ahead of the deletion return without running.
    worker->m_retired = true;
    worker->deleteLater();
}

void UiDispatcher::ExecuteOnUiThread(VoidCallback job)
{
    QMetaObject::invokeMethod(m_worker.get(), "ExecuteOnUiThread", Qt::QueuedConnection, Q_ARG(VoidCallback, job),
                              Q_ARG(ExceptionHandler, m_exceptionHandler));
}

} // namespace Qyr::Oskel::Utils
