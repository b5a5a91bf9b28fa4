#pragma once
// Debug output: what OutputDebugString sends to an attached debugger on Windows goes to an
// in-process sink here. Tests read it through Win32Test; setting QYR_DEBUG_OUTPUT=stderr also
// copies every message to standard error.

#include "windef.h"

#include <string>
#include <vector>

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
BOOL IsDebuggerPresent();

namespace Win32Test {
// Messages received since the last ClearDebugOutput, oldest first (UTF-8; the newest 10000 kept).
std::vector<std::string> DebugOutput();
void ClearDebugOutput();
} // namespace Win32Test
