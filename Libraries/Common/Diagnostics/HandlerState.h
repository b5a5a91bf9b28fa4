#pragma once
// The exception handler's process-wide and per-thread state, shared by its life-cycle part
// (Handler.cpp) and its crash path (CrashHandler.cpp). Not exported.

#include "Diagnostics/Handler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Qyr::Oskel::Exception::Internal {

// A fatal end never reports success to whoever started the process.
inline constexpr int kFatalExitCode = 3;

// Written only by SetFlags, at start-up; read without a lock.
extern std::uint64_t g_handlerFlags;
extern bool g_globalInitialized;
extern std::atomic<int> g_instanceCount;
// Held around every handling of a failure and the whole top-level filter.
extern std::mutex g_alreadyCrashedLock;

extern thread_local std::unique_ptr<Handler> t_handler;
// The default answer after the thread's set-up; the last answer this thread received afterwards.
extern thread_local MinidumpActions t_minidumpActions;

} // namespace Qyr::Oskel::Exception::Internal
