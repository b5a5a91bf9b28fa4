// The exception handler's crash path: the set-ups, the guard of Execute and ExecuteOrNotify, the
// vectored handlers, the top-level filter and the terminate handler, and the reporting sequence
// (report text, the Error that carries it, the user's answer, bug reports and dumps).
#include "Diagnostics/BugReport.h"
#include "Diagnostics/Exception.h"
#include "Diagnostics/Handler.h"
#include "Diagnostics/HandlerState.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Diagnostics/Notification.h"

#include <excpt.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace Qyr::Oskel::Exception {

using namespace Internal;

namespace {

// When set, RegisterLastExceptionOnThread walks the stack for every exception it records, which
// costs time even for exceptions that are caught later.
bool g_monitorThreadExceptions = false;
// Set by HandleUncaughtExceptions under g_alreadyCrashedLock and never cleared, so the filter
// reports one crash per process at most.
bool g_alreadyCrashed = false;
// May be an empty function, in which case HandleException reports nothing.
ExceptionHandlerFunction g_defaultExceptionHandler;
// Null both when the filter is not installed and when it replaced none; UninstallForNewFlags tells
// the two apart by the flag.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

// Holds copies, because the pointers given to a handler are valid only during that call, while
// TerminateHandler may need the data later. The stack text is filled only when thread monitoring
// or stack printing is on.
struct LastException {
    bool valid = false;
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    std::string stack;
};

// The pointer and the address are kept for comparison only and never dereferenced.
struct LoopDetection {
    int count = 0;
    EXCEPTION_POINTERS* lastPointers = nullptr;
    PVOID lastAddress = nullptr;
    std::uint64_t lastTicks = 0;
};

// Set once termination begins, so that exceptions raised while reporting do not overwrite the
// record being reported.
thread_local bool t_terminating = false;
thread_local PVOID t_loopHandle = nullptr;
thread_local PVOID t_recorderHandle = nullptr;
thread_local PVOID t_heapHandle = nullptr;
thread_local LastException t_lastException;
thread_local LoopDetection t_loopDetection;
thread_local bool t_heapCorruptionReported = false;

bool Flag(std::uint64_t bit)
{
    return (g_handlerFlags & bit) != 0;
}

// The pointers with a private copy of the context, so that walking a stack never alters the
// context a later step uses.
struct PointersCopy {
    // The pointers refer to this object's own context member, so the object must outlive their use
    // and must not be copied. The exception record is shared with the source, not duplicated.
    explicit PointersCopy(const EXCEPTION_POINTERS* source)
        : context(*source->ContextRecord), pointers{source->ExceptionRecord, &context}
    {
    }
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
};

bool IsDebugCode(DWORD code)
{
    return code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP || code == DBG_PRINTEXCEPTION_C;
}

// The system clock in 100-nanosecond ticks.
std::uint64_t NowTicks()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count() /
                                      100);
}

} // namespace

// ---- set-up ----------------------------------------------------------------------------------

void Handler::GlobalSetUp()
{
    g_globalInitialized = true;
    // This replaces a handler set earlier, so a custom one has to be passed to SetHandler after
    // the global set-up.
    ResetHandler();
    if (Flag(EnableReports))
        MiniDumpGenerator::CreateDumpDirectory();
    if (Flag(InstallUnhandledFilter))
        g_previousFilter = SetUnhandledExceptionFilter(
            [](PEXCEPTION_POINTERS p) -> LONG { return HandleUncaughtExceptions(p); });
}

// Must not run twice on a thread without UninstallForNewFlags in between: the new handles would
// overwrite the stored ones, and the earlier recorder and loop handlers could no longer be
// removed.
void Handler::ThreadSetUp()
{
    Win32Seh::PrepareThread();
    if (Flag(RecordLastException)) {
        // The first argument 1 puts a handler at the front of the list, so the one added last runs
        // first: heap corruption, then loop detection, then this recorder.
        t_recorderHandle = AddVectoredExceptionHandler(
            1, [](PEXCEPTION_POINTERS p) -> LONG { return RegisterLastExceptionOnThread(p); });
        // One terminate handler for the process on this platform (it is per thread on Windows).
        std::set_terminate([] { TerminateHandler(); });
    }
    if (Flag(DetectExceptionLoops))
        t_loopHandle = AddVectoredExceptionHandler(
            1, [](PEXCEPTION_POINTERS p) -> LONG { return HandleSuspiciousExceptionLoop(p); });
    if (Flag(DetectHeapCorruption))
        t_heapHandle = AddVectoredExceptionHandler(
            1, [](PEXCEPTION_POINTERS p) -> LONG { return HandleHeapCorruption(p); });
    t_minidumpActions = MinidumpActions{};
}

