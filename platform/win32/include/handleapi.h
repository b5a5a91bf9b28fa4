#pragma once
// Kernel-object handles (events, mutexes, ...): each Create/Open call gives a handle of its own;
// the object lives while any handle to it, or a wait on it, is alive.

#include "windef.h"

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
