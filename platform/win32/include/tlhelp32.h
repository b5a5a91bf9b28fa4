#pragma once
// Tool-help snapshots, for the threads of the calling process.
//
// A snapshot handle of this stand-in is a pseudo-handle: the thread list is taken into storage of
// the calling thread when the snapshot is made, and a later snapshot on the same thread replaces
// it. There is nothing to close. Only TH32CS_SNAPTHREAD of the own process is supported.

#include "windef.h"

#define TH32CS_SNAPTHREAD 0x00000004

struct THREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
};
using LPTHREADENTRY32 = THREADENTRY32*;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
