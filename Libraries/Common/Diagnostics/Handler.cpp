/*
 * Manages the life cycle of the failure handler: SetFlags stores the flag word and applies it,
 * Initialize gives a thread its own Handler, and Execute runs work directly or under the guard, as
 * the word says. The instance count lets SetFlags refuse changes that come too late.
 */
#include "Diagnostics/Handler.h"
#include "Diagnostics/HandlerState.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::Exception {

namespace Internal {

std::uint64_t g_handlerFlags = 0;
bool g_globalInitialized = false;
std::atomic<int> g_instanceCount{0};
std::mutex g_alreadyCrashedLock;
thread_local std::unique_ptr<Handler> t_handler;
thread_local MinidumpActions t_minidumpActions;

} // namespace Internal

using namespace Internal;

namespace {

const char* const kSetFlagsTooLate =
    "Handler::SetFlags should be set before instantiation of secondary threads";

} // namespace

Handler::Handler()
{
    ++g_instanceCount;
    if (!g_globalInitialized)
        GlobalSetUp();
    ThreadSetUp();
}

Handler::~Handler()
{
    --g_instanceCount;
}

void Handler::Initialize()
{
    if (g_handlerFlags == 0 || t_handler)
        return;
    // The thread owns it, so the thread's end runs the destructor and lowers the count.
    t_handler = std::make_unique<Handler>();
}

bool Handler::s_guardsExecution = false;

void Handler::Execute(const std::function<void()>& fn)
{
    // Tested ahead of the mode, so that an empty function throws to the caller with or without the
    // guard.
    if (!fn)
        throw std::bad_function_call();
    if (!GuardsExecution()) {
        fn();
        return;
    }
    RunGuarded(fn, NotifyFunction{});
}

void Handler::SetFlags(std::uint64_t flags)
{
    constexpr std::uint64_t perThreadRecorders = DetectExceptionLoops | RecordLastException;
    const bool touches = (flags & perThreadRecorders) != 0 || (g_handlerFlags & perThreadRecorders) != 0;
    const int instances = g_instanceCount.load();
    // A single handler is acceptable only when it is the calling thread's own.
    const bool tooLate = instances > 1 || (instances == 1 && !t_handler);
    if (touches && tooLate) {
        std::cerr << kSetFlagsTooLate << std::endl;
        KillCurrentProcess();
        throw std::runtime_error(kSetFlagsTooLate);
    }
    // Comes before the new word is stored, because it undoes what the previous one installed.
    UninstallForNewFlags();
    g_handlerFlags = flags;
    s_guardsExecution = (flags & GuardExecute) != 0;
    GlobalSetUp();
}

std::uint64_t Handler::GetFlags()
{
    return g_handlerFlags;
}

Handler* Handler::GetThreadLocalHandler()
{
    return t_handler.get();
}

} // namespace Qyr::Oskel::Exception
