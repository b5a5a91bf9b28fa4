/*
 * Maps Win32 thread handles, names and priorities onto pthreads and Linux nice values. A handle is
 * either the pseudo handle -2 or a pthread_t cast to a pointer. The naming functions take either
 * form and return an HRESULT, while the priority functions accept only the calling thread and
 * report through the last error. Priority state is thread-local and needs no lock;
 * SetThreadPriority records the starting nice value once and measures later changes from it.
 */
#include "processthreadsapi.h"
#include "win32text.h"

#include "errhandlingapi.h"
#include "winerror.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kMaxNameBytes = 15;   // the kernel's limit without the terminator
// Resolved at the moment of use, so it means whichever thread passes it, not the thread that
// obtained it.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

pthread_t ToPthread(HANDLE thread)
{
    return thread == kCurrentThread ? pthread_self() : reinterpret_cast<pthread_t>(thread);
}

HRESULT FromErrno(int error)
{
    // HRESULT_FROM_WIN32 of the nearest Win32 code.
    DWORD win32 = error == ESRCH ? 6 /* ERROR_INVALID_HANDLE */ : 87 /* ERROR_INVALID_PARAMETER */;
    // Failure bit, facility 7 and the code in the low half: 6 gives 0x80070006 and 87 gives
    // 0x80070057.
    return static_cast<HRESULT>((win32 & 0x0000FFFF) | (7 << 16) | 0x80000000);
}

} // namespace

HANDLE GetCurrentThread()
{
    return kCurrentThread;
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

HRESULT SetThreadDescription(HANDLE thread, PCWSTR description)
{
    if (!description)
        return FromErrno(EINVAL);
    std::string name;
    // Adds whole characters while they fit. After 14 ASCII letters a two-byte character would make
    // 16 bytes, so the name stops at 14; pthread_setname_np refuses a longer name outright.
    for (const wchar_t* p = description; *p; ++p) {
        std::string ch;
        Win32Text::AppendUtf8(ch, static_cast<char32_t>(*p));
        if (name.size() + ch.size() > kMaxNameBytes)
            break;   // cut at a character boundary
        name += ch;
    }
    const int error = pthread_setname_np(ToPthread(thread), name.c_str());
    return error == 0 ? 0 : FromErrno(error);
}

HRESULT GetThreadDescription(HANDLE thread, std::wstring& description)
{
    // Zero-filled and far longer than a kernel name, so a sequence cut short at the end still
    // lands on a zero byte and ends the loop.
    char name[64] = {};
    const int error = pthread_getname_np(ToPthread(thread), name, sizeof name);
    if (error != 0)
        return FromErrno(error);
    description.clear();
    // Names set through SetThreadDescription are UTF-8; decode simply.
    for (std::size_t i = 0; name[i];) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        char32_t cp = c;
        std::size_t len = 1;
        // The lead byte gives the length and the top bits. For C3 A9, C3 leaves 3 and a length of
        // 2; shifting by six and adding 29 hex gives E9.
        if (c >= 0xF0) { cp = c & 0x07; len = 4; }
        else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
        else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
        for (std::size_t k = 1; k < len && name[i + k]; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        description += static_cast<wchar_t>(cp);
        i += len;
    }
    return 0;
}

namespace {

struct ThreadNice {
    bool known = false;
    int base = 0;                           // nice value before the first change
    int priority = THREAD_PRIORITY_NORMAL;  // last priority set
};

// Each thread gets its own record, created on first use, which is why the priority functions
// cannot serve other threads.
ThreadNice& CallingThreadNice()
{
    thread_local ThreadNice state;
    return state;
}

bool IsCallingThread(HANDLE thread)
{
    return thread == kCurrentThread || pthread_equal(reinterpret_cast<pthread_t>(thread), pthread_self());
}

// The nice value a Win32 priority stands for, from the thread's base; false for a value that
// is not a Win32 priority.
bool NiceForPriority(int priority, int base, int& nice)
{
    // The middle levels are offsets from the base, while idle and time-critical are fixed ends of
    // the nice range. From base 12, lowest gives 22, which is clamped to 19; highest gives 2.
    switch (priority) {
    case THREAD_PRIORITY_IDLE: nice = 19; return true;
    case THREAD_PRIORITY_LOWEST: nice = base + 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: nice = base + 5; break;
    case THREAD_PRIORITY_NORMAL: nice = base; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: nice = base - 5; break;
    case THREAD_PRIORITY_HIGHEST: nice = base - 10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: nice = -20; return true;
    default: return false;
    }
    nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
    return true;
}

} // namespace

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    if (!IsCallingThread(thread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ThreadNice& state = CallingThreadNice();
    // Linux keeps a nice value per thread, so the kernel thread id is used to change this thread
    // alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    if (!state.known) {
        // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a
        // failure.
        errno = 0;
        const int current = ::getpriority(PRIO_PROCESS, tid);
        if (current == -1 && errno != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Taken once, so changes do not add up: asking for highest twice from base 0 gives -10
        // both times.
        state.base = current;
        state.known = true;
    }
    int nice = 0;
    if (!NiceForPriority(priority, state.base, nice)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The kernel may refuse a lower nice value without privilege. The recorded priority then stays
    // at the last one that took effect.
    if (::setpriority(PRIO_PROCESS, tid, nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    state.priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    if (!IsCallingThread(thread)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    // Answers from the record, not the kernel: normal until a SetThreadPriority call has
    // succeeded.
    return CallingThreadNice().priority;
}
