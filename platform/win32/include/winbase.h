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
