#include "Diagnostics/Handler.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Qyr::Oskel::Exception {

namespace {

// Written only by SetFlags, at start-up; read without a lock.
std::uint64_t g_handlerFlags = 0;
bool g_globalInitialized = false;
std::atomic<int> g_instanceCount{0};
// Held around every handling of a failure, so that a second crashing thread waits.
std::mutex g_alreadyCrashedLock;

thread_local std::unique_ptr<Handler> t_handler;
thread_local MinidumpActions t_minidumpActions;

const char* const kSetFlagsTooLate =
    "Handler::SetFlags should be set before instantiation of secondary threads";

std::string Describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "exception of unknown type";
    }
}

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
    t_handler = std::make_unique<Handler>();
}

void Handler::Execute(const std::function<void()>& fn)
{
    if (!fn)
        throw std::bad_function_call();
    if ((g_handlerFlags & GuardExecute) == 0) {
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
    const bool tooLate = instances > 1 || (instances == 1 && !t_handler);
    if (touches && tooLate) {
        std::cerr << kSetFlagsTooLate << std::endl;
        throw std::runtime_error(kSetFlagsTooLate);
    }
    g_handlerFlags = flags;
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

void Handler::GlobalSetUp()
{
    g_globalInitialized = true;
}

void Handler::ThreadSetUp()
{
    t_minidumpActions = MinidumpActions{};
}

void Handler::RunGuarded(const std::function<void()>& fn, const NotifyFunction& notify)
{
    try {
        fn();
        return;
    } catch (...) {
        HandleException(std::current_exception(), notify);
    }
    if (t_minidumpActions.generate && t_minidumpActions.onMinidumpCreated)
        t_minidumpActions.onMinidumpCreated();
}

void Handler::HandleException(const std::exception_ptr& failure, const NotifyFunction& notify)
{
    std::lock_guard lock(g_alreadyCrashedLock);
    // Without reports the failure is only described on standard error; the thread's answer is
    // the default one (nobody was asked).
    static const std::string message = "A unfiltered exception has been caught. Lumivo must be ended. \n";
    std::cerr << message << Describe(failure) << std::endl;
    t_minidumpActions = MinidumpActions{};
}

} // namespace Qyr::Oskel::Exception
