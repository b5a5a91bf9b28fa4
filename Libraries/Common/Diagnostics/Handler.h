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

namespace Qyr::Oskel::Exception {

class Notification;

// Receives a caught failure for the user; may be empty.
using NotifyFunction = std::function<void(std::shared_ptr<Notification>)>;

// The user's answer to the crash question.
struct MinidumpActions {
    bool generate = true;                       // write reports and dumps
    bool allLevels = false;                     // basic, standard and detailed in turn
    std::function<void()> onMinidumpCreated;    // called on the crashing thread afterwards
};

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
    // escapes fn goes to the crash path and Execute returns normally afterwards. An empty fn
    // throws std::bad_function_call.
    static void Execute(const std::function<void()>& fn);

    // Sets the flag word. Refused ("Handler::SetFlags should be set before instantiation of
    // secondary threads", std::runtime_error) when the old or new word touches the per-thread
    // recorders (0x004, 0x008) and handlers of other threads exist already.
    static void SetFlags(std::uint64_t flags);
    static std::uint64_t GetFlags();

private:
    static Handler* GetThreadLocalHandler();
    static void GlobalSetUp();
    static void ThreadSetUp();

    // Runs fn under the guard: an escaping exception is handed to HandleException, then the
    // thread's onMinidumpCreated runs when the answer asked for reports.
    static void RunGuarded(const std::function<void()>& fn, const NotifyFunction& notify);
    // Serialised by the crash lock: reports the failure (std::current_exception() is set).
    static void HandleException(const std::exception_ptr& failure, const NotifyFunction& notify);
};

} // namespace Qyr::Oskel::Exception
