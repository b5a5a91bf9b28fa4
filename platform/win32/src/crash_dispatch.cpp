// Structured-exception dispatch on Linux: fatal signals, RaiseException and C++ exceptions that
// escape a guard become EXCEPTION_RECORD/CONTEXT pairs and go through the vectored handlers, the
// guards of the faulting thread and the top-level filter, in the order Windows uses.
//
// Everything that runs inside a signal handler here is async-signal-safe: fixed tables read
// through atomics, no allocation, raw system calls. The handlers and filters that the system
// registers run there too; what they do is theirs.
#include "crash_internal.h"
#include "errhandlingapi.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <backtrace.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace Win32Crash::Internal {

namespace {

// libbacktrace reports problems through a callback. Dropping them here means a failure to create
// the state shows up only in the pointer that Symbols() returns.
void IgnoreSymbolError(void*, const char*, int) {}

// ---- stack capture -------------------------------------------------------------------------

struct Capture {
    // There is twice the room a CONTEXT has for frames, because the walk starts inside the capture
    // code and those leading frames are skipped before StoreFrames copies the rest. The three
    // arrays are parallel, and entries at or beyond count are uninitialized.
    DWORD64 ips[CONTEXT_STANDIN_FRAMES * 2];
    DWORD64 cfas[CONTEXT_STANDIN_FRAMES * 2];
    bool exact[CONTEXT_STANDIN_FRAMES * 2];
    unsigned count = 0;
};

// Callback for _Unwind_Backtrace, called once per frame from the innermost outwards. Returning
// anything but _URC_NO_REASON stops the walk, which is how a full buffer or a zero address ends it
// while the frames gathered so far are kept.
_Unwind_Reason_Code CollectFrame(_Unwind_Context* context, void* arg)
{
    auto* capture = static_cast<Capture*>(arg);
    if (capture->count >= CONTEXT_STANDIN_FRAMES * 2)
        return _URC_END_OF_STACK;
    // The flag is set for a frame that a signal interrupted: its address is the instruction
    // itself. In ordinary frames the address is the one the call returns to, just past the call.
    // StoreFrames needs to tell the two apart.
    int beforeInstruction = 0;
    const auto ip = static_cast<DWORD64>(_Unwind_GetIPInfo(context, &beforeInstruction));
    if (ip == 0)
        return _URC_END_OF_STACK;
    capture->ips[capture->count] = ip;
    capture->cfas[capture->count] = static_cast<DWORD64>(_Unwind_GetCFA(context));
    capture->exact[capture->count] = beforeInstruction != 0;
    ++capture->count;
    return _URC_NO_REASON;
}

// Copies frames [first, count) into the context. Return addresses become call-site addresses
// (one byte back), so that symbols and lines name the calling statement.
void StoreFrames(const Capture& capture, unsigned first, CONTEXT& context)
{
    unsigned n = 0;
    for (unsigned i = first; i < capture.count && n < CONTEXT_STANDIN_FRAMES; ++i, ++n) {
        DWORD64 pc = capture.ips[i];
        // With a raw return address of 0x401235, 0x401234 is stored, which still lies inside the
        // call instruction. Without the step back, a call that ends a statement or a function
        // would resolve to whatever follows it. An interrupted address is kept as it is.
        if (!capture.exact[i] && pc > 0)
            pc -= 1;
        context.StandInFrames[n] = pc;
        context.StandInFrameAddresses[n] = capture.cfas[i];
    }
    context.StandInFrameCount = n;
}

// ---- threads -------------------------------------------------------------------------------

FaultInfo g_lastFault;

// Mailbox between ContextOfThread and the signal handler on the thread being asked. The plain
// fields are guarded by state: threadId is written before state becomes 1, and context is read
// only after state has become 2.
struct ThreadRequest {
    std::atomic<int> state{0};   // 0 idle, 1 asked, 2 answered
    DWORD threadId = 0;
    CONTEXT context;
};
ThreadRequest g_request;
std::atomic_flag g_requestBusy = ATOMIC_FLAG_INIT;

// A function and not a constant because SIGRTMIN is evaluated at run time in glibc, which keeps
// the first real-time signals for itself.
int CaptureSignal()
{
    return SIGRTMIN + 4;
}

// Runs on the thread whose registers are wanted. It answers only when a request is open and names
// this very thread, so a signal from elsewhere, or one arriving after the asker has withdrawn,
// changes nothing. errno is restored because the interrupted code may be about to read it.
void OnCaptureSignal(int, siginfo_t*, void* ucontext)
{
    const int savedErrno = errno;
    if (g_request.state.load() == 1 && g_request.threadId == static_cast<DWORD>(syscall(SYS_gettid))) {
        ContextFromSignal(ucontext, g_request.context);
        g_request.state.store(2);
    }
    errno = savedErrno;
}

} // namespace

