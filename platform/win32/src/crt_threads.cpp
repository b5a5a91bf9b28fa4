// The C runtime's thread start with a waitable thread handle, and its 64-bit local time.
#include "process.h"
#include "crttime.h"

#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "internal/kernel_object.h"
#include <winerror.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace Win32Internal {

// A started thread as a kernel object: signalled once its routine has returned.
class CrtThreadObject : public KernelObject {
public:
    // The predicate covers a thread that finished before the wait began as well as spurious
    // wake-ups. Nothing resets the flag, so later waits on a finished thread return at once, and a
    // timeout of 0 merely polls.
    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock lock(m_mutex);
        const auto done = [this] { return m_finished; };
        if (milliseconds == INFINITE)
            m_changed.wait(lock, done);
        else if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    // The exit code and the flag change under one lock, so whoever sees the thread finished also
    // reads its final code.
    void Finish(unsigned code)
    {
        std::lock_guard lock(m_mutex);
        m_exitCode = code;
        m_finished = true;
        m_changed.notify_all();
    }

    DWORD ExitCode()
    {
        std::lock_guard lock(m_mutex);
        return m_finished ? m_exitCode : STILL_ACTIVE;
    }

    // Both fields are filled in before pthread_create and not changed afterwards, so the new
    // thread reads them without the mutex.
    _beginthreadex_proc_type start = nullptr;
    void* argument = nullptr;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    DWORD m_exitCode = 0;
};

// One-shot test switch: the exchange in _beginthreadex clears it, so one start fails and the next
// goes through.
std::atomic<bool> crtFailNextThreadStart{false};

void* CrtThreadEntry(void* raw)
{
    // The thread keeps its object alive until it has signalled it.
    std::shared_ptr<CrtThreadObject> self(*static_cast<std::shared_ptr<CrtThreadObject>*>(raw));
    // The heap cell only carried the reference across pthread_create; the local copy now owns it.
    // The object therefore outlives a caller that closes its handle while the routine still runs.
    delete static_cast<std::shared_ptr<CrtThreadObject>*>(raw);
    const unsigned code = self->start(self->argument);
    self->Finish(code);
    return nullptr;
}

} // namespace Win32Internal

uintptr_t _beginthreadex(void*, unsigned, _beginthreadex_proc_type start, void* argument, unsigned initFlag,
                         unsigned* threadId)
{
    using namespace Win32Internal;
    // Only an immediate start is supported, so any creation flag is refused. Failure is reported
    // as 0 with errno set.
    if (!start || initFlag != 0) {
        errno = EINVAL;
        return 0;
    }
    if (crtFailNextThreadStart.exchange(false)) {
        errno = EAGAIN;
        return 0;
    }
    auto object = std::make_shared<CrtThreadObject>();
    object->start = start;
    object->argument = argument;
    // pthread_create passes a single raw pointer, so a shared_ptr copy travels on the heap. The
    // new thread deletes it; if no thread was created, the error branch must.
    auto* handed = new std::shared_ptr<CrtThreadObject>(object);
    pthread_t thread;
    const int error = pthread_create(&thread, nullptr, &CrtThreadEntry, handed);
    if (error != 0) {
        delete handed;
        errno = error;
        return 0;
    }
    // Nobody joins the pthread. Waiting and the exit code go through the kernel object instead.
    pthread_detach(thread);
    static std::atomic<unsigned> nextId{1};
    if (threadId)
        *threadId = nextId++;
    return reinterpret_cast<uintptr_t>(NewHandle(object));
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto object = Win32Internal::ObjectAs<Win32Internal::CrtThreadObject>(thread);
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

void Win32Test::FailNextThreadStart()
{
    Win32Internal::crtFailNextThreadStart = true;
}

std::tm* _localtime64(const __time64_t* time)
{
    if (!time || *time < 0)
        return nullptr;
    // Each thread has its own result, which its next call overwrites.
    thread_local std::tm result;
    // localtime_r need not read the time zone settings itself, so they are loaded first.
    tzset();
    const std::time_t value = static_cast<std::time_t>(*time);
    return localtime_r(&value, &result) ? &result : nullptr;
}
