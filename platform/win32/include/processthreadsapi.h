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