// Created on first use and kept for the life of the process. The second argument asks for a state
// that several threads may use at once. InstallFaultHandlers calls this early so that the creation
// does not first happen inside a signal handler.
backtrace_state* Symbols()
{
    static backtrace_state* state = backtrace_create_state(nullptr, 1, IgnoreSymbolError, nullptr);
    return state;
}

// The data is process-wide, not per thread, and its record pointer refers to a local variable of
// OnFault. Read it only from code that runs within that dispatch.
const FaultInfo& LastFault()
{
    return g_lastFault;
}

// Builds the context from the registers the kernel saved, not from the current ones, so it
// describes the interrupted code. It must be called from within the signal handler, since the
// stack walk starts here and has to pass through the signal frame.
void ContextFromSignal(const void* ucontext, CONTEXT& context)
{
    std::memset(&context, 0, sizeof context);
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* r = uc->uc_mcontext.gregs;
    context.ContextFlags = CONTEXT_ALL;
    context.Rax = static_cast<DWORD64>(r[REG_RAX]);
    context.Rbx = static_cast<DWORD64>(r[REG_RBX]);
    context.Rcx = static_cast<DWORD64>(r[REG_RCX]);
    context.Rdx = static_cast<DWORD64>(r[REG_RDX]);
    context.Rsi = static_cast<DWORD64>(r[REG_RSI]);
    context.Rdi = static_cast<DWORD64>(r[REG_RDI]);
    context.Rbp = static_cast<DWORD64>(r[REG_RBP]);
    context.Rsp = static_cast<DWORD64>(r[REG_RSP]);
    context.R8 = static_cast<DWORD64>(r[REG_R8]);
    context.R9 = static_cast<DWORD64>(r[REG_R9]);
    context.R10 = static_cast<DWORD64>(r[REG_R10]);
    context.R11 = static_cast<DWORD64>(r[REG_R11]);
    context.R12 = static_cast<DWORD64>(r[REG_R12]);
    context.R13 = static_cast<DWORD64>(r[REG_R13]);
    context.R14 = static_cast<DWORD64>(r[REG_R14]);
    context.R15 = static_cast<DWORD64>(r[REG_R15]);
    context.Rip = static_cast<DWORD64>(r[REG_RIP]);
    context.EFlags = static_cast<DWORD>(r[REG_EFL]);
    // One register slot packs several 16-bit selectors: CS in the lowest bits, then GS, then FS.
    // For example 0x002b000000000033 gives SegCs 0x33 and zero for SegGs and SegFs; the top 16
    // bits are not stored.
    const auto csgsfs = static_cast<std::uint64_t>(r[REG_CSGSFS]);
    context.SegCs = static_cast<WORD>(csgsfs & 0xffff);
    context.SegGs = static_cast<WORD>((csgsfs >> 16) & 0xffff);
    context.SegFs = static_cast<WORD>((csgsfs >> 32) & 0xffff);
    context.StandInThreadId = static_cast<DWORD>(syscall(SYS_gettid));

    // The unwinder walks from this handler through the signal frame into the interrupted code;
    // the interrupted frame is the one whose address is the interrupted instruction.
    Capture capture;
    _Unwind_Backtrace(CollectFrame, &capture);
    // count serves as the "not found" value, since valid indexes end at count - 1. The comparison
    // uses the raw addresses, before StoreFrames moves any of them back.
    unsigned first = capture.count;
    for (unsigned i = 0; i < capture.count; ++i) {
        if (capture.ips[i] == context.Rip) {
            first = i;
            break;
        }
    }
    if (first == capture.count) {
        // No signal frame in the walk: keep the interrupted address alone.
        context.StandInFrames[0] = context.Rip;
        context.StandInFrameAddresses[0] = context.Rsp;
        context.StandInFrameCount = 1;
        return;
    }
    StoreFrames(capture, first, context);
}

