#pragma once
// Structured exceptions on Linux: the records, contexts and dispatch that Windows gives a process
// when it faults, built here from fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP), from
// RaiseException and from C++ exceptions that escape a guarded call (Win32Seh::Guard, the
// stand-in for __try/__except). See platform/win32/README.md, "Crash path", for the mapping.
//
// Dispatch order, as on Windows: vectored handlers (newest first when added at the front), the
// filters of the guards active on the faulting thread (innermost first), then the top-level
// unhandled-exception filter. A hardware fault cannot be resumed at a guard on Linux: after the
// guard's handler block ran, the process ends with the fault's signal (see Guard).

#include "windef.h"

#include <exception>
#include <functional>
#include <typeinfo>

#define EXCEPTION_MAXIMUM_PARAMETERS 15

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_NONCONTINUABLE 0x01
#define EXCEPTION_UNWINDING 0x02
#define EXCEPTION_EXIT_UNWIND 0x04
#define EXCEPTION_STACK_INVALID 0x08
#define EXCEPTION_NESTED_CALL 0x10
#define EXCEPTION_TARGET_UNWIND 0x20

#define EXCEPTION_GUARD_PAGE 0x80000001u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_SINGLE_STEP 0x80000004u
#define DBG_PRINTEXCEPTION_C 0x40010006u
#define DBG_CONTROL_C 0x40010005u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_INVALID_HANDLE 0xC0000008u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define EXCEPTION_INVALID_DISPOSITION 0xC0000026u
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
#define STATUS_CONTROL_C_EXIT 0xC000013Au
#define STATUS_HEAP_CORRUPTION 0xC0000374u
// Code of exceptions raised by a C++ throw statement, and the magic number in its first parameter.
#define EXCEPTION_CXX_THROW 0xE06D7363u
#define EXCEPTION_CXX_MAGIC 0x19930520u

#define CONTEXT_AMD64 0x00100000L
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1L)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2L)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4L)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER)
#define CONTEXT_ALL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS)

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// Number of return addresses a CONTEXT carries (see CONTEXT::StandInFrames).
#define CONTEXT_STANDIN_FRAMES 64

// The x64 register set. Linux gives no way to walk a stack from registers alone without the
// unwind tables of every frame, so a context taken by this stand-in (fault, RtlCaptureContext,
// GetThreadContext) also carries the thread's return addresses, captured at the same moment, and
// StackWalk64 walks those. A context made by hand (StandInFrameCount 0) walks from Rip alone.
struct CONTEXT {
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD EFlags;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
    // Stand-in extension: the captured stack, innermost first (StandInFrames[0] == Rip), with
    // the canonical frame address (stack pointer at the call) of each frame.
    DWORD StandInThreadId;
    DWORD StandInFrameCount;
    DWORD64 StandInFrames[CONTEXT_STANDIN_FRAMES];
    DWORD64 StandInFrameAddresses[CONTEXT_STANDIN_FRAMES];
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

// A C++ exception record (code EXCEPTION_CXX_THROW) carries four parameters: [0] the magic number
// EXCEPTION_CXX_MAGIC, [1] the address of the thrown object, [2] the thrown type's std::type_info
// (one per type, as the throw information is on Windows), [3] the thrown object seen as a
// std::exception, or 0 when it is not one (the slot of the image base on Windows). Parameters 1
// and 3 are valid while the record is being dispatched.

using PVECTORED_EXCEPTION_HANDLER = LONG (*)(PEXCEPTION_POINTERS);
using PTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(PEXCEPTION_POINTERS);
using LPTOP_LEVEL_EXCEPTION_FILTER = PTOP_LEVEL_EXCEPTION_FILTER;

// Vectored handlers: first != 0 puts the handler at the front of the list. The handle removes it.
PVOID AddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler);
ULONG RemoveVectoredExceptionHandler(PVOID handle);
// Installs the process's top-level filter; returns the previous one (null at first).
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Raises a software exception on the calling thread and dispatches it. Returns when a handler
// answers EXCEPTION_CONTINUE_EXECUTION; a guard that handles it is reached by unwinding; an
// unhandled one ends the process (exit status: the low byte of the code, 1 when that is 0).
void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments);

// The calling thread's registers and stack at the call.
void RtlCaptureContext(PCONTEXT context);

// Thread handles of this stand-in are pseudo-handles holding the thread id (nothing to close).
#define THREAD_GET_CONTEXT 0x0008
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_SUSPEND_RESUME 0x0002
HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
// The registers and stack of a thread of this process at this moment (the thread is interrupted
// briefly by a signal). Fails (FALSE, last error ERROR_INVALID_HANDLE 6 or WAIT_TIMEOUT 258)
// for a thread that does not exist or does not answer within half a second.
BOOL GetThreadContext(HANDLE thread, PCONTEXT context);
namespace Win32Seh {

// The kernel thread id of the calling thread (what OpenThread takes).
DWORD CurrentThreadId();

// The stand-in for __try { body } __except (filter) { handler }.
//  - A C++ exception escaping body is offered to the vectored handlers and to filter as a record
//    of code EXCEPTION_CXX_THROW (after its unwinding: the stack is that of the guard).
//  - RaiseException inside body, and a fault (signal) on this thread inside body, are offered to
//    filter before any unwinding, with the faulting state.
// filter answers EXCEPTION_EXECUTE_HANDLER: handler runs with the record's code and Guard returns
// true; for a fault the process cannot go on at the guard, so after handler the process ends
// with the fault's signal. EXCEPTION_CONTINUE_SEARCH: the next guard out, then the top-level
// filter, are asked; a C++ exception is rethrown out of Guard.
bool Guard(const std::function<void()>& body,
           const std::function<LONG(PEXCEPTION_POINTERS)>& filter,
           const std::function<void(DWORD code)>& handler);

// Sets up the calling thread's alternate signal stack (so a stack overflow can still be reported)
// and the process's fault handlers. Idempotent; the dispatch calls it itself as needed.
void PrepareThread();

} // namespace Win32Seh
