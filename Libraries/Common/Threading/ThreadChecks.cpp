/*
 * Compares the calling thread with an expected one, given as a worker, a thread id or the Qt
 * application's thread. A mismatch goes through Warn to one shared logger, and the bool checks
 * also return the result, so execution continues either way.
 */
#include "Threading/ThreadChecks.h"

#include "Diagnostics/Logger.h"
#include "Threading/BackgroundWorker.h"

#include <QCoreApplication>
#include <QThread>

#include <boost/format.hpp>
#include <boost/log/sources/record_ostream.hpp>

#include <functional>

namespace Qyr::Oskel::Threading {

namespace {

Logger::LoggerType& CommonLogger()
{
    // Created on first use; initialisation of a function-local static is thread-safe, so the first
    // warnings may come from several threads at once.
    static Logger::LoggerType logger = Logger::CreateLogger("Common");
    return logger;
}

// A thread id "printed as an unsigned integer": the id's hash, which libstdc++ makes the
// pthread_t value.
std::uint64_t IdNumber(std::thread::id id)
{
    return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(id));
}

void Warn(const std::string& text)
{
    BOOST_LOG_SEV(CommonLogger(), Logger::warning) << text;
}

} // namespace

void AssertMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    QThread* current = QThread::currentThread();
    // Without an application object there is no main thread to compare with, so that case warns
    // too; testing app first also keeps app->thread() from being reached with null.
    if (!app || current != app->thread())
        Warn((boost::format("Expected main thread, got thread %d instead") % static_cast<const void*>(current)).str());
}

bool IsOnThread(const BackgroundWorker& worker)
{
    const bool on = worker.IsOnBackgroundThread();
    if (!on)
        Warn("Not called from expected thread");
    return on;
}

bool IsOnThread(std::thread::id id)
{
    const std::thread::id actual = std::this_thread::get_id();
    if (actual == id)
        return true;
    Warn((boost::format("Called from wrong thread: expected: %d - actual: %d") % IdNumber(id) % IdNumber(actual)).str());
    return false;
}

bool IsNotOnThread(const BackgroundWorker& worker)
{
    const bool notOn = !worker.IsOnBackgroundThread();
    if (!notOn)
        Warn("Unexpectedly called from background thread");
    return notOn;
}

bool IsNotOnThread(std::thread::id id)
{
    if (std::this_thread::get_id() != id)
        return true;
    // One id is enough here: the warning is reached only when the calling thread's id equals the
    // given one.
    Warn((boost::format("Called from thread %d - expected another thread") % IdNumber(id)).str());
    return false;
}

} // namespace Qyr::Oskel::Threading