// Captures the calling thread without a signal. The parameter from is a return address in the
// frame that should come first; the frames inside it, including this function, are dropped. If no
// frame matches, the whole walk is kept. General registers other than Rip, Rsp and Rbp stay zero.
void CaptureStack(CONTEXT& context, const void* from)
{
    std::memset(&context, 0, sizeof context);
    Capture capture;
    _Unwind_Backtrace(CollectFrame, &capture);
    unsigned first = 0;
    for (unsigned i = 0; i < capture.count; ++i) {
        if (capture.ips[i] == reinterpret_cast<DWORD64>(from)) {
            first = i;
            break;
        }
    }
    StoreFrames(capture, first, context);
    context.ContextFlags = CONTEXT_FULL;
    context.StandInThreadId = static_cast<DWORD>(syscall(SYS_gettid));
    if (context.StandInFrameCount > 0) {
        // The first stored frame supplies the instruction pointer, so Rip is normally the
        // call-site address, one byte before the return address passed as from. ExceptionAddress
        // in RaiseException and Guard inherits that value.
        context.Rip = context.StandInFrames[0];
        context.Rsp = context.StandInFrameAddresses[0];
    }
    context.Rbp = reinterpret_cast<DWORD64>(__builtin_frame_address(0));
}

// Reads the task directory with raw system calls into a stack buffer, because opendir would
// allocate. Returns at most max ids; further threads are read but dropped, and a directory that
// cannot be opened gives 0.
std::size_t ListThreads(DWORD* ids, std::size_t max)
{
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t count = 0;
    // The kernel writes records with 64-bit fields into this buffer, hence the alignment. Each
    // call returns as many whole records as fit, so the outer loop repeats until it gets 0 for the
    // end or a negative value for an error.
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            auto* entry = reinterpret_cast<dirent64*>(buffer + offset);
            // Records vary in length, so the next one is found through d_reclen. The offset moves
            // on before the name is parsed; entry still points at the current record.
            offset += entry->d_reclen;
            DWORD id = 0;
            bool numeric = entry->d_name[0] != '\0';
            for (const char* p = entry->d_name; *p; ++p) {
                // This rejects the "." and ".." entries. A name such as "1207" builds up as 1, 12,
                // 120, 1207.
                if (*p < '0' || *p > '9') {
                    numeric = false;
                    break;
                }
                id = id * 10 + static_cast<DWORD>(*p - '0');
            }
            if (numeric && count < max)
                ids[count++] = id;
        }
    }
    close(fd);
    return count;
}

