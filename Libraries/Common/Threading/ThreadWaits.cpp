/*
 * Keeps a process-wide table of waiter and target thread pairs. A ScopedThreadWait adds an entry
 * when constructed and removes it when destroyed, and the two queries search the same table under
 * the same mutex. The answer is a snapshot: a wait may begin or end as soon as the lock is
 * released.
 */
#include "Threading/ThreadWaits.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Qyr::Oskel::Threading::Internal {

namespace {

struct ThreadWaitEntry {
    std::thread::id waiter;
    std::thread::id target;
    // Recorded by the waiter itself at registration, so a query from another thread can find the
    // application thread's waits without knowing its id.
    bool waiterIsApplicationThread;
};

struct ThreadWaitTable {
    std::mutex mutex;
    std::vector<ThreadWaitEntry> entries;
};

ThreadWaitTable& ThreadWaitRegistry()
{
    // Never deleted, so the table stays valid during static destruction.
    static ThreadWaitTable* table = new ThreadWaitTable();   // used by threads ending after exit
    return *table;
}

bool CallerIsApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

ScopedThreadWait::ScopedThreadWait(std::thread::id target) : m_target(target)
{
    const bool app = CallerIsApplicationThread();
    ThreadWaitTable& table = ThreadWaitRegistry();
    std::lock_guard lock(table.mutex);
    table.entries.push_back({std::this_thread::get_id(), target, app});
}

ScopedThreadWait::~ScopedThreadWait()
{
    const std::thread::id self = std::this_thread::get_id();
    ThreadWaitTable& table = ThreadWaitRegistry();
    std::lock_guard lock(table.mutex);
    // Erases a single match, because nested waits for the same target add equal entries. With two
    // registered, ending the inner one leaves one, and IsWaitingOn still returns true.
    auto it = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const ThreadWaitEntry& e) { return e.waiter == self && e.target == m_target; });
    if (it != table.entries.end())
        table.entries.erase(it);
}

bool IsWaitingOn(std::thread::id waiter, std::thread::id target)
{
    ThreadWaitTable& table = ThreadWaitRegistry();
    std::lock_guard lock(table.mutex);
    return std::any_of(table.entries.begin(), table.entries.end(),
                       [&](const ThreadWaitEntry& e) { return e.waiter == waiter && e.target == target; });
}

bool ApplicationThreadWaitsOn(std::thread::id target)
{
    ThreadWaitTable& table = ThreadWaitRegistry();
    std::lock_guard lock(table.mutex);
    return std::any_of(table.entries.begin(), table.entries.end(),
                       [&](const ThreadWaitEntry& e) { return e.waiterIsApplicationThread && e.target == target; });
}

} // namespace Qyr::Oskel::Threading::Internal
