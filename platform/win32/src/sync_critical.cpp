// Critical sections (recursive for their owner) and condition variables used with them.
#include "synchapi.h"
#include "errhandlingapi.h"
#include <winerror.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Win32Internal {

struct CriticalSectionState {
    std::recursive_mutex mutex;
};

struct ConditionVariableState {
    std::condition_variable_any condition;
};

CriticalSectionState& CriticalSectionOf(LPCRITICAL_SECTION section)
{
    return *static_cast<CriticalSectionState*>(section->impl);
}

ConditionVariableState& ConditionVariableOf(PCONDITION_VARIABLE variable)
{
    // Windows allows a zero-initialised CONDITION_VARIABLE; create the state on first use.
    static std::mutex creation;
    std::lock_guard lock(creation);
    if (!variable->impl)
        variable->impl = new ConditionVariableState;
    return *static_cast<ConditionVariableState*>(variable->impl);
}

} // namespace Win32Internal

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->impl = new Win32Internal::CriticalSectionState;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    delete static_cast<Win32Internal::CriticalSectionState*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    Win32Internal::CriticalSectionOf(section).mutex.lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return Win32Internal::CriticalSectionOf(section).mutex.try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    Win32Internal::CriticalSectionOf(section).mutex.unlock();
}

void InitializeConditionVariable(PCONDITION_VARIABLE variable)
{
    variable->impl = new Win32Internal::ConditionVariableState;
}

void DeleteConditionVariable(PCONDITION_VARIABLE variable)
{
    delete static_cast<Win32Internal::ConditionVariableState*>(variable->impl);
    variable->impl = nullptr;
}

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds)
{
    auto& state = Win32Internal::ConditionVariableOf(variable);
    auto& mutex = Win32Internal::CriticalSectionOf(section).mutex;
    // The caller holds the section once; condition_variable_any releases and retakes it.
    if (milliseconds == INFINITE) {
        state.condition.wait(mutex);
        return TRUE;
    }
    if (state.condition.wait_for(mutex, std::chrono::milliseconds(milliseconds)) == std::cv_status::timeout) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE variable)
{
    Win32Internal::ConditionVariableOf(variable).condition.notify_one();
}

void WakeAllConditionVariable(PCONDITION_VARIABLE variable)
{
    Win32Internal::ConditionVariableOf(variable).condition.notify_all();
}
