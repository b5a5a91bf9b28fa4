#pragma once
// Who waits for whom: a thread that blocks until another thread has done something (a Call on a
// worker, the join of a worker) registers the wait for as long as it lasts. Code about to block
// on a thread that may itself be blocked on the caller asks here first and gives up instead of
// deadlocking (a blocking broadcast from a worker the GUI thread joins, a view source retired by
// the worker its delivery waits for).

#include "CommonExport.h"

#include <thread>

namespace Qyr::Oskel::Threading::Internal {

class COMMON_EXPORT ScopedThreadWait {
public:
    // The calling thread waits for `target` until this object is destroyed.
    explicit ScopedThreadWait(std::thread::id target);
    ~ScopedThreadWait();
    ScopedThreadWait(const ScopedThreadWait&) = delete;
    ScopedThreadWait& operator=(const ScopedThreadWait&) = delete;

private:
    std::thread::id m_target;
};

// True while `waiter` is inside a registered wait for `target`.
COMMON_EXPORT bool IsWaitingOn(std::thread::id waiter, std::thread::id target);
// True while the Qt application's thread is inside a registered wait for `target`.
COMMON_EXPORT bool ApplicationThreadWaitsOn(std::thread::id target);

} // namespace Qyr::Oskel::Threading::Internal
