// Handles, events and mutexes.
#include "synchapi.h"
#include "handleapi.h"
#include "errhandlingapi.h"
#include "internal/kernel_object.h"
#include "internal/win32_internal.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32Internal {

namespace {

// A HANDLE is the address of one of these slots. Several slots may share one object, which is
// destroyed when the last reference to it goes, whether a slot or a wait in progress holds that
// reference.
struct HandleSlot {
    std::shared_ptr<KernelObject> object;
};

// Holds the slots handed out and not yet closed. A handle is looked up here by address before it
// is dereferenced, so a closed or made-up pointer is rejected without reading its memory.
struct HandleTable {
    std::mutex mutex;
    std::unordered_set<HandleSlot*> live;
};

HandleTable& Handles()
{
    static auto* table = new HandleTable;   // outlives static destruction
    return *table;
}

} // namespace

HANDLE NewHandle(std::shared_ptr<KernelObject> object)
{
    auto* slot = new HandleSlot{std::move(object)};
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    table.live.insert(slot);
    return slot;
}

// The reference is copied under the lock, so the object stays usable even if another thread closes
// the handle. A null result comes with ERROR_INVALID_HANDLE already set.
std::shared_ptr<KernelObject> ObjectOf(HANDLE handle)
{
    auto& table = Handles();
    std::lock_guard lock(table.mutex);
    auto* slot = static_cast<HandleSlot*>(handle);
    if (!handle || !table.live.count(slot)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return slot->object;
}

// Fixes the end time once, so a loop that wakes early does not extend the wait. For INFINITE the
// offset is 0 and at has no meaning, so infinite has to be tested first. It must also be
// initialised before at, which reads it.
Deadline::Deadline(DWORD milliseconds)
    : infinite(milliseconds == INFINITE)
    , at(std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds))
{
}

bool Deadline::Passed() const
{
    return !infinite && std::chrono::steady_clock::now() >= at;
}

namespace {

// ---- events -------------------------------------------------------------------------------

class EventObject : public KernelObject {
public:
    EventObject(bool manual, bool initial) : manual_(manual), signalled_(initial) {}

    DWORD Wait(DWORD milliseconds) override
    {
        Deadline deadline(milliseconds);
        std::unique_lock lock(mutex_);
        // A condition variable can wake without a signal, and another waiter may have consumed the
        // signal first, hence the loop. The flag is read again on timeout, so a Set that arrives
        // right at the deadline still counts.
        while (!signalled_) {
            if (deadline.infinite)
                cv_.wait(lock);
            else if (cv_.wait_until(lock, deadline.at) == std::cv_status::timeout && !signalled_)
                return WAIT_TIMEOUT;
        }
        // The waiter that saw an auto-reset event consumes it while still holding the lock, so one
        // Set lets one waiter through. A manual-reset event stays signalled until Reset.
        if (!manual_)
            signalled_ = false;
        return WAIT_OBJECT_0;
    }

    // Signals are not counted: two calls before a wait leave an auto-reset event signalled once,
    // and a second waiter blocks.
    void Set()
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        if (manual_)
            cv_.notify_all();
        else
            cv_.notify_one();
    }

    void Reset()
    {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool signalled_;
};

// The weak pointers let an event die with its last reference. An expired entry stays in the map
// until CreateEventW next uses that name and refills it.
struct NamedEvents {
    std::mutex mutex;
    std::map<std::wstring, std::weak_ptr<EventObject>> byName;
};

NamedEvents& Events()
{
    static auto* events = new NamedEvents;
    return *events;
}

// ---- mutexes ------------------------------------------------------------------------------

class MutexObject;

// The mutexes the current thread owns; when the thread ends they become abandoned.
struct OwnedByThread {
    // Weak, so that this list does not keep a closed mutex alive. Release leaves its entry here,
    // so an entry does not prove ownership; Abandon checks that.
    std::vector<std::weak_ptr<MutexObject>> mutexes;
    ~OwnedByThread();
};
thread_local OwnedByThread t_owned;

// An unnamed mutex lives in the fields below alone; a named one also holds an flock that excludes
// other processes. The in-process state is needed for both, because threads using the same fd_
// share its flock and would not exclude each other. Instances must be owned by a shared_ptr, or
// weak_from_this gives nothing to track.
class MutexObject : public KernelObject, public std::enable_shared_from_this<MutexObject> {
public:
    MutexObject() = default;
    explicit MutexObject(std::string file) : file_(std::move(file)) {}
    ~MutexObject() override
    {
        if (fd_ >= 0)
            close(fd_);
        if (usersFd_ >= 0)
            close(usersFd_);
    }

