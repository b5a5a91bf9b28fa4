#pragma once
// Shared between the crash-path sources of the stand-in (not installed, not exported by name).

#include "excpt.h"

#include <csignal>
#include <cstddef>

struct backtrace_state;

namespace Win32Crash::Internal {

// The symbol tables and line tables of the process; created once, before any fault, so that
// symbolising inside a signal handler does not allocate through malloc.
backtrace_state* Symbols();

// Fills the context's registers from a signal's ucontext and captures the interrupted thread's
// return addresses. Async-signal-safe.
void ContextFromSignal(const void* ucontext, CONTEXT& context);
// Captures the calling thread's stack, starting at the frame that returns to `from` (a return
// address taken with __builtin_return_address in the public entry point, so that inlining does
// not shift the start); the whole stack when that frame is not found.
void CaptureStack(CONTEXT& context, const void* from);

// The fault that is being dispatched on some thread, as the signal described it, for the dump.
struct FaultInfo {
    const EXCEPTION_RECORD* record = nullptr;
    int signal = 0;
    int code = 0;
    const void* address = nullptr;
};
const FaultInfo& LastFault();

// Thread ids of the process (from /proc/self/task), at most max. Async-signal-safe.
std::size_t ListThreads(DWORD* ids, std::size_t max);
// The stack of another thread of this process (see GetThreadContext). Async-signal-safe.
bool ContextOfThread(DWORD threadId, CONTEXT& context);

// Small async-signal-safe text helpers.
std::size_t FormatHex(char* out, unsigned long long value, int minDigits, bool upper);
std::size_t FormatDec(char* out, unsigned long long value);

} // namespace Win32Crash::Internal
