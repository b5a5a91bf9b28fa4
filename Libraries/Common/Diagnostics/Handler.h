#pragma once
// The process-wide exception handler. The host sets the flag word once at start-up (SetFlags),
// before it starts secondary threads; every thread that wants protection calls Initialize first
// and runs its work through Execute (the BackgroundWorker threads do both). With a zero flag
// word the handler does nothing at all.
//
// The class has no data of its own: all state is static or thread-local (see Handler.cpp). The
// crash path (reports, dumps, the user's answer) plugs in behind HandleException.

#include "CommonExport.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

struct EXCEPTION_POINTERS;
struct CONTEXT;

namespace Qyr::Oskel::Exception {

struct Notification;

// Receives a caught failure for the user; may be empty.
using NotifyFunction = std::function<void(std::shared_ptr<Notification>)>;

// The user's answer to the crash question.
struct MinidumpActions {
    bool generate = true;                       // write reports and dumps
    bool allLevels = false;                     // basic, standard and detailed in turn
    std::function<void()> onMinidumpCreated;    // called on the crashing thread afterwards
};

// What the handler does with a failure (replaceable with Handler::SetHandler).
using ExceptionHandlerFunction = std::function<void(EXCEPTION_POINTERS*, const NotifyFunction&)>;

// Bits of the handler's flag word.
enum HandlerFlag : std::uint64_t {
    EnableReports = 0x001,
    InstallUnhandledFilter = 0x002,
    DetectExceptionLoops = 0x004,
    RecordLastException = 0x008,
    KillProcess = 0x010,
    PrintExceptionInfo = 0x020,
    PrintCallStack = 0x040,
    AlwaysNotify = 0x080,
    GuardExecute = 0x100,
    DetectHeapCorruption = 0x400,
};

class COMMON_EXPORT Handler {
public:
    // Counts the handler; runs the global set-up once, then the set-up of the calling thread.
    Handler();
    // Uncounts it; what the thread's set-up registered stays registered.
    ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // Creates the calling thread's handler when the flag word is non-zero and the thread has
    // none yet; otherwise does nothing.
    static void Initialize();

    // Runs fn. Without GuardExecute exceptions pass to the caller. With it, an exception that
    // escapes fn goes to the crash path and Execute returns normally afterwards (with KillProcess
    // the process ends instead, exit code 3); a memory fault in fn is reported, then the process
    // ends with the fault's signal: the faulting thread's state cannot be trusted. An empty fn
    // throws std::bad_function_call.
    static void Execute(const std::function<void()>& fn);

    // Sets the flag word. Refused ("Handler::SetFlags should be set before instantiation of
    // secondary threads", std::runtime_error) when the old or new word touches the per-thread
    // recorders (0x004, 0x008) and handlers of other threads exist already.
    static void SetFlags(std::uint64_t flags);
    static std::uint64_t GetFlags();

    // Runs fn through FilterWarnings (a Warning goes to notify, never to the crash path), guarded
    // like Execute; a crash is notified through notify (or NotifyException).
    static void ExecuteOrNotify(const std::function<void()>& fn, const NotifyFunction& notify);
    // True when GuardExecute is set: Execute and ExecuteOrNotify run their work under the guard.
    // Without it they call the work in place, which a caller on a hot path may do itself.
    static bool GuardsExecution() noexcept { return s_guardsExecution; }
    // When true the last-exception recorder also keeps a call stack of every exception.
    static void SetMonitorAllThread(bool monitor);
    static void SetHandler(const ExceptionHandlerFunction& handler);
    static void ResetHandler();

private:
    // GuardExecute of the flag word, kept by SetFlags for the inline GuardsExecution.
    static bool s_guardsExecution;

    static Handler* GetThreadLocalHandler();
    static void GlobalSetUp();
    static void ThreadSetUp();
    // SetFlags' undoing of the previous word's top-level filter and this thread's recorders.
    static void UninstallForNewFlags();

    // Runs fn under the guard; see Execute.
    static void RunGuarded(const std::function<void()>& fn, const NotifyFunction& notify);
    static void FilterWarnings(const std::function<void()>& fn, const NotifyFunction& notify);

    // The crash path (CrashHandler.cpp). "Pointers" is the failure's record and context.
    static void HandleException(EXCEPTION_POINTERS* pointers);
    static void HandleException(EXCEPTION_POINTERS* pointers, const NotifyFunction& notify);
    static void DefaultExceptionHandler(EXCEPTION_POINTERS* pointers, const NotifyFunction& notify);
    static std::int32_t HandleUncaughtExceptions(EXCEPTION_POINTERS* pointers);
    static std::int32_t HandleSuspiciousExceptionLoop(EXCEPTION_POINTERS* pointers);
    static std::int32_t HandleHeapCorruption(EXCEPTION_POINTERS* pointers);
    static std::int32_t RegisterLastExceptionOnThread(EXCEPTION_POINTERS* pointers);
    static void TerminateHandler();
    static void ReportAndDump(EXCEPTION_POINTERS* pointers, std::string message, const NotifyFunction& notify);
    static std::ostringstream GetReport(EXCEPTION_POINTERS* pointers);
    static std::ostringstream GetAndPrintExceptionInfo(EXCEPTION_POINTERS* pointers);
    static std::exception_ptr ConvertToExceptionPtr(EXCEPTION_POINTERS* pointers, const std::string& message,
                                                    const std::ostringstream& report);
    static MinidumpActions AskUserForMinidump(std::exception_ptr exception, const NotifyFunction& notify);
    static void CreateReports(EXCEPTION_POINTERS* pointers);
    static void GenerateAllLevelsDump(EXCEPTION_POINTERS* pointers);
    // Ends the process with a failure exit code when KillProcess is set; otherwise returns.
    static void KillCurrentProcess();
    static void PrintStack(CONTEXT* context);
};

} // namespace Qyr::Oskel::Exception