    // Opens the lock file and joins its users; `existed` tells whether another holder had it.
    bool OpenFile(bool& existed)
    {
        existed = false;
        fd_ = open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return false;
        std::string users = file_ + ".users";
        usersFd_ = open(users.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (usersFd_ < 0)
            return false;
        // A holder keeps a shared lock on the users file, so this exclusive try fails while
        // another holder is there.
        if (flock(usersFd_, LOCK_EX | LOCK_NB) != 0)
            existed = true;
        // Turns the exclusive lock into a shared one, or takes the shared one after a failed try,
        // so that the next opener detects this holder.
        flock(usersFd_, LOCK_SH);
        return true;
    }

    // Takes the mutex in two stages under one deadline: first among this process's threads through
    // owned_ and acquiring_, then, if it is named, among processes through the file lock.
    DWORD Wait(DWORD milliseconds) override
    {
        Deadline deadline(milliseconds);
        const auto self = std::this_thread::get_id();
        std::unique_lock lock(mutex_);
        if (owned_ && owner_ == self) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        while (owned_ || acquiring_) {
            if (deadline.infinite)
                cv_.wait(lock);
            else if (cv_.wait_until(lock, deadline.at) == std::cv_status::timeout && (owned_ || acquiring_))
                return WAIT_TIMEOUT;
        }
        bool abandoned = abandonedInProcess_;
        if (fd_ >= 0) {
            // Reserves the mutex for this thread while mutex_ is unlocked. Keeping mutex_ during a
            // long flock would hold other threads past their own deadlines.
            acquiring_ = true;
            lock.unlock();
            bool got = LockFile(deadline);
            bool fileAbandoned = got && MarkOwner();
            lock.lock();
            acquiring_ = false;
            if (!got) {
                // Passes the turn to a thread held back by acquiring_; without this, one waiting
                // with no time limit could sleep on although the mutex is free.
                cv_.notify_one();
                return WAIT_TIMEOUT;
            }
            abandoned = abandoned || fileAbandoned;
        }
        // Cleared once the mutex is really taken, so a failed attempt leaves the abandoned state
        // for the next owner to report.
        abandonedInProcess_ = false;
        owned_ = true;
        owner_ = self;
        count_ = 1;
        t_owned.mutexes.push_back(weak_from_this());
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    bool Release()
    {
        std::lock_guard lock(mutex_);
        if (!owned_ || owner_ != std::this_thread::get_id())
            return false;
        // After two Waits by the owner the count is 2: the first Release lowers it to 1 and keeps
        // the mutex, the second reaches 0 and frees it.
        if (--count_ > 0)
            return true;
        if (fd_ >= 0) {
            // The mark must go before the lock does. In the other order a new owner could find the
            // old mark and report the mutex abandoned, or lose its own mark to this truncation.
            if (ftruncate(fd_, 0) != 0) { /* the mark stays; the next owner sees an abandoned mutex */ }
            flock(fd_, LOCK_UN);
        }
        owned_ = false;
        cv_.notify_one();
        return true;
    }

    // The owning thread ended: the mutex is free and abandoned. The file keeps this process's
    // mark, so owners in other processes see it abandoned as well.
    void Abandon(std::thread::id thread)
    {
        std::lock_guard lock(mutex_);
        // The thread may have released the mutex since it was listed, and another may hold it now;
        // then there is nothing to abandon.
        if (!owned_ || owner_ != thread)
            return;
        if (fd_ >= 0)
            flock(fd_, LOCK_UN);
        owned_ = false;
        count_ = 0;
        abandonedInProcess_ = true;
        cv_.notify_one();
    }

    // In a child after fork: the inherited descriptors share the parent's locks, so the child
    // opens the file afresh and owns nothing.
    void AfterFork()
    {
        owned_ = false;
        acquiring_ = false;
        count_ = 0;
        // Closes without unlocking: LOCK_UN on an inherited descriptor would release the parent's
        // lock as well, while close drops just the child's reference to it.
        if (fd_ >= 0) {
            close(fd_);
            fd_ = open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (usersFd_ >= 0) {
            close(usersFd_);
            usersFd_ = open((file_ + ".users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (usersFd_ >= 0)
                flock(usersFd_, LOCK_SH);
        }
    }

    const std::string& File() const { return file_; }

private:
    // With no time limit flock itself blocks, and is retried when a signal interrupts it. It has
    // no timed form, so a finite wait polls instead.
    bool LockFile(const Deadline& deadline)
    {
        if (deadline.infinite) {
            while (flock(fd_, LOCK_EX) != 0) {
                if (errno != EINTR)
                    return false;
            }
            return true;
        }
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            // Tried before the deadline is tested, so a wait of 0 milliseconds still makes one
            // attempt.
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (deadline.Passed())
                return false;
            // The pause grows 200, 400, 800, 1600, 3200 and then 5000 microseconds, cut to the
            // time left: with 1 millisecond to go, 3200 becomes about 1000.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                pause, deadline.at - std::chrono::steady_clock::now()));
            pause = std::min(pause * 2, std::chrono::microseconds(5000));
        }
    }

    // Writes this process's mark into the held lock file; true when a previous owner left its
    // mark (it ended while holding the mutex).
    bool MarkOwner()
    {
        // The file lock must be held here, and the size read before the truncation wipes the
        // previous owner's mark. The size alone decides; process 1234 leaves five bytes, its
        // number and a newline.
        struct stat st {};
        bool abandoned = fstat(fd_, &st) == 0 && st.st_size > 0;
        std::string mark = std::to_string(getpid()) + "\n";
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, mark.data(), mark.size(), 0) < 0) {
            // Without a mark an owner that dies is not seen as abandoned; the lock still works.
        }
        return abandoned;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    // Empty for an unnamed mutex, whose descriptors stay at -1; that is how the methods tell the
    // two kinds apart.
    std::string file_;
    int fd_ = -1;
    int usersFd_ = -1;
    bool owned_ = false;
    bool acquiring_ = false;
    bool abandonedInProcess_ = false;
    std::thread::id owner_;
    unsigned count_ = 0;
};

// Runs as a thread ends. Mutexes already destroyed yield null and are passed over. The body stands
// after MutexObject because it needs the complete class.
OwnedByThread::~OwnedByThread()
{
    const auto self = std::this_thread::get_id();
    for (auto& weak : mutexes) {
        if (auto m = weak.lock())
            m->Abandon(self);
    }
}

// Keyed by lock file, so handles to one name in this process share one object, one descriptor and
// one recursion count. With separate descriptors a thread could block on a lock it already holds.
struct NamedMutexes {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<MutexObject>> byFile;
};

NamedMutexes& Mutexes()
{
    static auto* mutexes = [] {
        auto* m = new NamedMutexes;
        // Registered once, while the static is initialised, and run in the child alone.
        pthread_atfork(nullptr, nullptr, [] {
            auto& named = Mutexes();
            for (auto& [file, weak] : named.byFile) {
                if (auto object = weak.lock())
                    object->AfterFork();
            }
        });
        return m;
    }();
    return *mutexes;
}

std::wstring WideName(LPCSTR name)
{
    return name ? FromUtf8(name) : std::wstring();
}

} // namespace

void SignalEvent(const std::shared_ptr<KernelObject>& event)
{
    if (auto e = std::dynamic_pointer_cast<EventObject>(event))
        e->Set();
}

} // namespace Win32Internal

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

BOOL CloseHandle(HANDLE handle)
{
    auto& table = Handles();
    std::shared_ptr<KernelObject> object;   // released after the table lock
    {
        std::lock_guard lock(table.mutex);
        auto* slot = static_cast<HandleSlot*>(handle);
        // erase checks and removes in one step under the lock, so of two threads closing the same
        // handle just one succeeds and deletes the slot.
        if (!handle || !table.live.erase(slot)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(slot->object);
        delete slot;
    }
    return TRUE;
}

// The new handle is made before the source is closed, so the object keeps a reference throughout.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD options)
{
    auto object = ObjectOf(source);
    if (!object || !target)
        return FALSE;
    *target = NewHandle(object);
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_SUCCESS);
        return NewHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
    }
    auto& events = Events();
    // Covers both lookup and creation, so two threads creating one name share one event. NewHandle
    // takes the table lock inside this one; taking them in the reverse order elsewhere could
    // deadlock.
    std::lock_guard lock(events.mutex);
    auto& weak = events.byName[name];
    // An existing event keeps its own reset mode and state; the arguments are ignored.
    if (auto existing = weak.lock()) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return NewHandle(existing);
    }
    auto event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    weak = event;
    SetLastError(ERROR_SUCCESS);
    return NewHandle(event);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    std::wstring wide = WideName(name);
    return CreateEventW(attributes, manualReset, initialState, name ? wide.c_str() : nullptr);
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD)
{
    return CreateEventW(attributes, (flags & CREATE_EVENT_MANUAL_RESET) ? TRUE : FALSE,
                        (flags & CREATE_EVENT_INITIAL_SET) ? TRUE : FALSE, name);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name)
{
    auto& events = Events();
    std::lock_guard lock(events.mutex);
    // Unlike operator[], find adds no entry for an unknown name. An expired entry also ends as not
    // found.
    auto it = name ? events.byName.find(name) : events.byName.end();
    if (it != events.byName.end()) {
        if (auto existing = it->second.lock())
            return NewHandle(existing);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

BOOL SetEvent(HANDLE event)
{
    auto e = ObjectAs<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto e = ObjectAs<EventObject>(event);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Reset();
    return TRUE;
}

namespace {

HANDLE OpenOrCreateMutex(LPCWSTR name, bool create, bool initialOwner)
{
    if (!name || !*name) {
        if (!create) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto m = std::make_shared<MutexObject>();
        if (initialOwner)
            m->Wait(INFINITE);
        SetLastError(ERROR_SUCCESS);
        return NewHandle(m);
    }
    DWORD error = ERROR_SUCCESS;
    std::string file = NamedObjectFile(name, "mutex", error);
    if (file.empty()) {
        SetLastError(error);
        return nullptr;
    }
    std::shared_ptr<MutexObject> m;
    bool existed = false;
    {
        auto& named = Mutexes();
        std::lock_guard lock(named.mutex);
        auto& weak = named.byFile[file];
        m = weak.lock();
        if (m) {
            existed = true;
        } else {
            // OpenFile creates a missing file, so opening an unknown name has to stop before it.
            if (!create && access(file.c_str(), F_OK) != 0) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return nullptr;
            }
            m = std::make_shared<MutexObject>(file);
            if (!m->OpenFile(existed)) {
                SetLastError(ErrorFromErrno(errno));
                return nullptr;
            }
            if (!create && !existed) {
                SetLastError(ERROR_FILE_NOT_FOUND);   // a leftover file of objects long gone
                return nullptr;
            }
            weak = m;
        }
    }
    // An existing mutex is not taken, even if the caller asked to own it. The wait stays outside
    // the map lock because it may block, which would hold up threads that open other names.
    if (initialOwner && !existed)
        m->Wait(INFINITE);
    HANDLE handle = NewHandle(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    return OpenOrCreateMutex(name, true, initialOwner != FALSE);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name)
{
    std::wstring wide = WideName(name);
    return CreateMutexW(attributes, initialOwner, name ? wide.c_str() : nullptr);
}

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD)
{
    return CreateMutexW(attributes, (flags & CREATE_MUTEX_INITIAL_OWNER) ? TRUE : FALSE, name);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name)
{
    return OpenOrCreateMutex(name, false, false);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto m = ObjectAs<MutexObject>(mutex);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    // This reference lasts as long as the wait, so closing the handle on another thread does not
    // destroy the object being waited on.
    auto object = ObjectOf(handle);
    if (!object)
        return WAIT_FAILED;
    return object->Wait(milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (waitAll && count > 1) {
        // Taking several objects at once, all or none, is not offered by this stand-in.
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // The handles are all resolved before the first object is tried, so a bad one fails the call
    // with nothing taken.
    std::vector<std::shared_ptr<KernelObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = ObjectOf(handles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    // Polls the objects; the waits this system makes are short and few.
    Deadline deadline(milliseconds);
    std::vector<bool> taken(count, false);
    bool anyAbandoned = false;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        // Scans from index 0, so the lowest ready object wins, and returns at once because trying
        // further ones could take them too. If the object at index 2 is taken, the result is
        // WAIT_OBJECT_0 + 2, or WAIT_ABANDONED_0 + 2 if it was abandoned.
        for (DWORD i = 0; i < count; ++i) {
            if (taken[i])
                continue;
            DWORD r = objects[i]->TryTake();
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
                if (!waitAll)
                    return (r == WAIT_ABANDONED ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                taken[i] = true;
                anyAbandoned = anyAbandoned || r == WAIT_ABANDONED;
            }
        }
        if (waitAll && std::all_of(taken.begin(), taken.end(), [](bool t) { return t; }))
            return anyAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
        // Tested after a full pass, so 0 milliseconds still tries each object once.
        if (deadline.Passed())
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
