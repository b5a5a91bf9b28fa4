#pragma once
// Events and mutexes with Windows semantics.
//
// Events: manual or automatic reset; names are shared within the process.
// Mutexes: owned by a thread and recursive for it; a named mutex is shared across the processes
// of the user (a lock file in the per-user runtime folder, see README.md) and is "abandoned"
// (WAIT_ABANDONED for the next owner) when its owner thread ends or its owner process dies while
// holding it. Names: "Global\X", "Local\X", "X", or "<alias>\X" inside a private namespace the
// process has created or opened (namespaceapi.h).

#include "windef.h"
#include "minwinbase_security.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define MUTEX_MODIFY_STATE 0x0001u
#define EVENT_ALL_ACCESS 0x001F0003u
#define EVENT_MODIFY_STATE 0x0002u

#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u
#define CREATE_MUTEX_INITIAL_OWNER 0x00000001u

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD desiredAccess);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for one (waitAll FALSE: result WAIT_OBJECT_0 + index) or all of the objects.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Critical sections and condition variables. A critical section is recursive for the thread that
// owns it (entered n times, left n times). SleepConditionVariableCS releases a critical section
// entered once, waits (INFINITE or a time-out in milliseconds; FALSE with ERROR_TIMEOUT when it
// runs out) and enters it again. Wake-ups may be spurious, as on Windows.
struct CRITICAL_SECTION {
    void* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
struct CONDITION_VARIABLE {
    void* impl = nullptr;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
// The spin count and flags have no effect here. FALSE (with the error as the thread's last
// error) only when Win32Test::FailNextCriticalSectionInit asked for it.
BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD flags);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

void InitializeConditionVariable(PCONDITION_VARIABLE variable);
// Frees what InitializeConditionVariable set up (Windows needs no such call; here it does, once
// nobody waits any more).
void DeleteConditionVariable(PCONDITION_VARIABLE variable);
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE variable, LPCRITICAL_SECTION section, DWORD milliseconds);
void WakeConditionVariable(PCONDITION_VARIABLE variable);
void WakeAllConditionVariable(PCONDITION_VARIABLE variable);

namespace Win32Test {
// The calling thread's next InitializeCriticalSectionEx fails with the Win32 error, once (0
// cancels a failure not yet used).
void FailNextCriticalSectionInit(DWORD win32Error);
} // namespace Win32Test
