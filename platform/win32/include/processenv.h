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

// The process environment as one block: "NAME=value" entries, each ended by a NUL, then one
// more NUL. The caller releases it with FreeEnvironmentStringsW.
LPWCH GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWCH block);

#include <optional>
#include <vector>
#include <string>

namespace Win32Test {
// Scripts the entries GetEnvironmentStringsW returns (each "NAME=value", or any text, such as
// the per-drive "=C:=C:\\" entries); nullopt returns to the real environment.
void SetEnvironmentStrings(std::optional<std::vector<std::wstring>> entries);
}
