#pragma once
// Test controls of the registry stand-in beyond winreg.h's.

#include "winreg.h"

namespace Win32Test {
// Refuses opening or creating keys below a predefined root with any of the `access` bits
// (ERROR_ACCESS_DENIED), as Windows refuses an ordinary user write access to
// HKEY_LOCAL_MACHINE; 0 lifts the refusal. Process-wide.
void DenyRootAccess(HKEY root, REGSAM access);
} // namespace Win32Test
