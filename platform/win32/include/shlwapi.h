#pragma once
// Path helpers of the shell's light-weight utility library.

#include "windef.h"

// The first character after the root of `path`: after "X:\", after "\\server\share\", after a
// leading '\' or '/'; null for a relative path.
LPCSTR PathSkipRootA(LPCSTR path);
LPCWSTR PathSkipRootW(LPCWSTR path);

// Removes the last element of `path` in place with the separator before it ("/apps/lib/a.so" ->
// "/apps/lib", "C:\\x" -> "C:\\", "/a" -> "/", "name" -> ""); a root alone stays. Either separator
// counts. TRUE when something was removed.
BOOL PathRemoveFileSpecA(LPSTR path);
BOOL PathRemoveFileSpecW(LPWSTR path);
