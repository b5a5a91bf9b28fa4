// File attributes, folders, _fsopen with share modes, rename/remove and the rename hook.
#include "fileapi.h"
#include "share.h"
#include "shlwapi.h"
#include "securitybaseapi.h"
#include "errhandlingapi.h"
#include "internal/win32_internal.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

DWORD GetFileAttributesA(LPCSTR path)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string native = NativePath(path);
    struct stat st {};
    // stat follows symbolic links, so the attributes describe the target, while the hidden bit
    // below comes from the name given.
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (IsHiddenName(native))
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Only the owner's write bit counts, whatever the group and others may do.
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands only for the absence of the other bits and is not combined with
    // them.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesW(LPCWSTR path)
{
    return path ? GetFileAttributesA(ToUtf8(path).c_str()) : GetFileAttributesA(nullptr);
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string native = NativePath(path);
    // Trailing separators are dropped, but a lone "/" stays so that the path does not become
    // empty.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    if (mkdir(native.c_str(), FolderModeFor(attributes, 0777)) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes)
{
    return path ? CreateDirectoryA(ToUtf8(path).c_str(), attributes) : CreateDirectoryA(nullptr, attributes);
}

BOOL DeleteFileA(LPCSTR path)
{
    if (!path || unlink(NativePath(path).c_str()) != 0) {
        // With a null path unlink never ran, so errno would hold some earlier call's error.
        SetLastError(path ? ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    return path ? DeleteFileA(ToUtf8(path).c_str()) : DeleteFileA(nullptr);
}

BOOL RemoveDirectoryA(LPCSTR path)
{
    // rmdir removes only empty directories; one with contents fails and stays as it was.
    if (!path || rmdir(NativePath(path).c_str()) != 0) {
        SetLastError(path ? ErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// The order is open, lock, truncate, wrap. Each failure after the open closes the descriptor and
// returns null with errno from the step that failed, which is saved first because close may change
// it.
FILE* _fsopen(const char* path, const char* mode, int shareFlag)
{
    if (!path || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC;
    bool writes = true;
    switch (mode[0]) {
    case 'r':
        flags |= plus ? O_RDWR : O_RDONLY;
        // "r+" counts as a writer for the share check, a plain "r" does not.
        writes = plus;
        break;
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // Truncation waits until the share check has passed, so a refused open changes nothing.
    const bool truncate = flags & O_TRUNC;
    // Removing the flag makes open leave the contents alone; ftruncate empties the file once the
    // lock is held.
    flags &= ~O_TRUNC;
    std::string native = NativePath(path);
    int fd = open(native.c_str(), flags, 0666);
    if (fd < 0)
        return nullptr;
    // Writers hold a shared lock; a deny-write open needs the exclusive one (no other writer,
    // and it keeps further writers out).
    const bool denyWrite = shareFlag == _SH_DENYWR || shareFlag == _SH_DENYRW;
    // A deny-write open asks for the exclusive lock even when it only reads. Other writers ask for
    // the shared one, so they coexist with each other but not with a deny-write holder. A plain
    // reader takes no lock.
    int lock = denyWrite ? LOCK_EX : (writes ? LOCK_SH : 0);
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this open
    // file, so a second open in the same process can conflict too, and it goes away when the
    // stream is closed.
    if (lock && flock(fd, lock | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EACCES : errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    // The descriptor is open already (and truncated when asked): fdopen only wraps it.
    const char* fmode = mode[0] == 'r' ? (plus ? "r+" : "r") : mode[0] == 'w' ? (plus ? "w+" : "w") : (plus ? "a+" : "a");
    FILE* file = fdopen(fd, fmode);
    // On success the stream owns the descriptor and fclose closes it; on failure it still has to
    // be closed here.
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

namespace {

struct RenameHook {
    std::mutex mutex;
    std::string suffix;
    // 0 turns the hook off, a positive number is how many refusals are left, and a negative one
    // refuses without limit.
    int remaining = 0;
    // Atomic because RefusedRenames reads it without taking the mutex.
    std::atomic<int> refused{0};
};

RenameHook& Hook()
{
    static auto* hook = new RenameHook;
    return *hook;
}

bool Refuse(const std::string& source)
{
    auto& hook = Hook();
    std::lock_guard lock(hook.mutex);
    if (hook.remaining == 0)
        return false;
    // The length test comes first, since the subtraction would wrap around for a source shorter
    // than the suffix. An empty suffix matches every source.
    if (source.size() < hook.suffix.size() ||
        source.compare(source.size() - hook.suffix.size(), hook.suffix.size(), hook.suffix) != 0)
        return false;
    if (hook.remaining > 0)
        --hook.remaining;
    ++hook.refused;
    return true;
}

} // namespace

bool Win32Internal::RenameRefused(const std::string& source)
{
    // Shares the rule and the counters with Win32Crt::rename, so a refusal here also uses up one
    // of the remaining ones.
    return Refuse(source);
}

int Win32Crt::rename(const char* from, const char* to)
{
    if (!from || !to) {
        errno = EINVAL;
        return -1;
    }
    std::string source = NativePath(from);
    // The suffix may match the native path or the path as the caller wrote it. The second test
    // runs only if the first did not refuse, so one rename is counted once at most.
    if (Refuse(source) || Refuse(from)) {
        errno = EACCES;
        return -1;
    }
    return ::rename(source.c_str(), NativePath(to).c_str());
}

int Win32Crt::remove(const char* path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return ::remove(NativePath(path).c_str());
}

// Replaces the earlier rule but keeps the tally of refusals, which only ClearRenameFailures
// resets.
void Win32Test::FailRenames(const char* sourceSuffix, int count)
{
    auto& hook = Hook();
    std::lock_guard lock(hook.mutex);
    hook.suffix = sourceSuffix ? sourceSuffix : "";
    hook.remaining = count;
}

void Win32Test::ClearRenameFailures()
{
    auto& hook = Hook();
    std::lock_guard lock(hook.mutex);
    hook.suffix.clear();
    hook.remaining = 0;
    hook.refused = 0;
}

int Win32Test::RefusedRenames()
{
    return Hook().refused;
}

namespace {

template <class Char>
const Char* SkipRoot(const Char* path)
{
    // A null result means that the path has no root; otherwise the result points into the caller's
    // string, just past the root.
    if (!path || !*path)
        return nullptr;
    auto sep = [](Char c) { return c == Char('\\') || c == Char('/'); };
    auto letter = [](Char c) { return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z')); };
    // Reading path[2] stays inside the string: a colon at path[1] means that the terminator comes
    // at index 2 or later.
    if (letter(path[0]) && path[1] == Char(':'))
        return sep(path[2]) ? path + 3 : nullptr;   // "C:" alone or "C:x" is not rooted
    if (sep(path[0]) && sep(path[1])) {
        // \\server\share\ ...
        const Char* p = path + 2;
        // Skips the server, then the share. "\\srv\share\x" gives "x", while "\\srv\share" ends
        // early and gives a pointer to the terminator, so the whole path is root.
        for (int part = 0; part < 2; ++part) {
            while (*p && !sep(*p))
                ++p;
            if (!*p)
                return p;
            ++p;
        }
        return p;
    }
    if (sep(path[0]))
        return path + 1;
    return nullptr;
}

} // namespace

LPCSTR PathSkipRootA(LPCSTR path)
{
    return SkipRoot(path);
}

LPCWSTR PathSkipRootW(LPCWSTR path)
{
    return SkipRoot(path);
}

namespace {

// Cuts the last element and the separator before it, keeping a root ("C:\", "\\server\share\",
// "/") whole; a bare name becomes "". True when something was removed.
template <class Char>
BOOL RemoveFileSpec(Char* path)
{
    if (!path || !*path)
        return FALSE;
    std::size_t length = std::char_traits<Char>::length(path);
    const Char* afterRoot = SkipRoot(static_cast<const Char*>(path));
    // Length of the part that must survive; 0 for a relative path, which can therefore be emptied.
    std::size_t root = afterRoot ? static_cast<std::size_t>(afterRoot - path) : 0;
    // Stops before the root's own separator. "C:\a\b" is cut at index 4 and becomes "C:\a". For
    // "C:\a" no separator is found beyond the root of 3 characters, and the cut after the loop
    // leaves "C:\".
    for (std::size_t i = length; i > root; --i) {
        if (path[i - 1] == Char('\\') || path[i - 1] == Char('/')) {
            path[i - 1] = Char(0);
            return TRUE;
        }
    }
    // The path is nothing but its root, so there is no element to remove.
    if (root == length)
        return FALSE;
    path[root] = Char(0);
    return TRUE;
}

} // namespace

BOOL PathRemoveFileSpecA(LPSTR path)
{
    return RemoveFileSpec(path);
}

BOOL PathRemoveFileSpecW(LPWSTR path)
{
    return RemoveFileSpec(path);
}