// Must be called while g_handlerFlags still has the old flags, since they tell whether the filter
// was installed. The handler handles are thread-local, so only those of the calling thread are
// removed.
void Handler::UninstallForNewFlags()
{
    if (g_previousFilter) {
        SetUnhandledExceptionFilter(g_previousFilter);
        g_previousFilter = nullptr;
    } else if (Flag(InstallUnhandledFilter)) {
        // Our filter was installed over none: take it away again.
        SetUnhandledExceptionFilter(nullptr);
    }
    if (t_recorderHandle) {
        RemoveVectoredExceptionHandler(t_recorderHandle);
        t_recorderHandle = nullptr;
    }
    if (t_loopHandle) {
        RemoveVectoredExceptionHandler(t_loopHandle);
        t_loopHandle = nullptr;
    }
}

void Handler::SetMonitorAllThread(bool monitor)
{
    g_monitorThreadExceptions = monitor;
}

void Handler::SetHandler(const ExceptionHandlerFunction& handler)
{
    g_defaultExceptionHandler = handler;
}

void Handler::ResetHandler()
{
    g_defaultExceptionHandler = &Handler::DefaultExceptionHandler;
}

// ---- guarded execution -----------------------------------------------------------------------

void Handler::ExecuteOrNotify(const std::function<void()>& fn, const NotifyFunction& notify)
{
    // Without the guard, anything other than a Warning passes on to the caller.
    if (!GuardsExecution()) {
        FilterWarnings(fn, notify);
        return;
    }
    // Warnings are filtered inside the guard, so they end as notifications and do not start the
    // crash path.
    RunGuarded([&] { FilterWarnings(fn, notify); }, notify);
}

void Handler::FilterWarnings(const std::function<void()>& fn, const NotifyFunction& notify)
{
    try {
        fn();
    } catch (const Warning&) {
        if (notify)
            notify(std::make_shared<Notification>(std::current_exception()));
    }
}

void Handler::RunGuarded(const std::function<void()>& fn, const NotifyFunction& notify)
{
    // The second function reports the exception and stores the user's answer in t_minidumpActions;
    // the third then acts on that answer. Both run within this call, so capturing notify by
    // reference is sound.
    Win32Seh::Guard(
        fn,
        [&notify](PEXCEPTION_POINTERS pointers) -> LONG {
            HandleException(pointers, notify);
            return EXCEPTION_EXECUTE_HANDLER;
        },
        [](DWORD code) {
            if (t_minidumpActions.generate && t_minidumpActions.onMinidumpCreated)
                t_minidumpActions.onMinidumpCreated();
            // A thrown exception has been unwound cleanly; the process may go on unless told
            // otherwise. (A fault never returns here: the platform ends the process.)
            if (code == EXCEPTION_CXX_THROW)
                KillCurrentProcess();
        });
}

// ---- the crash path --------------------------------------------------------------------------

void Handler::HandleException(EXCEPTION_POINTERS* pointers)
{
    HandleException(pointers, NotifyFunction{});
}

void Handler::HandleException(EXCEPTION_POINTERS* pointers, const NotifyFunction& notify)
{
    // Held while the handler runs, including the wait for the user's answer, so a second thread
    // that crashes queues here or in HandleUncaughtExceptions.
    std::lock_guard lock(g_alreadyCrashedLock);
    if (g_defaultExceptionHandler)
        g_defaultExceptionHandler(pointers, notify);
}

void Handler::DefaultExceptionHandler(EXCEPTION_POINTERS* pointers, const NotifyFunction& notify)
{
    static const std::string message = "A unfiltered exception has been caught. Lumivo must be ended. \n";
    // ReportAndDump has a fallback of its own; this one applies when that fallback throws as well.
    try {
        ReportAndDump(pointers, message, notify);
    } catch (...) {
        CreateReports(pointers);
    }
}

