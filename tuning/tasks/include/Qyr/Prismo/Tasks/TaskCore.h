#pragma once
// The shared part of every task: name, progress and message signals, the state machine and the
// last progress. Task<I> forwards all of ITask to it.

#include "Qyr/Prismo/Tasks/ITask.h"
#include "Qyr/Prismo/Tasks/TaskStateMachine.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Qyr::Prismo::Tasks::Unmanaged {

class TaskCore {
public:
    static std::unique_ptr<TaskCore> Create(const std::wstring& name);
    TaskCore(const TaskCore&) = delete;
    TaskCore& operator=(const TaskCore&) = delete;

    std::wstring GetName() const;
    // Start (an active task refuses with TaskInvalidStateException, nothing else happens);
    // progress 0; the body; progress 100; Completed. A TaskAbortedException ends Aborted, a
    // TaskFailedException Failed, both thrown on; another std::exception ends Failed and leaves
    // as a TaskFailedException with its text; anything else ends Failed and is thrown on.
    void Execute(const std::function<void()>& body);
    void Pause(bool pausable);
    void Resume();
    void Abort(bool abortable);
    TaskState WaitUntilFinished();
    void WaitUntilStarted();
    TaskState GetState() const;
    Subscription SubscribeProgress(std::function<void(double)> callback);
    Subscription SubscribeMessage(std::function<void(std::wstring)> callback);
    Subscription SubscribeStateChanged(std::function<void(TaskState)> callback);

    void ReportMessage(const std::wstring& message);
    // Emits only a value that differs from the last one; NaN does nothing.
    void SetProgress(double value);
    double GetProgress() const;
    void CheckPoint();
    void InterruptableDelay(const std::chrono::milliseconds& delay);

private:
    explicit TaskCore(const std::wstring& name);

    std::wstring m_name;
    boost::signals2::signal<void(double)> m_progressChanged;
    boost::signals2::signal<void(std::wstring)> m_messageReported;
    TaskStateMachine m_stateMachine;
    double m_progress = -1.0;
};

} // namespace Qyr::Prismo::Tasks::Unmanaged
