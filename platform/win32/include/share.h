#pragma once
// The C runtime's shared open (_fsopen) with Windows share modes, and the C runtime's rename and
// remove on Windows-style paths.
//
// Share modes hold across processes among files opened through _fsopen: a file opened for
// writing with _SH_DENYWR (or _SH_DENYRW) cannot be opened for writing again, by anyone, until it
// is closed, and such an open fails while any other _fsopen handle has the file open for writing
// (errno EACCES, as the Windows C runtime reports a sharing violation). Files opened with
// _SH_DENYNO share freely. Implemented with advisory locks: programs that do not use _fsopen are
// not held back. Files are created with permissions 0666 less the umask.

#include <cstdio>

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

FILE* _fsopen(const char* path, const char* mode, int shareFlag);

namespace Win32Crt {
// rename/remove of the C runtime: 0 on success, else -1 with errno set.
int rename(const char* from, const char* to);
int remove(const char* path);
} // namespace Win32Crt

namespace Win32Test {
// Makes the next `count` renames whose source path ends with `sourceSuffix` fail with EACCES,
// as when another program holds the file open without sharing deletion (count < 0: all of them,
// until cleared). An empty suffix matches every path; ClearRenameFailures ends it.
void FailRenames(const char* sourceSuffix, int count);
void ClearRenameFailures();
// How many renames the hook has refused so far.
int RefusedRenames();
} // namespace Win32Test
