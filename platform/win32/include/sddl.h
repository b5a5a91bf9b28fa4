#pragma once
// Security descriptors from their text form (SDDL): "D:" with access entries such as
// "(A;OICI;GA;;;AU)". Allocated with LocalAlloc; free with LocalFree.

#include "securitybaseapi.h"
#include "winbase.h"

#define SDDL_REVISION_1 1

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);
