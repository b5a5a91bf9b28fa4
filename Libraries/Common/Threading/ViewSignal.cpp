#include "Threading/ViewSignal.h"

#include "Threading/ThreadWaits.h"

#include <debugapi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Qyr::Oskel::Threading {

namespace Internal {

// Shared between the view signal and every delivery it connected. The lock guards only this
// state: a delivery checks liveness and registers itself under it, then runs the view's code
// without it, so the view's code may wait for the thread that retires the source.
struct ViewSignalLiveness
{
    std::mutex mutex;
    std::condition_variable finished;
    bool alive = true;
    std::vector<std::thread::id> running;   // one entry per delivery in progress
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
    const std::thread::id self = std::this_thread::get_id();
    {
        std::lock_guard lock(liveness->mutex);
        if (!liveness->alive)
            return;
        liveness->running.push_back(self);
    }
    struct Leave
    {
        Internal::ViewSignalLiveness& state;
        std::thread::id self;
        ~Leave()
        {
            {
                std::lock_guard lock(state.mutex);
                state.running.erase(std::find(state.running.begin(), state.running.end(), self));
            }
            state.finished.notify_all();
        }
    } leave{*liveness, self};
    try
    {
        work();
    }
    catch (...)
    {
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
    Internal::ViewSignalLiveness& state = *m_liveness;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(state.mutex);
    state.alive = false;
    // Wait for deliveries running on other threads, except one that waits for this very thread
    // (its view code is in a Call on the worker retiring the source): waiting for it would
    // never end. Such a delivery finishes on its own; its owner keeps what it touches alive.
    const auto mustWait = [&] {
        return std::any_of(state.running.begin(), state.running.end(), [&](std::thread::id t) {
            return t != self && !Threading::Internal::IsWaitingOn(t, self);
        });
    };
    while (mustWait())
        state.finished.wait_for(lock, std::chrono::milliseconds(1));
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
