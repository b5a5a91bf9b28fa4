#pragma once
// Environment variables of the process, with Windows' expansion of "%NAME%" references.

#include "windef.h"

// Replaces each %NAME% whose variable is set by its value (names compare exactly; a reference to
// an unset variable, or a lone '%', stays as written). Returns the characters needed including
// the terminator; when `size` is smaller, nothing usable is written. 0 on failure.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);

// The value's length without terminator when it fits in `size`, else the size needed with
// terminator; 0 with ERROR_ENVVAR_NOT_FOUND when unset.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// The process's current folder. GetCurrentDirectoryW returns the length without terminator when
// it fits in `size` characters, else the size needed with terminator; 0 on failure.
// SetCurrentDirectoryW accepts Windows-style paths (mapped as the file calls map them) and sets
// the last error from the failed change.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
