// The task core and the subscription handle.
#include "Qyr/Prismo/Tasks/TaskCore.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Unmanaged {

// Runs a task body under a state machine and tells subscribers about progress, messages and state
// changes. Execute drives the whole run, while the pause, resume, abort and wait calls pass to the
// same state machine. Each subscribe call returns a Subscription that owns its connection: the
// caller must keep it, as destroying it ends the callbacks.
Subscription::Subscription(boost::signals2::connection connection)
    : m_connection(std::make_unique<boost::signals2::connection>(std::move(connection)))
{
}

// The moved-from handle is left with a null pointer, so its destructor disconnects nothing.
Subscription::Subscription(Subscription&& other) noexcept = default;

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    if (this != &other) {
        // Destroying a boost connection object does not disconnect it, so the old callback would
        // stay attached without this call.
        Disconnect();
        m_connection = std::move(other.m_connection);
    }
    return *this;
}

Subscription::~Subscription()
{
    Disconnect();
}

void Subscription::Disconnect() noexcept
{
    // A connection whose signal is gone disconnects nothing.
    if (m_connection)
        m_connection->disconnect();
}

std::unique_ptr<TaskCore> TaskCore::Create(const std::wstring& name)
{
    return std::unique_ptr<TaskCore>(new TaskCore(name));
}

TaskCore::TaskCore(const std::wstring& name) : m_name(name) {}

std::wstring TaskCore::GetName() const
{
    return m_name;
}

void TaskCore::Execute(const std::function<void()>& body)
{
    m_stateMachine.Start();   // an active task refuses here, before anything else happens
    // Start stays outside this block: its refusal must not reach the handlers below, which would
    // call Fail on the run already active.
    try {
        // After a completed run this takes progress from 100 back to 0 and notifies; on a first
        // run at 0 nothing is sent.
        SetProgress(0);
        body();
        SetProgress(100);
        m_stateMachine.Complete();
    } catch (const TaskAbortedException&) {
        m_stateMachine.MarkAborted();
        throw;
    } catch (const TaskFailedException&) {
        // Caught ahead of std::exception so that the original object travels on unchanged.
        m_stateMachine.Fail();
        throw;
    } catch (const std::exception& error) {
        m_stateMachine.Fail();
        // Only the text survives here; the original exception type is lost to the caller.
        throw TaskFailedException(error.what());
    } catch (...) {
        m_stateMachine.Fail();
        throw;
    }
}

void TaskCore::Pause(bool pausable)
{
    // A request to a task that is not pausable is dropped silently, without an exception.
    if (pausable)
        m_stateMachine.RequestPause();
}

void TaskCore::Resume()
{
    m_stateMachine.Resume();
}

void TaskCore::Abort(bool abortable)
{
    if (abortable)
        m_stateMachine.RequestAbort();
}

TaskState TaskCore::WaitUntilFinished()
{
    return m_stateMachine.WaitUntilFinished();
}

void TaskCore::WaitUntilStarted()
{
    m_stateMachine.WaitUntilStarted();
}

TaskState TaskCore::GetState() const
{
    return m_stateMachine.GetState();
}

Subscription TaskCore::SubscribeProgress(std::function<void(double)> callback)
{
    return Subscription(m_progressChanged.connect(std::move(callback)));
}

Subscription TaskCore::SubscribeMessage(std::function<void(std::wstring)> callback)
{
    return Subscription(m_messageReported.connect(std::move(callback)));
}

Subscription TaskCore::SubscribeStateChanged(std::function<void(TaskState)> callback)
{
    return Subscription(m_stateMachine.ConnectStateChanged(std::move(callback)));
}

void TaskCore::ReportMessage(const std::wstring& message)
{
    m_messageReported(message);
}

void TaskCore::SetProgress(double value)
{
    // NaN compares unequal even to itself, so once stored it would defeat the test for repeated
    // values.
    if (std::isnan(value) || value == m_progress)
        return;
    // Stored before the signal fires, so a callback that calls GetProgress reads the new value.
    m_progress = value;
    m_progressChanged(value);
}

double TaskCore::GetProgress() const
{
    return m_progress;
}

void TaskCore::CheckPoint()
{
    m_stateMachine.CheckPoint();
}

void TaskCore::InterruptableDelay(const std::chrono::milliseconds& delay)
{
    m_stateMachine.InterruptableDelay(delay);
}

} // namespace Qyr::Prismo::Tasks::Unmanaged
