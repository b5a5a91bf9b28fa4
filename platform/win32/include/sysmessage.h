#pragma once
// FormatMessage over the system's own message table: the texts Windows gives for the Win32 error
// codes and HRESULTs the system meets, each ending in "\r\n" as Windows' texts do. An HRESULT of
// FACILITY_WIN32 takes the text of its Win32 code. Codes without a text fail with
// ERROR_MR_MID_NOT_FOUND, as Windows does for codes it has no message for.
//
// Supported: FORMAT_MESSAGE_FROM_SYSTEM and FORMAT_MESSAGE_FROM_STRING, ALLOCATE_BUFFER (free with
// LocalFree), IGNORE_INSERTS, and inserts %1..%99 from FORMAT_MESSAGE_ARGUMENT_ARRAY (strings
// only), plus the escapes %0 %% %n %. %! %space. A va_list of inserts is refused with
// ERROR_INVALID_PARAMETER. The language must be 0, the user's or the system's default, or English.

#include "windef.h"
#include "winerror.h"
#include "winbase.h"

#include <cstdarg>

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#ifndef MAKELANGID
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(primary, sub) static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))
#define LANG_USER_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)
#define LANG_SYSTEM_DEFAULT MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)
#endif

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);