// Gets the context of any thread of this process. The own thread is walked directly; another is
// sent a signal and answers through g_request. It must stay out of line, since
// __builtin_return_address(0) has to name the real caller. On false the caller's context is left
// untouched.
__attribute__((noinline)) bool ContextOfThread(DWORD threadId, CONTEXT& context)
{
    if (threadId == static_cast<DWORD>(syscall(SYS_gettid))) {
        CaptureStack(context, __builtin_return_address(0));
        return true;
    }
    static std::once_flag installed;
    // The handler has to be in place before the first tgkill, because the default action of a
    // real-time signal ends the process. SA_RESTART lets many system calls of the interrupted
    // thread resume instead of failing with EINTR.
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = OnCaptureSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(CaptureSignal(), &action, nullptr);
    });
    // One request at a time; a second asker waits (briefly) for the first.
    for (int spins = 0; g_requestBusy.test_and_set(); ++spins) {
        // With pauses of one millisecond, this gives up after roughly two seconds.
        if (spins > 2000)
            return false;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    g_request.threadId = threadId;
    g_request.state.store(1);
    bool answered = false;
    // tgkill fails at once when the thread no longer exists, and the wait is then skipped.
    // Otherwise the thread has 500 pauses of a millisecond, about half a second, to answer; one
    // that blocks the signal runs into that limit.
    if (syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), CaptureSignal()) == 0) {
        for (int waited = 0; waited < 500; ++waited) {
            if (g_request.state.load() == 2) {
                answered = true;
                break;
            }
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (answered)
        std::memcpy(&context, &g_request.context, sizeof context);
    // The request is closed before the flag is released, so that the next asker starts from an
    // idle mailbox.
    g_request.state.store(0);
    g_requestBusy.clear();
    return answered;
}

// Digits are produced from the lowest up and then reversed. The value 0x2a with minDigits 4 is
// collected as a, 2, 0, 0 and written as "002a". No terminator is written; the caller uses the
// returned length. Padding stops at 32 characters, while a 64-bit value needs at most 16.
std::size_t FormatHex(char* out, unsigned long long value, int minDigits, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[32];
    int n = 0;
    do {
        reversed[n++] = digits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    while (n < minDigits && n < 32)
        reversed[n++] = '0';
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return static_cast<std::size_t>(n);
}

// Works like FormatHex without padding: the do-while makes zero come out as "0", the longest
// 64-bit value has 20 digits, and no terminator is written.
std::size_t FormatDec(char* out, unsigned long long value)
{
    char reversed[32];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return static_cast<std::size_t>(n);
}

} // namespace Win32Crash::Internal

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Crash::Internal;

namespace {

// ---- registrations ---------------------------------------------------------------------------

constexpr int kMaxVectored = 128;
// The list in dispatch order. Changed under g_vectoredMutex by copying; read lock-free.
struct VectoredList {
    // handlers and handles are parallel arrays. A handle identifies one registration, so the same
    // function can be registered twice and removed separately.
    PVECTORED_EXCEPTION_HANDLER handlers[kMaxVectored];
    PVOID handles[kMaxVectored];
    int count = 0;
};
std::mutex g_vectoredMutex;
// One list is current and the other is the workspace for the next change. A writer fills the
// workspace completely and then switches g_vectoredCurrent, so a half-built list is never the one
// the index names.
VectoredList g_vectoredLists[2];
std::atomic<int> g_vectoredCurrent{0};
// Starts at 1 so that the first handle is not null, which AddVectoredExceptionHandler returns for
// failure.
std::atomic<std::uintptr_t> g_nextHandle{1};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_topLevelFilter{nullptr};

// The guards active on this thread, innermost first.
struct GuardFrame {
    // These point at the arguments of the Guard call that owns the frame, and the frame itself is
    // a local there. The chain is valid only because Guard unlinks its frame before it returns.
    const std::function<LONG(PEXCEPTION_POINTERS)>* filter;
    const std::function<void(DWORD)>* handler;
    GuardFrame* outer;
};
thread_local GuardFrame* t_innermostGuard = nullptr;
// Set while this thread dispatches a fault; a second fault meanwhile ends the process.
thread_local bool t_inFault = false;
// The C++ exception object last offered to the vectored handlers on this thread.
thread_local const void* t_lastDispatchedObject = nullptr;

// Thrown to unwind from RaiseException to the guard whose filter chose to handle.
struct SehUnwind {
    // Compared by address, so that inner guards can tell that the unwinding is meant for a guard
    // further out and let it pass.
    GuardFrame* target;
    DWORD code;
};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// Indexed by signal number and filled when the handlers are installed. OnFault uses it to hand a
// fault back to whoever handled it before.
struct sigaction g_previousActions[64];

// Ends the process by the signal itself, so that the parent sees the true cause. The default
// action comes first, otherwise the signal would come back to our handler; then it is unblocked,
// because the kernel blocks a signal while its handler runs. The exit is a fallback, for example
// 139 for SIGSEGV (11).
[[noreturn]] void EndWithSignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), signal);
    _exit(128 + signal);
}

[[noreturn]] void EndWithCode(DWORD code)
{
    // An exit status keeps only eight bits. Code 0xC0000005 ends with 5, while 0xE0000000 has a
    // zero low byte and would look like success, so it becomes 1.
    const int status = static_cast<int>(code & 0xff);
    _exit(status != 0 ? status : 1);
}

