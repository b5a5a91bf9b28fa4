#pragma once
// The C runtime's thread start. _beginthreadex runs the start routine on a new thread and returns
// a waitable HANDLE of that thread (WaitForSingleObject answers WAIT_OBJECT_0 once the routine
// has returned; CloseHandle releases the handle, not the thread). GetExitCodeThread gives the
// routine's result (STILL_ACTIVE while it runs). Returns 0 with errno set when no thread can be
// started. Stack sizes and the security argument are accepted and not used; CREATE_SUSPENDED is
// refused with EINVAL.

#include "windef.h"

using _beginthreadex_proc_type = unsigned (*)(void*);

uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* argument,
                         unsigned initFlag, unsigned* threadId);

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259
#endif
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

namespace Win32Test {
// The next _beginthreadex of this process fails (errno EAGAIN), as when the system has no
// resources left for a thread.
void FailNextThreadStart();
}
