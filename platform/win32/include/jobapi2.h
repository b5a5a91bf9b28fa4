#pragma once
// Job objects, as far as a host needs one to end its child processes together with itself.
// A job whose limit flags hold JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE kills the processes assigned to
// it when its last handle closes, and so when the host process ends in any way, a kill included.
// Linux has no such object: each job has a small watcher process (not a child of the host) that
// holds the read end of a pipe whose write end only the job's handles hold. When the pipe closes
// (last handle closed, or the host gone), the watcher kills the assigned processes that still
// run, through process descriptors, so a reused process id is never hit. Other limits are stored
// and not enforced.

#include "windef.h"
#include "minwinbase_security.h"

struct JOBOBJECT_BASIC_LIMIT_INFORMATION {
    LONGLONG PerProcessUserTimeLimit;
    LONGLONG PerJobUserTimeLimit;
    DWORD LimitFlags;
    SIZE_T MinimumWorkingSetSize;
    SIZE_T MaximumWorkingSetSize;
    DWORD ActiveProcessLimit;
    ULONG_PTR Affinity;
    DWORD PriorityClass;
    DWORD SchedulingClass;
};

struct IO_COUNTERS {
    ULONGLONG ReadOperationCount;
    ULONGLONG WriteOperationCount;
    ULONGLONG OtherOperationCount;
    ULONGLONG ReadTransferCount;
    ULONGLONG WriteTransferCount;
    ULONGLONG OtherTransferCount;
};

struct JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
    JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
    IO_COUNTERS IoInfo;
    SIZE_T ProcessMemoryLimit;
    SIZE_T JobMemoryLimit;
    SIZE_T PeakProcessMemoryUsed;
    SIZE_T PeakJobMemoryUsed;
};
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144, "the Windows x64 layout");

enum JOBOBJECTINFOCLASS {
    JobObjectBasicLimitInformation = 2,
    JobObjectExtendedLimitInformation = 9,
};

#define JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE 0x00002000

// An anonymous job (a name is refused with ERROR_INVALID_PARAMETER). Null with the last error
// when the job cannot be made (no watcher process).
HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name);
// Only JobObjectBasicLimitInformation and JobObjectExtendedLimitInformation of their sizes.
BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS infoClass, LPVOID information, DWORD length);
// A process handle of CreateProcessW that still runs; a process belongs to one job at most.
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);

namespace Win32Test {
// The next CreateJobObjectW of this process fails with ERROR_NOT_ENOUGH_MEMORY.
void FailNextJobCreation();
}
