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

// ---- child processes ---------------------------------------------------------------------------
// CreateProcessW starts a program as a child process, without a shell. The program is the
// application name, else the first argument of the command line; the command line is split into
// arguments by the Windows rules (double quotes group, 2n backslashes before a quote give n and
// toggle quoting, 2n+1 give n and a literal quote, other backslashes are literal). A program
// without a folder is looked for in the non-empty entries of the host's PATH only (never in the
// current folder). The environment block (UNICODE form: "NAME=value" entries, each ended by a
// NUL, then one more NUL) becomes the child's environment as UTF-8; without a block the child
// gets the host's. Only standard input, output and error pass to the child, whatever
// `inheritHandles` says. A program that cannot be run fails the call itself with its error
// (ERROR_FILE_NOT_FOUND for a missing file, ERROR_ACCESS_DENIED for one that cannot be run).
// STARTUPINFOW is accepted and its window fields ignored (there is no window to hide).
// The process handle is waitable (signalled once the child has ended, which reaps it); the thread
// handle stands for the child's first thread and is signalled alike.
#include "minwinbase_security.h"

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

#define STARTF_USESHOWWINDOW 0x00000001
#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000
#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259
#endif

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
// STILL_ACTIVE while the child runs; its exit code, or 128 + the signal that ended it.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);
