#pragma once
// A scratch folder per test and a registry root inside it, so tests never touch the user's
// registry or each other's.

#include <win32testing.h>

namespace Win32Tests {

using Win32Testing::ScopedRegistryRoot;
using Win32Testing::ScratchFolder;

} // namespace Win32Tests