// Maps the signal and its si_code to a Windows exception code and fills in the parameters that
// depend on them. For SIGSEGV only the address is set here; OnFault adds the access kind, since
// that comes from the saved registers.
DWORD CodeForSignal(const siginfo_t* info, EXCEPTION_RECORD& record)
{
    record.NumberParameters = 0;
    switch (info->si_signo) {
    case SIGSEGV: {
        // The page-fault error code says whether the access was a write (bit 1) or an
        // instruction fetch (bit 4).
        record.NumberParameters = 2;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRALN)
            return EXCEPTION_DATATYPE_MISALIGNMENT;
        record.NumberParameters = 3;
        record.ExceptionInformation[0] = 0;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
        record.ExceptionInformation[2] = static_cast<ULONG_PTR>(info->si_code);
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGILL:
        return (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                            : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
        return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
        return EXCEPTION_NONCONTINUABLE_EXCEPTION;
    }
}

const VectoredList& CurrentVectored()
{
    // The acquire pairs with the release store in the functions that change the list, so the
    // entries written before the switch are visible here.
    return g_vectoredLists[g_vectoredCurrent.load(std::memory_order_acquire)];
}

// Asks the vectored handlers. True when one of them answers "continue execution".
bool DispatchVectored(PEXCEPTION_POINTERS pointers)
{
    const VectoredList& list = CurrentVectored();
    for (int i = 0; i < list.count; ++i) {
        if (list.handlers[i](pointers) == EXCEPTION_CONTINUE_EXECUTION)
            return true;
    }
    return false;
}

// ContinueExecution makes the caller return to the interrupted or raising code. HandledByGuard
// comes with the chosen frame. Unhandled makes the caller end the process.
enum class Outcome { ContinueExecution, HandledByGuard, Unhandled };

// The guards from `from` outwards, then the top-level filter.
Outcome DispatchFrames(PEXCEPTION_POINTERS pointers, GuardFrame* from, GuardFrame** handler)
{
    for (GuardFrame* frame = from; frame; frame = frame->outer) {
        // A filter runs with the guards outside its own frame active, as on Windows.
        GuardFrame* saved = t_innermostGuard;
        t_innermostGuard = frame->outer;
        // Filters run before any unwinding, with the frames of the failing code still on the
        // stack. An answer other than the two tested below passes the exception on to the next
        // guard outwards.
        const LONG answer = (*frame->filter)(pointers);
        t_innermostGuard = saved;
        if (answer == EXCEPTION_EXECUTE_HANDLER) {
            *handler = frame;
            return Outcome::HandledByGuard;
        }
        if (answer == EXCEPTION_CONTINUE_EXECUTION)
            return Outcome::ContinueExecution;
    }
    // An answer of EXCEPTION_EXECUTE_HANDLER from the top-level filter is not told apart from a
    // refusal: both give Unhandled, as there is no guard left whose handler could run.
    if (auto filter = g_topLevelFilter.load()) {
        if (filter(pointers) == EXCEPTION_CONTINUE_EXECUTION)
            return Outcome::ContinueExecution;
    }
    return Outcome::Unhandled;
}

bool AnyoneListens()
{
    return CurrentVectored().count > 0 || t_innermostGuard != nullptr || g_topLevelFilter.load() != nullptr;
}

// Order matters here: vectored handlers first, then guards and the top-level filter, then the end
// of the process. The record and context are locals, so handlers may use the pointers only during
// the call. Each path that resumes clears t_inFault and restores errno.
void OnFault(int signal, siginfo_t* info, void* ucontext)
{
    const int savedErrno = errno;
    if (t_inFault || !AnyoneListens()) {
        // A fault while a fault is being handled, or nobody to tell: let the handler that was
        // there before us (or the default action) have it.
        const struct sigaction& previous = g_previousActions[signal];
        // A nested fault is not passed to the previous handler; it ends the process at once, which
        // prevents endless recursion through a failing handler.
        if (t_inFault || previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN)
            EndWithSignal(signal);
        sigaction(signal, &previous, nullptr);
        errno = savedErrno;
        return;   // the instruction faults again and reaches the previous handler
    }
    t_inFault = true;

    EXCEPTION_RECORD record{};
    record.ExceptionCode = CodeForSignal(info, record);
    CONTEXT context;
    ContextFromSignal(ucontext, context);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    if (signal == SIGSEGV) {
        // x86 page-fault error code: bit 1 write, bit 4 instruction fetch.
        const auto* uc = static_cast<const ucontext_t*>(ucontext);
        const auto err = static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_ERR]);
        // Fetch is tested before write. Typical user-mode values: 0x4 for a read gives 0, 0x6 for
        // a write gives 1 and 0x14 for an instruction fetch gives 8, the numbers Windows uses for
        // an access violation.
        record.ExceptionInformation[0] = (err & 0x10) ? 8 : ((err & 0x2) ? 1 : 0);
    }
    // Breakpoints and single steps can be resumed as a matter of course, so they stay unflagged.
    // The flag only informs the handlers here; an answer to continue is honoured for the other
    // codes too.
    if (record.ExceptionCode != EXCEPTION_BREAKPOINT && record.ExceptionCode != EXCEPTION_SINGLE_STEP)
        record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    g_lastFault.record = &record;
    g_lastFault.signal = signal;
    g_lastFault.code = info->si_code;
    g_lastFault.address = info->si_addr;

    EXCEPTION_POINTERS pointers{&record, &context};
    // Returning from the signal handler resumes the interrupted code from the state the kernel
    // saved. After a memory fault the same instruction runs again, so a handler that answers
    // "continue" must have removed the cause.
    if (DispatchVectored(&pointers)) {
        t_inFault = false;
        errno = savedErrno;
        return;
    }
    GuardFrame* handler = nullptr;
    const Outcome outcome = DispatchFrames(&pointers, t_innermostGuard, &handler);
    if (outcome == Outcome::ContinueExecution) {
        t_inFault = false;
        errno = savedErrno;
        return;
    }
    if (outcome == Outcome::HandledByGuard) {
        // The faulting thread cannot be resumed at its guard: run the guard's handler block here,
        // then end the process as the fault would have.
        t_innermostGuard = handler->outer;
        (*handler->handler)(record.ExceptionCode);
    }
    EndWithSignal(signal);
}

void InstallFaultHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Symbols();
        for (int signal : kFaultSignals) {
            struct sigaction action {};
            action.sa_sigaction = OnFault;
            // SA_ONSTACK moves the handler to the alternate stack. After a stack overflow there is
            // no room left on the normal stack, and the handler could not even start there.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, &g_previousActions[signal]);
        }
    });
}

// The calling thread's alternate signal stack, released when the thread ends.
struct AlternateStack {
    void* memory = nullptr;
    std::size_t size = 0;
    ~AlternateStack()
    {
        if (!memory)
            return;
        // The alternate stack is switched off before its memory is unmapped; otherwise a signal
        // late in the thread's life would be delivered onto an unmapped address.
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        sigaltstack(&disable, nullptr);
        munmap(memory, size);
    }
};
thread_local AlternateStack t_alternateStack;

// Room for the report and dump code that runs on it (it is committed only as it is used).
constexpr std::size_t kAlternateStackSize = 8u << 20;

// Second half of RaiseException. It returns only when a filter answers "continue". If a guard
// handles the exception, a SehUnwind is thrown, which runs the destructors between the raise and
// that guard; code in between that swallows it with catch (...) would stop it from arriving.
void WithGuardsOf(GuardFrame* frame, PEXCEPTION_POINTERS pointers, DWORD code)
{
    GuardFrame* handler = nullptr;
    const Outcome outcome = DispatchFrames(pointers, frame, &handler);
    if (outcome == Outcome::ContinueExecution)
        return;
    if (outcome == Outcome::HandledByGuard)
        throw SehUnwind{handler, code};
    EndWithCode(code);
}

} // namespace

namespace Win32Seh {

DWORD CurrentThreadId()
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}

// Installs the handlers once for the process and an alternate stack for each calling thread.
// Failure is silent and leaves memory null, so the next call on that thread tries again. Repeated
// calls are cheap, which matters because each Guard makes one.
void PrepareThread()
{
    InstallFaultHandlers();
    if (t_alternateStack.memory)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= kAlternateStackSize)
        return;   // the thread already has a big enough one
    // The mapping is 8 MiB of address space per thread. MAP_NORESERVE and demand paging keep the
    // real cost to the pages touched.
    void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAlternateStackSize);
        return;
    }
    t_alternateStack.memory = memory;
    t_alternateStack.size = kAlternateStackSize;
}

