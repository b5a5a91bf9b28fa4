// Task state names and the task exceptions.
#include "Qyr/Prismo/Tasks/TaskState.h"

#include <Qyr/Demangle.h>

#include <map>
#include <mutex>
#include <typeindex>

namespace Qyr::Prismo::Tasks::Unmanaged {

namespace TaskStateNames {

// The "class ..." name of a type, kept once per type for the life of the process so that
// what() can hand out a stable pointer from any thread.
const char* TypeName(const std::type_info& type)
{
    static std::mutex mutex;
    static auto* names = new std::map<std::type_index, std::string>;   // outlives static exceptions
    std::lock_guard lock(mutex);
    auto it = names->find(type);
    if (it == names->end())
        it = names->emplace(type, Qyr::TypeNames::DemangledWithClassKey(type)).first;
    return it->second.c_str();
}

} // namespace TaskStateNames

std::string ToString(TaskState state)
{
    switch (state) {
    case TaskState::Idle: return "Idle";
    case TaskState::Running: return "Running";
    case TaskState::Pausing: return "Pausing";
    case TaskState::Aborting: return "Aborting";
    case TaskState::Paused: return "Paused";
    case TaskState::Completed: return "Completed";
    case TaskState::Failed: return "Failed";
    case TaskState::Aborted: return "Aborted";
    }
    return "?";
}

TaskException::TaskException(std::string message) : m_message(std::move(message)) {}

const char* TaskException::what() const noexcept
{
    if (!m_message.empty())
        return m_message.c_str();
    try {
        return TaskStateNames::TypeName(typeid(*this));
    } catch (...) {
        return "class Qyr::Prismo::Tasks::Unmanaged::TaskException";
    }
}

TaskFailedException::TaskFailedException(std::string message) : TaskException(std::move(message)) {}

TaskAbortedException::TaskAbortedException() : TaskException("Task has been aborted") {}

TaskInvalidStateException::TaskInvalidStateException(TaskState current, TaskState target)
    : TaskException("Cannot transition from " + ToString(current) + " to " + ToString(target))
{
}

} // namespace Qyr::Prismo::Tasks::Unmanaged
