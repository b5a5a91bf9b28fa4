#pragma once
// The interface the tuning host drives every task through, and the subscription handle.

#include "Qyr/Prismo/Tasks/TaskState.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::signals2 {
class connection;
}

namespace Qyr::Prismo::Tasks::Unmanaged {

// Holds one connection of a task's signal. Destroying it disconnects the callback, so nothing
// calls into a subscriber that is gone; a moved-from subscription disconnects nothing, and one
// that outlives its task is harmless to destroy.
class Subscription {
public:
    explicit Subscription(boost::signals2::connection connection);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    virtual ~Subscription();

private:
    void Disconnect() noexcept;
    std::unique_ptr<boost::signals2::connection> m_connection;
};

// What GetItems hands out (nothing fills it yet).
using TaskItem = std::wstring;

class ITask {
public:
    virtual ~ITask() = default;
    virtual std::wstring GetName() = 0;
    // Runs the task on the calling thread; see TaskCore::Execute for the outcomes.
    virtual void Execute() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Abort() = 0;
    virtual TaskState WaitUntilFinished() = 0;
    virtual void WaitUntilStarted() = 0;
    virtual bool IsPausable() = 0;
    virtual bool IsAbortable() = 0;
    virtual TaskState GetState() = 0;
    virtual Subscription SubscribeProgress(std::function<void(double)> callback) = 0;
    virtual Subscription SubscribeMessage(std::function<void(std::wstring)> callback) = 0;
    virtual Subscription SubscribeStateChanged(std::function<void(TaskState)> callback) = 0;
    virtual std::vector<TaskItem> GetItems() = 0;
    // The same list under the name the energy-filter tasks use.
    std::vector<TaskItem> GetList() { return GetItems(); }
};

} // namespace Qyr::Prismo::Tasks::Unmanaged
