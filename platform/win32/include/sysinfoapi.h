#pragma once
// System information: processor count and architecture, page size, physical and virtual memory,
// from sysconf and /proc/meminfo. The registry also serves, when read and never stored, the
// machine description that Windows keeps there (see README.md):
//   HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0  "ProcessorNameString" (/proc/cpuinfo)
//   HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion    "ProductName" (/etc/os-release),
//       "CurrentMajorVersionNumber", "CurrentMinorVersionNumber", "CurrentVersion" and
//       "CurrentBuildNumber" (the kernel release from uname)

#include "windef.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xffff

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;     // percent of physical memory in use
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile; // physical memory plus swap
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;  // the process's address space
    SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

void GetSystemInfo(LPSYSTEM_INFO info);
void GlobalMemoryStatus(LPMEMORYSTATUS status);

namespace Win32Test {
// Turns the served machine description on (the default) or off; while off, those keys and values
// are ordinary stored ones, so that a test can script its own description.
void ServeMachineDescription(bool served);
} // namespace Win32Test
