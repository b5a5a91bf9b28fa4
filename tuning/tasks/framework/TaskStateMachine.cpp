// The task state machine: the transition table, waits, check points and the interruptible delay.
#include "Qyr/Prismo/Tasks/TaskStateMachine.h"

#include <QyrClock/Clock.h>

#include <stdexcept>

namespace Qyr::Prismo::Tasks {

namespace TaskStateTable {

using Unmanaged::TaskState;

// What an operation does in a state: a new state, no change, or an error.
struct Cell {
    enum Kind { Change, Keep, Error } kind;
    TaskState next;
};

constexpr Cell Go(TaskState s) { return {Cell::Change, s}; }
// The next field is a filler here and in Err, since Apply reads it only for a Change cell.
constexpr Cell Keep{Cell::Keep, TaskState::Idle};
constexpr Cell Err{Cell::Error, TaskState::Idle};

// Rows: the states 0-7; columns: Start, RequestPause, Resume, RequestAbort, Complete, Fail,
// MarkAborted, MarkPaused.
constexpr Cell Table[8][8] = {
    /* Idle      */ {Go(TaskState::Running), Err, Err, Err, Err, Err, Err, Err},
    /* Running   */ {Err, Go(TaskState::Pausing), Err, Go(TaskState::Aborting), Go(TaskState::Completed), Go(TaskState::Failed), Err, Err},
    /* Pausing   */ {Err, Keep, Go(TaskState::Running), Go(TaskState::Aborting), Go(TaskState::Completed), Go(TaskState::Failed), Err, Go(TaskState::Paused)},
    /* Aborting  */ {Err, Err, Err, Keep, Go(TaskState::Completed), Go(TaskState::Failed), Go(TaskState::Aborted), Err},
    /* Paused    */ {Err, Keep, Go(TaskState::Running), Go(TaskState::Aborting), Err, Err, Err, Err},
    /* Completed */ {Go(TaskState::Running), Keep, Keep, Keep, Err, Err, Err, Err},
    /* Failed    */ {Go(TaskState::Running), Keep, Keep, Keep, Err, Err, Err, Err},
    /* Aborted   */ {Go(TaskState::Running), Err, Err, Keep, Err, Err, Err, Err},
};

// The target an error names, per operation.
constexpr TaskState Target[8] = {TaskState::Running, TaskState::Pausing, TaskState::Running, TaskState::Aborting,
                                 TaskState::Completed, TaskState::Failed, TaskState::Aborted, TaskState::Paused};

// Active means the task's work may still be executing. Paused is not active, which decides both
// when WaitUntilFinished returns and when InterruptableDelay may be called.
bool IsActive(TaskState s)
{
    return s == TaskState::Running || s == TaskState::Pausing || s == TaskState::Aborting;
}

} // namespace TaskStateTable

TaskStateMachine::TaskStateMachine() = default;

// Looks up the cell for the present state and the operation. Complete in Paused, for example,
// reads row 4, column 4, an error, and throws with Paused and Target[4], Completed; the state
// stays as it was.
void TaskStateMachine::Apply(Operation operation)
{
    using namespace TaskStateTable;
    // Held from the lookup through SetState, so no other thread can change the state between the
    // check and the change. SetState locks again on the same thread, so the mutex must be
    // recursive.
    std::lock_guard lock(m_mutex);
    // The numeric values of Operation must follow the column order of Table and the order of
    // Target.
    const auto column = static_cast<int>(operation);
    const auto row = static_cast<std::int32_t>(m_state);
    if (row < 0 || row > 7)
        throw Unmanaged::TaskInvalidStateException(m_state, Target[column]);
    const Cell cell = Table[row][column];
    switch (cell.kind) {
    case Cell::Keep: return;
    case Cell::Error: throw Unmanaged::TaskInvalidStateException(m_state, Target[column]);
    case Cell::Change: SetState(cell.next); return;
    }
}

void TaskStateMachine::SetState(TaskState state)
{
    {
        std::lock_guard lock(m_mutex);
        if (state == m_state)
            return;
        m_state = state;
    }
    // The caller still holds the state lock: waiters re-read the state once it lets go, and the
    // subscribers run under it.
    m_condition.notify_all();
    // The new state is already stored and the waiters notified, so an exception from a subscriber
    // reaches the operation's caller without undoing the change.
    m_stateChanged(state);
}

void TaskStateMachine::Start() { Apply(Operation::Start); }
void TaskStateMachine::RequestPause() { Apply(Operation::RequestPause); }
void TaskStateMachine::Resume() { Apply(Operation::Resume); }
void TaskStateMachine::RequestAbort() { Apply(Operation::RequestAbort); }
void TaskStateMachine::Complete() { Apply(Operation::Complete); }
void TaskStateMachine::Fail() { Apply(Operation::Fail); }
void TaskStateMachine::MarkAborted() { Apply(Operation::MarkAborted); }
void TaskStateMachine::MarkPaused() { Apply(Operation::MarkPaused); }

TaskStateMachine::TaskState TaskStateMachine::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

TaskStateMachine::TaskState TaskStateMachine::WaitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    // Idle and Paused end this wait too, so callers must look at the returned state to tell a
    // finished task from a paused one.
    m_condition.wait(lock, [this] { return !TaskStateTable::IsActive(m_state); });
    return m_state;
}

