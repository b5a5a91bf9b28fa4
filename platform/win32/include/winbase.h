#pragma once
// Local memory, as the calls that hand out system-allocated buffers use it (LocalFree).

#include "windef.h"

using HLOCAL = void*;

#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees memory of LocalAlloc; returns null on success (as on Windows).
HLOCAL LocalFree(HLOCAL memory);

// The account name of the process (its effective user). `size` holds the buffer's length in
// characters; on success it becomes the characters written including the terminating zero. A
// buffer too small fails with ERROR_INSUFFICIENT_BUFFER and `size` set to the length needed
// (with the zero); a null argument fails with ERROR_INVALID_PARAMETER.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