// Runs body and returns false if it ends normally, true if this guard handled an exception. There
// are two ways in: a SehUnwind, whose filter was already asked by DispatchFrames, and an ordinary
// C++ exception, whose filter is asked here, after the body has been unwound.
__attribute__((noinline)) bool Guard(const std::function<void()>& body, const std::function<LONG(PEXCEPTION_POINTERS)>& filter,
           const std::function<void(DWORD code)>& handler)
{
    PrepareThread();
    GuardFrame frame{&filter, &handler, t_innermostGuard};
    t_innermostGuard = &frame;
    // Unlinks the frame on each way out, including a rethrow. It stands outside the try block, so
    // it is not yet destroyed while a catch clause runs; that is why the clauses reset
    // t_innermostGuard themselves before calling the filter or handler.
    struct Pop {
        GuardFrame& frame;
        ~Pop() { t_innermostGuard = frame.outer; }
    } pop{frame};

    try {
        body();
        return false;
    } catch (const SehUnwind& unwind) {
        // With an inner and an outer guard active and the outer one chosen, the inner guard
        // catches the SehUnwind first, sees another target and rethrows it.
        if (unwind.target != &frame)
            throw;
        t_innermostGuard = frame.outer;
        handler(unwind.code);
        return true;
    } catch (...) {
        t_innermostGuard = frame.outer;
        const std::exception_ptr current = std::current_exception();
        static_assert(sizeof(std::exception_ptr) == sizeof(void*));
        // Relies on exception_ptr being a single pointer to the thrown object, as in libstdc++;
        // the assertion above checks only the size.
        const void* object = *reinterpret_cast<void* const*>(&current);
        const std::exception* asStd = nullptr;
        try {
            // Rethrowing inside the catch clause is a way to ask whether the object derives from
            // std::exception. The pointer taken stays usable after the inner try because the outer
            // clause and current both keep the object alive.
            throw;
        } catch (const std::exception& e) {
            asStd = &e;
        } catch (...) {
        }
        EXCEPTION_RECORD record{};
        record.ExceptionCode = EXCEPTION_CXX_THROW;
        record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        // Parameters in order: the marker value, the thrown object, its type_info, and the object
        // as std::exception or null when it is of another type.
        record.NumberParameters = 4;
        record.ExceptionInformation[0] = EXCEPTION_CXX_MAGIC;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(object);
        record.ExceptionInformation[2] = reinterpret_cast<ULONG_PTR>(current.__cxa_exception_type());
        record.ExceptionInformation[3] = reinterpret_cast<ULONG_PTR>(asStd);
        CONTEXT context;
        CaptureStack(context, __builtin_return_address(0));
        record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
        EXCEPTION_POINTERS pointers{&record, &context};
        // A rethrown exception keeps its object, so when it passes from an inner to an outer guard
        // the address matches and the vectored handlers are not asked again. Their answer is
        // ignored, because the body has already been unwound and cannot be continued.
        if (t_lastDispatchedObject != object) {
            t_lastDispatchedObject = object;
            DispatchVectored(&pointers);
        }
        if (filter(&pointers) == EXCEPTION_EXECUTE_HANDLER) {
            t_lastDispatchedObject = nullptr;
            handler(EXCEPTION_CXX_THROW);
            return true;
        }
        // Any other filter answer, "continue execution" included, sends the exception on to the
        // next enclosing guard or catch clause.
        throw;
    }
}

} // namespace Win32Seh

// Copies the current list into the spare one with the new entry at one end, then publishes it.
// With A and B registered, a nonzero first gives new, A, B and zero gives A, B, new. A full list
// sets the last error and leaves everything as it was.
PVOID AddVectoredExceptionHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler)
{
    if (!handler)
        return nullptr;
    Win32Seh::PrepareThread();
    std::lock_guard lock(g_vectoredMutex);
    const int current = g_vectoredCurrent.load();
    const VectoredList& from = g_vectoredLists[current];
    if (from.count >= kMaxVectored) {
        SetLastError(8);   // ERROR_NOT_ENOUGH_MEMORY
        return nullptr;
    }
    VectoredList& to = g_vectoredLists[1 - current];
    // The handle is a running number cast to a pointer, not an address; it must not be
    // dereferenced.
    const auto handle = reinterpret_cast<PVOID>(g_nextHandle.fetch_add(1));
    to.count = 0;
    if (first) {
        to.handlers[to.count] = handler;
        to.handles[to.count++] = handle;
    }
    for (int i = 0; i < from.count; ++i) {
        to.handlers[to.count] = from.handlers[i];
        to.handles[to.count++] = from.handles[i];
    }
    if (!first) {
        to.handlers[to.count] = handler;
        to.handles[to.count++] = handle;
    }
    g_vectoredCurrent.store(1 - current, std::memory_order_release);
    return handle;
}

