// File handles (CreateFileW/A), byte-range locks over open-file-description locks, and
// SetFileAttributes.
#include "fileapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "errhandlingapi.h"
#include "internal/kernel_object.h"
#include "internal/win32_internal.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Compiles alone in a unity build: the global Win32 entry points below use these helpers
// unqualified, and a using-directive at file scope would reach the next file of a batch.
using namespace Win32Internal;

namespace {

struct LockedRange {
    std::uint64_t offset;
    std::uint64_t length;
    bool exclusive;

    bool Overlaps(std::uint64_t otherOffset, std::uint64_t otherLength) const
    {
        return length && otherLength && offset < otherOffset + otherLength && otherOffset < offset + length;
    }
};

// An open file. The descriptor is opened for reading and writing when the file allows it, so
// that exclusive byte-range locks can be placed also through a handle opened for reading.
class FileObject : public KernelObject {
public:
    explicit FileObject(int fd, bool writable)
        : m_fd(fd)
        , m_writable(writable)
    {
    }
    ~FileObject() override { close(m_fd); }   // drops the descriptor's locks too

    DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }

    DWORD Lock(DWORD flags, std::uint64_t offset, std::uint64_t length)
    {
        const bool exclusive = flags & LOCKFILE_EXCLUSIVE_LOCK;
        const bool wait = !(flags & LOCKFILE_FAIL_IMMEDIATELY);
        std::unique_lock lock(m_mutex);
        // Locks of one descriptor merge on Linux; a handle's own locks conflict on Windows.
        for (const auto& range : m_ranges) {
            if (range.Overlaps(offset, length) && (exclusive || range.exclusive))
                return ERROR_LOCK_VIOLATION;
        }
        if (length) {
            if (exclusive && !m_writable) {
                // A write lock needs a writable descriptor: ask whether anyone holds the range,
                // then keep other writers' locks out with a read lock.
                struct flock probe = Range(F_WRLCK, offset, length);
                if (fcntl(m_fd, F_OFD_GETLK, &probe) != 0)
                    return ErrorFromErrno(errno);
                if (probe.l_type != F_UNLCK)
                    return ERROR_LOCK_VIOLATION;
            }
            struct flock request = Range(exclusive && m_writable ? F_WRLCK : F_RDLCK, offset, length);
            lock.unlock();   // a waiting lock must not hold the handle's other calls up
            while (fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &request) != 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(errno);
            }
            lock.lock();
        }
        m_ranges.push_back({offset, length, exclusive});
        return ERROR_SUCCESS;
    }

    DWORD Unlock(std::uint64_t offset, std::uint64_t length)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_ranges.begin(); it != m_ranges.end(); ++it) {
            if (it->offset != offset || it->length != length)
                continue;
            m_ranges.erase(it);
            if (length) {
                struct flock request = Range(F_UNLCK, offset, length);
                if (fcntl(m_fd, F_OFD_SETLK, &request) != 0)
                    return ErrorFromErrno(errno);
                // The release also cleared the parts other ranges of this handle share with it.
                for (const auto& other : m_ranges) {
                    if (!other.Overlaps(offset, length))
                        continue;
                    struct flock again = Range(other.exclusive && m_writable ? F_WRLCK : F_RDLCK, other.offset, other.length);
                    fcntl(m_fd, F_OFD_SETLK, &again);
                }
            }
            return ERROR_SUCCESS;
        }
        return ERROR_NOT_LOCKED;
    }

private:
    static struct flock Range(short type, std::uint64_t offset, std::uint64_t length)
    {
        struct flock request {};
        request.l_type = type;
        request.l_whence = SEEK_SET;
        request.l_start = static_cast<off_t>(offset);
        request.l_len = static_cast<off_t>(length);
        return request;
    }

    int m_fd;
    bool m_writable;
    std::mutex m_mutex;
    std::vector<LockedRange> m_ranges;
};

std::uint64_t Join(DWORD low, DWORD high)
{
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// The last element of a native path without trailing separators.
std::string LastElement(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool Win32Internal::IsHiddenName(const std::string& nativePath)
{
    const std::string name = LastElement(nativePath);
    return name.size() > 1 && name[0] == '.' && name != "..";
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD, HANDLE)
{
    if (!fileName || !*fileName || creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string native = NativePath(fileName);
    int create = 0;
    switch (creationDisposition) {
    case CREATE_NEW: create = O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: create = O_CREAT; break;
    default: break;
    }
    struct stat before {};
    const bool existed = stat(native.c_str(), &before) == 0;
    bool writable = true;
    int fd = open(native.c_str(), O_RDWR | O_CLOEXEC | create, 0666);
    if (fd < 0 && !(desiredAccess & GENERIC_WRITE) && (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EISDIR)) {
        writable = false;
        fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | create, 0666);
    }
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno == EISDIR ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The share check of _fsopen: writers hold a shared flock, deny-write holders the exclusive one.
    const bool writes = desiredAccess & GENERIC_WRITE;
    const int share = !(shareMode & FILE_SHARE_WRITE) ? LOCK_EX : (writes ? LOCK_SH : 0);
    if (share && flock(fd, share | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        SetLastError(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    if ((creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING) && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        SetLastError(ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports an existing file for the two "always" dispositions.
    SetLastError(existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                                         : ERROR_SUCCESS);
    return NewHandle(std::make_shared<FileObject>(fd, writable));
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return CreateFileA(fileName ? ToUtf8(fileName).c_str() : nullptr, desiredAccess, shareMode, security, creationDisposition,
                       flagsAndAttributes, templateFile);
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped)
{
    auto object = ObjectAs<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (reserved != 0 || !overlapped || (flags & ~(LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error = object->Lock(flags, Join(overlapped->Offset, overlapped->OffsetHigh), Join(bytesLow, bytesHigh));
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, LPOVERLAPPED overlapped)
{
    auto object = ObjectAs<FileObject>(file);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (reserved != 0 || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error = object->Unlock(Join(overlapped->Offset, overlapped->OffsetHigh), Join(bytesLow, bytesHigh));
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string native = NativePath(path);
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    // Hidden is part of the name: renaming behind the caller's back would lose the file for it.
    if (((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) != IsHiddenName(native)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && chmod(native.c_str(), mode) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes)
{
    return path ? SetFileAttributesA(ToUtf8(path).c_str(), attributes) : SetFileAttributesA(nullptr, attributes);
}
