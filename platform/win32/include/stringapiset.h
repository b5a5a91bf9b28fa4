#pragma once
// Conversion between wide text and multi-byte code pages. wchar_t holds UTF-32 here; the code
// pages understood are UTF-8 (CP_UTF8) and the active ANSI/OEM code pages, which are UTF-8 on
// Linux (CP_ACP, CP_OEMCP, CP_THREAD_ACP). Invalid input follows the Windows rules: with the
// strict flag (WC_ERR_INVALID_CHARS / MB_ERR_INVALID_CHARS) the call fails with
// ERROR_NO_UNICODE_TRANSLATION, without it each bad unit becomes U+FFFD.

#include "windef.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define WC_ERR_INVALID_CHARS 0x00000080
#define MB_ERR_INVALID_CHARS 0x00000008

using LPCCH = const char*;
using LPCWCH = const wchar_t*;

// A length of -1 means NUL-terminated input (the terminator is converted too). With an output
// size of 0 the call returns the size needed. Failures return 0 and set the last error.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideText, int wideLength, LPSTR output,
                        int outputSize, LPCCH defaultChar, LPBOOL usedDefaultChar);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR output, int outputSize);
