#include "Threading/ViewSignal.h"

#include <debugapi.h>

#include <mutex>
#include <string>

namespace Qyr::Oskel::Threading {

namespace Internal {

// Shared between the view signal and every delivery it connected. A delivery holds the lock
// while it runs, so the owner cannot be destroyed under it; after Retire deliveries do nothing.
struct ViewSignalLiveness
{
    std::recursive_mutex mutex;
    bool alive = true;
};

} // namespace Internal

namespace {

std::mutex g_errorHandlerMutex;
ViewSignal::ErrorHandler g_errorHandler;

void DefaultReport(const std::exception_ptr& failure)
{
    std::string text = "ViewSignal: exception in a view delivery: ";
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const std::exception& e)
    {
        text += e.what();
    }
    catch (...)
    {
        text += "unknown exception";
    }
    text += "\n";
    OutputDebugStringA(text.c_str());
}

// Runs one delivery while the owner is alive, keeping every exception away from Qt.
template <class F>
void Deliver(const std::shared_ptr<Internal::ViewSignalLiveness>& liveness, F&& work)
{
    std::unique_lock lock(liveness->mutex);
    if (!liveness->alive)
        return;
    try
    {
        work();
    }
    catch (...)
    {
        lock.unlock();
        ViewSignal::ReportFailure(std::current_exception());
    }
}

} // namespace

ViewSignal::ViewSignal(bool blocking)
    : QObject(nullptr)
    , m_blocking(blocking)
    , m_liveness(std::make_shared<Internal::ViewSignalLiveness>())
{
}

ViewSignal::~ViewSignal()
{
    Retire();
}

void ViewSignal::Retire() noexcept
{
    std::lock_guard lock(m_liveness->mutex);
    m_liveness->alive = false;
}

Qt::ConnectionType ViewSignal::ConnectionType() const
{
    return m_blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection;
}

void ViewSignal::Connect(QObject& view)
{
    QObject* target = &view;
    auto liveness = m_liveness;
    connect(
        this, &ViewSignal::Call, target,
        [liveness, target](const std::function<void(QObject&)>& fn) {
            Deliver(liveness, [&] {
                if (!fn)
                    throw std::bad_function_call();
                fn(*target);
            });
        },
        ConnectionType());
    connect(
        this, &ViewSignal::Trait, target,
        [this, liveness, target](const Traits::id& trait, const std::any& value) {
            Deliver(liveness, [&] { ApplyTrait(*target, trait, value); });
        },
        ConnectionType());
}

void ViewSignal::Disconnect(QObject& view)
{
    QObject::disconnect(this, nullptr, &view, nullptr);
}

void ViewSignal::SetErrorHandler(ErrorHandler handler)
{
    std::lock_guard lock(g_errorHandlerMutex);
    g_errorHandler = std::move(handler);
}

void ViewSignal::ReportFailure(std::exception_ptr failure) noexcept
{
    ErrorHandler handler;
    {
        std::lock_guard lock(g_errorHandlerMutex);
        handler = g_errorHandler;
    }
    try
    {
        if (handler)
            handler(failure);
        else
            DefaultReport(failure);
    }
    catch (...)
    {
        // A failing error handler has nowhere left to report to.
    }
}

} // namespace Qyr::Oskel::Threading
