/*
 * Host calls and the task body meet in one TaskCore: the public overrides forward control, state
 * and subscriptions to it, and the protected members let the body report and pass check points
 * through the same object. A pause or abort request therefore takes effect only when the body
 * reaches CheckPoint or InterruptableDelay.
 */
#pragma once
// Task<I>: implements ITask once for a task interface I on a TaskCore; the concrete task adds its
// interface's own operations and its body, OnExecute.

#include "Qyr/Prismo/Tasks/ITask.h"
#include "Qyr/Prismo/Tasks/TaskCore.h"

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Qyr::Prismo::Tasks::Unmanaged {

template <class I>
class Task : public I {
    static_assert(std::is_base_of_v<ITask, I>, "a task interface derives from ITask");

public:
    explicit Task(const std::wstring& name) : m_core(TaskCore::Create(name)) {}

    std::wstring GetName() override { return m_core->GetName(); }
    // The lambda holds a bare this, so the task must outlive the call. The core sees an exception
    // from OnExecute first and sets the end state: std::runtime_error("x") ends Failed and leaves
    // here as TaskFailedException "x".
    void Execute() override { m_core->Execute([this] { OnExecute(); }); }
    // IsPausable is virtual and asked on each call, so an override may change its answer during a
    // run.
    void Pause() override { m_core->Pause(this->IsPausable()); }
    void Resume() override { m_core->Resume(); }
    void Abort() override { m_core->Abort(this->IsAbortable()); }
    TaskState WaitUntilFinished() override { return m_core->WaitUntilFinished(); }
    void WaitUntilStarted() override { m_core->WaitUntilStarted(); }
    bool IsPausable() override { return true; }
    bool IsAbortable() override { return true; }
    TaskState GetState() override { return m_core->GetState(); }
    Subscription SubscribeProgress(std::function<void(double)> callback) override
    {
        return m_core->SubscribeProgress(std::move(callback));
    }
    Subscription SubscribeMessage(std::function<void(std::wstring)> callback) override
    {
        return m_core->SubscribeMessage(std::move(callback));
    }
    Subscription SubscribeStateChanged(std::function<void(TaskState)> callback) override
    {
        return m_core->SubscribeStateChanged(std::move(callback));
    }
    std::vector<TaskItem> GetItems() override { return {}; }

protected:
    // The task body, run on the thread that calls Execute.
    virtual void OnExecute() = 0;

    void ReportMessage(const std::wstring& message) { m_core->ReportMessage(message); }
    void SetProgress(double value) { m_core->SetProgress(value); }
    double GetProgress() const { return m_core->GetProgress(); }
    // The body must let the TaskAbortedException out, since the core ends Aborted on it.
    void CheckPoint() { m_core->CheckPoint(); }
    void InterruptableDelay(const std::chrono::milliseconds& delay) { m_core->InterruptableDelay(delay); }

private:
    std::unique_ptr<TaskCore> m_core;
};

} // namespace Qyr::Prismo::Tasks::Unmanaged
