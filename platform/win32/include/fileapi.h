#pragma once
// File attributes, folders, file handles and byte-range locks. Paths may be written the Windows way: backslashes are folder
// separators, "X:\..." and "\\server\share\..." map below $QYR_DRIVE_ROOT (see README.md).

#include "windef.h"
#include "minwinbase_security.h"

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

// Read-only is a missing owner write permission; hidden is a name that starts with "." (the
// Linux convention), so it is part of the name and cannot be changed by SetFileAttributes.
DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// FILE_ATTRIBUTE_READONLY set removes every write permission, clear gives the owner write
// permission back. A request whose hidden bit differs from the name fails with
// ERROR_ACCESS_DENIED and changes nothing; other bits are ignored.
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);
// Creates one folder (its parent must exist). The security attributes choose its permissions
// (securitybaseapi.h); without them the folder gets 0777 less the umask.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileA(LPCSTR path);
BOOL DeleteFileW(LPCWSTR path);
BOOL RemoveDirectoryA(LPCSTR path);

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u

// Asynchronous I/O is not offered; the structure carries the start offset of a lock.
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    union {
        struct {
            DWORD Offset;
            DWORD OffsetHigh;
        };
        PVOID Pointer;
    };
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// Opens (or creates) a file and gives a handle for LockFileEx/UnlockFileEx, closed with
// CloseHandle. Share modes follow _fsopen (share.h): an open for writing is refused while
// another holder denies writers, and a share mode without FILE_SHARE_WRITE is refused while
// anyone writes. Denying readers is not enforced. A folder cannot be opened (ERROR_ACCESS_DENIED).
// Security attributes, flags and the template file are not used.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Byte-range locks as open-file-description locks (fcntl F_OFD_SETLK), so other processes and
// other handles see them. Exclusive locks conflict with any overlapping lock, also one of the
// same handle; shared locks only with exclusive ones. A conflict with LOCKFILE_FAIL_IMMEDIATELY
// fails with ERROR_LOCK_VIOLATION, otherwise the call waits. UnlockFileEx must name exactly a
// range this handle locked (else ERROR_NOT_LOCKED). Closing the handle releases its locks.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped);
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped);