// Copies all entries but the matching one, keeping their order. If the handle is unknown, the
// index is not switched, so the copy just made has no effect and the result is 0.
ULONG RemoveVectoredExceptionHandler(PVOID handle)
{
    std::lock_guard lock(g_vectoredMutex);
    const int current = g_vectoredCurrent.load();
    const VectoredList& from = g_vectoredLists[current];
    VectoredList& to = g_vectoredLists[1 - current];
    to.count = 0;
    bool found = false;
    for (int i = 0; i < from.count; ++i) {
        if (from.handles[i] == handle && !found) {
            found = true;
            continue;
        }
        to.handlers[to.count] = from.handlers[i];
        to.handles[to.count++] = from.handles[i];
    }
    if (!found)
        return 0;
    g_vectoredCurrent.store(1 - current, std::memory_order_release);
    return 1;
}

// Returns the filter that was set before, so that a caller can chain to it or restore it. Passing
// null removes the filter.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    Win32Seh::PrepareThread();
    return g_topLevelFilter.exchange(filter);
}

// Unlike a fault, this runs on the thread's normal stack in ordinary code, so it can return to the
// caller or throw to a guard. It stays out of line so that the return address, and with it
// ExceptionAddress, belongs to the caller.
__attribute__((noinline)) void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
    // ExceptionInformation has a fixed size, so a larger count is cut to that limit before the
    // copy loop uses it.
    record.NumberParameters = numberOfArguments > EXCEPTION_MAXIMUM_PARAMETERS ? EXCEPTION_MAXIMUM_PARAMETERS
                                                                                : numberOfArguments;
    for (DWORD i = 0; i < record.NumberParameters && arguments; ++i)
        record.ExceptionInformation[i] = arguments[i];
    CONTEXT context;
    CaptureStack(context, __builtin_return_address(0));
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    EXCEPTION_POINTERS pointers{&record, &context};
    // A "continue" answer from a vectored handler is honoured only for continuable exceptions;
    // with the noncontinuable flag the guards are asked next.
    if (DispatchVectored(&pointers) && (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0)
        return;
    WithGuardsOf(t_innermostGuard, &pointers, code);
}

__attribute__((noinline)) void RtlCaptureContext(PCONTEXT context)
{
    if (context)
        CaptureStack(*context, __builtin_return_address(0));   // the caller's state, as on Windows
}

// The handle is simply the thread id, so nothing is opened and the access and inheritance
// arguments have no effect. Existence is checked through the task directory: id 1234 becomes
// "/proc/self/task/1234". The thread may still end after the check.
HANDLE OpenThread(DWORD, BOOL, DWORD threadId)
{
    char path[64] = "/proc/self/task/";
    std::size_t n = std::strlen(path);
    n += FormatDec(path + n, threadId);
    path[n] = '\0';
    if (threadId == 0 || access(path, F_OK) != 0) {
        SetLastError(87);   // ERROR_INVALID_PARAMETER
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(threadId));
}

// Takes a handle from OpenThread and turns it back into the id. A missing context is reported with
// the same error as a null handle. Every failure of ContextOfThread is reported as a timeout, also
// when the thread has already ended.
BOOL GetThreadContext(HANDLE thread, PCONTEXT context)
{
    const auto threadId = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(thread));
    if (!context || threadId == 0) {
        SetLastError(6);   // ERROR_INVALID_HANDLE
        return FALSE;
    }
    if (!ContextOfThread(threadId, *context)) {
        SetLastError(258);   // WAIT_TIMEOUT
        return FALSE;
    }
    return TRUE;
}
