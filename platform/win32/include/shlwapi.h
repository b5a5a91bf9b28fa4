#pragma once
// Path helpers of the shell's light-weight utility library.

#include "windef.h"

// The first character after the root of `path`: after "X:\", after "\\server\share\", after a
// leading '\' or '/'; null for a relative path.
LPCSTR PathSkipRootA(LPCSTR path);
LPCWSTR PathSkipRootW(LPCWSTR path);