std::int32_t Handler::HandleUncaughtExceptions(EXCEPTION_POINTERS* pointers)
{
    std::lock_guard lock(g_alreadyCrashedLock);
    // Any uncaught exception after the first is accepted without a second report.
    if (g_alreadyCrashed)
        return EXCEPTION_EXECUTE_HANDLER;
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // A debugger's exception is passed on and does not count as the crash: a real crash later
    // must still be reported.
    if (IsDebugCode(code))
        return EXCEPTION_CONTINUE_SEARCH;
    // Set before the Ctrl+C check, so an interrupt counts as the end of the process as well: it is
    // not reported, and neither is anything that follows it.
    g_alreadyCrashed = true;
    if (code == STATUS_CONTROL_C_EXIT)
        return EXCEPTION_EXECUTE_HANDLER;
    static const std::string message = "An uncaught exceptions has been detected. Lumivo must be ended. \r\n";
    ReportAndDump(pointers, message, NotifyFunction{});
    if (t_minidumpActions.onMinidumpCreated)
        t_minidumpActions.onMinidumpCreated();
    // A filter that was installed before ours gets its turn after the report, and its answer
    // decides how the system proceeds.
    if (g_previousFilter)
        return g_previousFilter(pointers);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::int32_t Handler::HandleSuspiciousExceptionLoop(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const DWORD code = record.ExceptionCode;
    if (IsDebugCode(code) || code == STATUS_CONTROL_C_EXIT)
        return EXCEPTION_CONTINUE_SEARCH;
    LoopDetection& loop = t_loopDetection;
    // Only a hardware-style fault counts: same pointers, same address and slot 2 empty. C++ throws
    // are left out, as a program may throw repeatedly from one place in normal use.
    const bool repetition = code != EXCEPTION_CXX_THROW && pointers == loop.lastPointers &&
                            record.ExceptionInformation[2] == 0 && record.ExceptionAddress == loop.lastAddress;
    const std::uint64_t now = NowTicks();
    // 1010000 ticks of 100 ns are 101 ms. For a fault that repeats faster, the count after each
    // call is 0, 1, 2, 3, and the fifth occurrence is reported. A slower repeat sets the count
    // back to 1. If the system clock is set back, the unsigned difference wraps to a huge value
    // and counts as slow.
    if (!repetition) {
        loop.count = 0;
    } else if (loop.lastTicks != 0 && now - loop.lastTicks >= 1010000) {
        loop.count = 1;
    } else {
        if (loop.count >= 3) {
            ReportAndDump(pointers, "A suspicious loop of exceptions has been detected. Lumivo must be ended. \r\n",
                          NotifyFunction{});
            KillCurrentProcess();
        }
        // Reached after a report only if KillCurrentProcess returned; the count then stays at 3 or
        // more, and the next fast repeat is reported again.
        loop.count += 1;
    }
    loop.lastPointers = pointers;
    loop.lastAddress = record.ExceptionAddress;
    loop.lastTicks = now;
    return EXCEPTION_CONTINUE_SEARCH;
}

std::int32_t Handler::HandleHeapCorruption(EXCEPTION_POINTERS* pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode != STATUS_HEAP_CORRUPTION || t_heapCorruptionReported)
        return EXCEPTION_CONTINUE_SEARCH;
    // Set before reporting, so that further corruption found by this thread while it writes the
    // report does not start another one.
    t_heapCorruptionReported = true;
    ReportAndDump(pointers, "Heap corruption detected", NotifyFunction{});
    if (t_minidumpActions.onMinidumpCreated)
        t_minidumpActions.onMinidumpCreated();
    KillCurrentProcess();
    return EXCEPTION_CONTINUE_SEARCH;
}

