#pragma once
// The state machine every tuning task runs under. The executing thread drives it forward
// (Start, check points, Complete, Fail, MarkAborted); host threads ask for a pause, a resume or
// an abort, read the state, wait and subscribe. One re-entrant state lock guards the state;
// state-changed subscribers run on the changing thread while it holds that lock, so a subscriber
// may call the machine again from its own thread but must not wait for another thread that needs
// it (nor call CheckPoint, InterruptableDelay or the waits).

#include "Qyr/Prismo/Tasks/TaskState.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Qyr::Prismo::Tasks {

class TaskStateMachine {
public:
    using TaskState = Unmanaged::TaskState;

    TaskStateMachine();
    TaskStateMachine(const TaskStateMachine&) = delete;
    TaskStateMachine& operator=(const TaskStateMachine&) = delete;

    // Transitions; each raises TaskInvalidStateException where the table refuses and does
    // nothing (no emission) where it keeps the state.
    void Start();
    void RequestPause();
    void Resume();
    void RequestAbort();
    void Complete();
    void Fail();
    void MarkAborted();
    void MarkPaused();

    TaskState GetState() const;
    // Blocks while Running, Pausing or Aborting; returns the state then found.
    TaskState WaitUntilFinished();
    // Blocks while Idle.
    void WaitUntilStarted();

    // For the task body: turns a pause request into Paused and holds there until resumed;
    // raises TaskAbortedException once an abort was requested.
    void CheckPoint();
    // For the task body: waits up to `delay` from the call (simulated time in tests, through the
    // injectable clock), passing check points whenever the state leaves Running.
    void InterruptableDelay(const std::chrono::milliseconds& delay);

    boost::signals2::connection ConnectStateChanged(std::function<void(TaskState)> callback);

private:
    enum class Operation { Start, RequestPause, Resume, RequestAbort, Complete, Fail, MarkAborted, MarkPaused };
    void Apply(Operation operation);
    void SetState(TaskState state);

    boost::signals2::signal<void(TaskState)> m_stateChanged;
    std::condition_variable_any m_condition;
    mutable std::recursive_mutex m_mutex;
    TaskState m_state = TaskState::Idle;
};

} // namespace Qyr::Prismo::Tasks
