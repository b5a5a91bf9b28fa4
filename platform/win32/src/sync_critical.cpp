// Critical sections (recursive for their owner) and condition variables used with them.
#include "synchapi.h"
#include "errhandlingapi.h"
#include <winerror.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Win32Internal {

// A plain mutex with an owner and a recursion count, so that a condition variable can wait on the
// mutex itself (one lock and one wake-up, no second internal mutex).
struct CriticalSectionState {
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
    unsigned count = 0;

    void Enter()
    {
        const auto self = std::this_thread::get_id();
        if (owner.load(std::memory_order_relaxed) == self) {
            ++count;
            return;
        }
        mutex.lock();
        owner.store(self, std::memory_order_relaxed);
        count = 1;
    }
    bool TryEnter()
    {
        const auto self = std::this_thread::get_id();
        if (owner.load(std::memory_order_relaxed) == self) {
            ++count;
            return true;
        }
        if (!mutex.try_lock())
            return false;
        owner.store(self, std::memory_order_relaxed);
        count = 1;
        return true;
    }
    void Leave()
    {
        if (--count == 0) {
            owner.store(std::thread::id(), std::memory_order_relaxed);
            mutex.unlock();
        }
    }
};

struct ConditionVariableState {
    std::condition_variable condition;
};

// The state is made on first use: most sections (one in every multi-threaded COM object) are
// never entered, and a fresh section then costs no allocation. Two threads entering a new section
// at once agree on one state: the first to store it wins, the other frees its own.
CriticalSectionState& CriticalSectionOf(LPCRITICAL_SECTION section)
{
    std::atomic_ref<void*> impl(section->impl);
    if (void* state = impl.load(std::memory_order_acquire))
        return *static_cast<CriticalSectionState*>(state);
    auto* made = new CriticalSectionState;
    void* expected = nullptr;
    if (impl.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    delete made;
    return *static_cast<CriticalSectionState*>(expected);
}

ConditionVariableState& ConditionVariableOf(PCONDITION_VARIABLE variable)
{
    // Windows allows a zero-initialised CONDITION_VARIABLE; create the state on first use.
    std::atomic_ref<void*> impl(variable->impl);
    if (void* state = impl.load(std::memory_order_acquire))
        return *static_cast<ConditionVariableState*>(state);
    static std::mutex creation;
    std::lock_guard lock(creation);
    if (!impl.load(std::memory_order_relaxed))
        impl.store(new ConditionVariableState, std::memory_order_release);
    return *static_cast<ConditionVariableState*>(impl.load(std::memory_order_relaxed));
}

} // namespace Win32Internal

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    section->impl = nullptr;   // made on first use
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD)
{
    InitializeCriticalSection(section);
    return TRUE;
}

namespace Win32Internal {
thread_local DWORD NextCriticalSectionInitFailure = 0;
} // namespace Win32Internal

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD, DWORD)
{
    if (const DWORD error = Win32Internal::NextCriticalSectionInitFailure; error != 0) {
        Win32Internal::NextCriticalSectionInitFailure = 0;
        SetLastError(error);
        return FALSE;
    }
    InitializeCriticalSection(section);
    return TRUE;
}

void Win32Test::FailNextCriticalSectionInit(DWORD win32Error)
{
    Win32Internal::NextCriticalSectionInitFailure = win32Error;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    delete static_cast<Win32Internal::CriticalSectionState*>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    Win32Internal::CriticalSectionOf(section).Enter();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return Win32Internal::CriticalSectionOf(section).TryEnter() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    Win32Internal::CriticalSectionOf(section).Leave();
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
    auto& cs = Win32Internal::CriticalSectionOf(section);
    // The section is released whatever its recursion count, and taken back with the same count.
    const unsigned count = cs.count;
    cs.count = 0;
    cs.owner.store(std::thread::id(), std::memory_order_relaxed);
    std::unique_lock lock(cs.mutex, std::adopt_lock);
    bool signalled = true;
    if (milliseconds == INFINITE)
        state.condition.wait(lock);
    else
        signalled = state.condition.wait_for(lock, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
    lock.release();
    cs.owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    cs.count = count;
    if (!signalled) {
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