std::int32_t Handler::RegisterLastExceptionOnThread(EXCEPTION_POINTERS* pointers)
{
    if (t_terminating)
        return 1;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    LastException& last = t_lastException;
    // Slot 2 holds the type of a C++ exception. If it is nonzero and equal to the stored one, the
    // earlier record is kept, so throwing the same type again does not replace the first context.
    if (last.valid && last.record.ExceptionInformation[2] != 0 &&
        last.record.ExceptionInformation[2] == record.ExceptionInformation[2])
        return EXCEPTION_CONTINUE_SEARCH;
    last.record = record;
    last.context = *pointers->ContextRecord;
    last.valid = true;
    if (g_monitorThreadExceptions) {
        try {
            last.stack = SymbolHandler::GetStackDetails(&last.context, nullptr, 32);
        } catch (...) {
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void Handler::TerminateHandler()
{
    t_terminating = true;
    LastException& last = t_lastException;
    // An exception that nobody catches reaches std::terminate before any unwinding, so its
    // record is made here with the throwing thread's stack still in place.
    const std::exception_ptr current = std::current_exception();
    const std::exception* asStd = nullptr;
    if (current) {
        // Rethrowing is the way to learn whether the object is a std::exception. The pointer taken
        // in the catch block stays valid afterwards because current keeps the object alive.
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            asStd = &e;
        } catch (...) {
        }
        last.record = EXCEPTION_RECORD{};
        last.record.ExceptionCode = EXCEPTION_CXX_THROW;
        last.record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
        // Four parameters are the minimum GetThrownException accepts. Slot 3 stays zero for
        // objects that are not a std::exception, and slot 2 supplies the type name for
        // DescribeException.
        last.record.NumberParameters = 4;
        last.record.ExceptionInformation[0] = EXCEPTION_CXX_MAGIC;
        last.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(asStd);
        last.record.ExceptionInformation[2] = reinterpret_cast<ULONG_PTR>(current.__cxa_exception_type());
        last.record.ExceptionInformation[3] = reinterpret_cast<ULONG_PTR>(asStd);
        // Captures this function's own frame, so the reported address lies here and the code that
        // threw is found further up the stack.
        RtlCaptureContext(&last.context);
        last.record.ExceptionAddress = reinterpret_cast<PVOID>(last.context.Rip);
        last.valid = true;
        if (Flag(PrintCallStack))
            last.stack = SymbolHandler::GetStackDetails(&last.context, nullptr, 32);
    }
    // Without a current exception, as after a direct call of std::terminate, the last recorded
    // exception of this thread is reported instead. If there is none either, the process ends
    // without a report.
    if (last.valid) {
        std::string text;
        try {
            text = "A thread (id: " + std::to_string(Win32Seh::CurrentThreadId()) + ") is being abnormally terminated";
            std::cerr << text << std::endl;
            if (Flag(PrintCallStack))
                std::cerr << last.stack << std::endl;
        } catch (...) {
        }
        CONTEXT context = last.context;
        EXCEPTION_POINTERS pointers{&last.record, &context};
        ReportAndDump(&pointers, text, NotifyFunction{});
        if (t_minidumpActions.onMinidumpCreated)
            t_minidumpActions.onMinidumpCreated();
    }
    // A terminate handler must not return.
    std::abort();
}

void Handler::ReportAndDump(EXCEPTION_POINTERS* pointers, std::string message, const NotifyFunction& notify)
{
    try {
        // The report walks the stack and uses its own copy of the context, so the dump below still
        // starts from the original.
        PointersCopy forReport(pointers);
        std::ostringstream report = GetReport(&forReport.pointers);
        std::exception_ptr exception = ConvertToExceptionPtr(pointers, message, report);
        MinidumpActions answer = AskUserForMinidump(exception, notify);
        // Stored before any dump is written, because the callers read onMinidumpCreated from it
        // once this function returns.
        t_minidumpActions = std::move(answer);
        if (t_minidumpActions.generate) {
            if (t_minidumpActions.allLevels) {
                GenerateAllLevelsDump(pointers);
            } else {
                PointersCopy forDump(pointers);
                CreateReports(&forDump.pointers);
            }
        }
    } catch (...) {
        // If composing the report or asking the user fails, a report of the standard level is
        // written without an answer.
        MiniDumpGenerator::SetStandardMinidumpAsDefault();
        CreateReports(pointers);
    }
}

std::ostringstream Handler::GetAndPrintExceptionInfo(EXCEPTION_POINTERS* pointers)
{
    std::ostringstream out;
    try {
        out << DescribeException(pointers) << std::endl;
        if (Flag(PrintExceptionInfo))
            std::cerr << out.str();
    } catch (...) {
    }
    return out;
}

std::ostringstream Handler::GetReport(EXCEPTION_POINTERS* pointers)
{
    std::ostringstream report;
    {
        PointersCopy copy(pointers);
        report << GetAndPrintExceptionInfo(&copy.pointers).str();
    }
    // A failure here adds a note to the report, and the exception description gathered above is
    // kept.
    try {
        report << "Exception report" << std::endl;
        PointersCopy copy(pointers);
        WriteReportTextLocked(report, &copy.pointers);
        report << std::endl;
    } catch (...) {
        report << "ExceptionReport: an exception occurred" << std::endl;
    }
    CONTEXT context = *pointers->ContextRecord;
    PrintStack(&context);
    return report;
}

std::exception_ptr Handler::ConvertToExceptionPtr(EXCEPTION_POINTERS* pointers, const std::string& message,
                                                  const std::ostringstream& report)
{
    try {
        std::cerr << message << std::endl;
    } catch (...) {
    }
    try {
        // The result depends on the thrown object: an Error gets the report attached, another
        // std::exception becomes an Error with its what() text, and anything else, such as an
        // access violation, becomes an Error with the given message.
        if (const std::exception* thrown = GetThrownException(pointers->ExceptionRecord)) {
            if (auto* error = dynamic_cast<const Error*>(thrown)) {
                // The report is added to the thrown object itself, so whoever holds that exception
                // sees it too.
                auto* writable = const_cast<Error*>(error);
                *writable << Report(report.str());
                // Inside the guard that caught it, the exception being handled is the thrown
                // object itself: hand that on, so its own class (ErrorWithCode, ...) is kept.
                if (const std::exception_ptr current = std::current_exception())
                    return current;
                // Used when no exception is being handled, as in the filter. The copy has the
                // static type Error, so the members of a derived class are not carried over.
                return std::make_exception_ptr(*error);
            }
            Error error(thrown->what());
            error << Report(report.str());
            return std::make_exception_ptr(error);
        }
    } catch (...) {
        // fall through to the plain form
    }
    Error error(message);
    error << Report(report.str());
    return std::make_exception_ptr(error);
}

MinidumpActions Handler::AskUserForMinidump(std::exception_ptr exception, const NotifyFunction& notify)
{
    // With nobody to ask, the default actions apply at once and nothing blocks.
    if (!Flag(AlwaysNotify) && !notify)
        return MinidumpActions{};
    auto notification = std::make_shared<Notification>(std::move(exception));
    // get_future may be called only once per promise, so it is skipped when the notification
    // already has its future.
    if (!notification->future.valid())
        notification->future = notification->promise.get_future().share();
    std::shared_future<MinidumpActions> future = notification->future;
    if (notify)
        notify(notification);
    else
        NotifyException(notification);
    // Our reference is given up before waiting. If no receiver kept the notification, its promise
    // is destroyed here and get() throws broken_promise instead of blocking for ever;
    // ReportAndDump then writes its standard report.
    notification.reset();
    return future.get();
}

void Handler::CreateReports(EXCEPTION_POINTERS* pointers)
{
    if (!Flag(EnableReports))
        return;
    try {
        // Stops spdlog's background threads and drops its registered loggers before the report is
        // written. Code that runs after this must not expect to find a logger in the registry.
        spdlog::shutdown();
        WriteBugReport(pointers, MiniDumpGenerator::GetDefaultMinidumpType());
    } catch (...) {
        // If the full report fails, a plain dump is still attempted, without text or log line.
        MiniDumpGenerator::CreateMiniDump(pointers, MiniDumpGenerator::GetDefaultMinidumpType());
    }
}

void Handler::GenerateAllLevelsDump(EXCEPTION_POINTERS* pointers)
{
    // CreateReports and the level names both read the default type, so it is switched before each
    // report. The detailed type remains the default afterwards. Each report gets a fresh copy of
    // the context, because writing it walks the stack.
    MiniDumpGenerator::SetBasicMinidumpAsDefault();
    {
        PointersCopy copy(pointers);
        CreateReports(&copy.pointers);
    }
    MiniDumpGenerator::SetStandardMinidumpAsDefault();
    {
        PointersCopy copy(pointers);
        CreateReports(&copy.pointers);
    }
    MiniDumpGenerator::SetDetailedMinidumpAsDefault();
    {
        PointersCopy copy(pointers);
        CreateReports(&copy.pointers);
    }
}

void Handler::KillCurrentProcess()
{
    // Without the flag this returns, so callers must be ready to carry on after the call.
    if (!Flag(KillProcess))
        return;
    std::cerr << "Terminating Lumivo." << std::endl;
    // Ends the process without running destructors or atexit functions, which might depend on
    // state the crash has damaged.
    std::_Exit(kFatalExitCode);
}

// The walk may change the context it is given, which is why GetReport passes a copy.
void Handler::PrintStack(CONTEXT* context)
{
    if (!Flag(PrintCallStack))
        return;
    try {
        std::cerr << SymbolHandler::GetStackDetails(context, nullptr, 32) << std::endl;
    } catch (...) {
    }
}

} // namespace Qyr::Oskel::Exception