void TaskStateMachine::WaitUntilStarted()
{
    std::unique_lock lock(m_mutex);
    // No table cell leads back to Idle, so a task that has already completed, failed or aborted
    // also passes at once.
    m_condition.wait(lock, [this] { return m_state != TaskState::Idle; });
}

// Called by the working thread to honour requests: a pending pause blocks it here until Resume or
// RequestAbort, and an abort leaves as TaskAbortedException with the state still Aborting, so
// MarkAborted remains to be called.
void TaskStateMachine::CheckPoint()
{
    std::unique_lock lock(m_mutex);
    if (m_state == TaskState::Pausing)
        MarkPaused();
    // The wait gives up one level of the lock, so the caller must not already hold it, as a state
    // subscriber does; otherwise no other thread could resume the task.
    m_condition.wait(lock, [this] { return m_state != TaskState::Paused; });
    if (m_state == TaskState::Aborting)
        throw Unmanaged::TaskAbortedException();
}

void TaskStateMachine::InterruptableDelay(const std::chrono::milliseconds& delay)
{
    if (!TaskStateTable::IsActive(GetState()))
        throw std::logic_error("Qyr::Prismo::Tasks::TaskStateMachine::InterruptableDelay: this function may only be "
                               "called while in the 'Running', 'Aborting' or 'Pausing' state.");
    if (delay <= std::chrono::milliseconds::zero())
        return;
    const Clock::SteadyTime now = Clock::SteadyNow();
    // A delay beyond what the clock can hold ends at the clock's last instant.
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::SteadyTime::max() - now);
    // Comparing with the remaining room first keeps now + delay from overflowing for very large
    // delays. The deadline is fixed, so time spent paused counts: a 500 ms delay paused after 200
    // ms for one second ends on resume.
    const Clock::SteadyTime deadline = delay >= room ? Clock::SteadyTime::max() : now + delay;
    while (Clock::SteadyNow() < deadline) {
        {
            std::unique_lock lock(m_mutex);
            // Sleeps only while Running; a pause or abort request wakes it early, and one already
            // pending goes straight to the check point.
            if (m_state == TaskState::Running)
                Clock::WaitUntil(m_condition, lock, deadline, [this] { return m_state != TaskState::Running; });
        }
        // Runs after the inner lock is released, so that a pause inside CheckPoint can let go of
        // the mutex completely.
        CheckPoint();
    }
}

// The callback runs on the thread that changed the state and must not wait for another thread that
// needs this object. Dropping the returned connection does not disconnect it.
boost::signals2::connection TaskStateMachine::ConnectStateChanged(std::function<void(TaskState)> callback)
{
    return m_stateChanged.connect(std::move(callback));
}

} // namespace Qyr::Prismo::Tasks
