#pragma once
// The states of a tuning task and the exceptions that task bodies and the state machine raise.

#include <cstdint>
#include <exception>
#include <string>

namespace Qyr::Prismo::Tasks::Unmanaged {

enum class TaskState : std::int32_t {
    Idle = 0,       // constructed, never started
    Running = 1,    // the body runs
    Pausing = 2,    // a pause was asked for; the body has not reached a check point yet
    Aborting = 3,   // an abort was asked for; the body has not reached a check point yet
    Paused = 4,     // the body is held at a check point
    Completed = 5,  // the body returned
    Failed = 6,     // the body ended with an error
    Aborted = 7,    // the body stopped at a check point after an abort request
};

// The state's name ("Idle" ... "Aborted"), "?" for a value outside the enumeration.
std::string ToString(TaskState state);

// Base of every task exception. The message lives here; with an empty message what() gives the
// exception's own type name ("class Qyr::...::TaskFailedException").
class TaskException : public std::exception {
public:
    explicit TaskException(std::string message);
    const char* what() const noexcept override;

private:
    std::string m_message;
};

// The failure of a task body; a task that throws it ends Failed.
class TaskFailedException : public TaskException {
public:
    explicit TaskFailedException(std::string message);
};

// Raised by a check point once an abort was requested: "Task has been aborted".
class TaskAbortedException : public TaskException {
public:
    TaskAbortedException();
};

// A transition the state table refuses: "Cannot transition from <current> to <target>".
class TaskInvalidStateException : public TaskException {
public:
    TaskInvalidStateException(TaskState current, TaskState target);
};

} // namespace Qyr::Prismo::Tasks::Unmanaged
