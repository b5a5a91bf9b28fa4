#pragma once
// Threads: identity and names. A thread HANDLE here is the thread's pthread_t (what
// std::thread::native_handle() returns), or the pseudo handle of GetCurrentThread().

#include "windef.h"

#include <string>

// The pseudo handle that stands for the calling thread, as on Windows.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Names a thread for debuggers and tools (shown by ps, top, gdb). Linux keeps at most 15
// characters of a thread name; longer names are cut. Returns S_OK or an HRESULT from the errno.
HRESULT SetThreadDescription(HANDLE thread, PCWSTR description);
// The name as Linux keeps it, in a string the caller frees with LocalFree on Windows; here the
// caller owns a std::wstring instead.
HRESULT GetThreadDescription(HANDLE thread, std::wstring& description);

// Thread priorities. Linux schedules ordinary threads by their nice value, which here belongs
// to one thread (set through its kernel thread id). SetThreadPriority works on the calling
// thread only (its pseudo handle or its own pthread_t; any other handle fails with
// ERROR_INVALID_HANDLE). The thread's nice value when it first set a priority is its base:
// NORMAL restores the base, below-normal priorities raise the nice value by LOWEST 10,
// BELOW_NORMAL 5, IDLE to 19; above-normal priorities lower it (ABOVE_NORMAL 5, HIGHEST 10,
// TIME_CRITICAL to -20), which the kernel allows only with the right privilege or RLIMIT_NICE.
// A change the kernel refuses fails with ERROR_ACCESS_DENIED and leaves the priority as it
// was. GetThreadPriority answers the calling thread's last priority set (NORMAL at first).
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
