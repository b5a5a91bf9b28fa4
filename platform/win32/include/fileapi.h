#pragma once
// File attributes and folders. Paths may be written the Windows way: backslashes are folder
// separators, "X:\..." and "\\server\share\..." map below $QYR_DRIVE_ROOT (see README.md).

#include "windef.h"
#include "minwinbase_security.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// Creates one folder (its parent must exist). The security attributes choose its permissions
// (securitybaseapi.h); without them the folder gets 0777 less the umask.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileA(LPCSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
