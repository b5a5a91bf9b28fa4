// The save beside the target and the rename over it (win32save.h).
#include "win32save.h"

#include "internal/win32_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace Win32Save {

namespace SaveDetail {

constexpr std::size_t kNameMax = NAME_MAX;
constexpr int kLinkLimit = 40;

std::atomic<unsigned> g_counter{0};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first `bytes` bytes of the text, shortened to a UTF-8 character boundary.
std::string Prefix(const std::string& text, std::size_t bytes)
{
    if (bytes >= text.size())
        return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
        --bytes;
    return text.substr(0, bytes);
}

// The file a path leads to once its symbolic links are followed (the last element only; the
// folders are the kernel's business). 0, or ELOOP.
int FollowLinks(const std::string& path, std::string& file)
{
    file = path;
    for (int hop = 0; hop < kLinkLimit; ++hop) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return 0;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
        if (n < 0)
            return errno;
        target.resize(static_cast<std::size_t>(n));
        file = !target.empty() && target.front() == '/' ? target : FolderOf(file) + "/" + target;
    }
    return ELOOP;
}

bool SameFile(const struct stat& st, unsigned long long device, unsigned long long inode)
{
    return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

// The new name made durable: the folder's entry reaches the disk. Best effort (a folder that
// cannot be opened or synced changes nothing about the file itself).
void SyncFolder(const std::string& file)
{
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Writes every byte (a short write goes on where it stopped; the write that then fails gives the
// reason: ENOSPC, EFBIG, EIO). 0 or the errno.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// rename(2), or renameat2 with RENAME_NOREPLACE; file systems without it get link + unlink,
// which refuses a taken name the same way.
int Rename(const std::string& from, const std::string& to, bool replace)
{
    if (Win32Internal::RenameRefused(from))
        return EACCES;
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Copies the file `from` into the descriptor (at its end), every byte checked. 0 or the errno.
int CopyInto(const std::string& from, int to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    char buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        if ((error = WriteAll(to, {buffer, static_cast<std::size_t>(got)})) != 0)
            break;
    }
    ::close(in);
    return error;
}

} // namespace SaveDetail

std::string Reason(int error)
{
    return std::generic_category().message(error != 0 ? error : EIO);
}

std::string Failure(const char* step, int error)
{
    return std::string("could not ") + (step ? step : "write") + " it: " + Reason(error);
}

int SaveFile(const std::string& target, std::string_view bytes, const SafeSave::Options& options, const char** failedStep)
{
    SafeSave save(target, options);
    int error = save.Error();
    if (error == 0)
        error = save.Write(bytes);
    if (error == 0)
        error = save.Commit();
    if (failedStep)
        *failedStep = error ? save.FailedStep() : "";
    return error;
}

std::string TemporaryName(const std::string& fileName, const std::string& tag, SafeSave::Tag form)
{
    using SaveDetail::kNameMax;
    const std::size_t room = tag.size() < kNameMax ? kNameMax - tag.size() : 0;
    const auto dot = fileName.rfind('.');
    if (form == SafeSave::Tag::BeforeTheExtension && dot != std::string::npos && dot > 0) {
        const std::string extension = fileName.substr(dot);
        if (extension.size() < room)
            return SaveDetail::Prefix(fileName.substr(0, dot), room - extension.size()) + tag + extension;
    }
    return SaveDetail::Prefix(fileName, room) + tag;
}

SafeSave::SafeSave(std::string target) : SafeSave(std::move(target), Options{}) {}

SafeSave::SafeSave(std::string target, Options options)
    : m_target(std::move(target)), m_appends(options.startWithTheEarlierContent)
{
    using namespace SaveDetail;
    if (m_target.empty()) {
        m_error = ENOENT;
        return;
    }
    if ((m_error = FollowLinks(m_target, m_final)) != 0)
        return;
    struct stat st {};
    if (::stat(m_final.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            m_error = EISDIR;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe keeps nothing: written through the name.
            m_inPlace = true;
            m_path = m_target;
            return;
        }
        // The effective rights of the calling thread, as its own open of the file would meet them.
        if (::faccessat(AT_FDCWD, m_final.c_str(), W_OK, AT_EACCESS) != 0) {
            m_error = errno;
            return;
        }
        m_replaces = true;
        m_mode = st.st_mode & 07777;
        m_owner = st.st_uid;
        m_group = st.st_gid;
    } else if (errno != ENOENT) {
        m_error = errno;
        return;
    }
    const std::string name = NameOf(m_final);
    if (name.size() > kNameMax) {
        m_error = ENAMETOOLONG;
        return;
    }
    const std::string folder = FolderOf(m_final);
    // While it is written the temporary is the owner's only when the earlier file was private.
    const unsigned mode = m_replaces ? ((m_mode & 0777) | 0600) : (options.newFileMode & 0777);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(++g_counter);
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + TemporaryName(name, tag, options.tag);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            return;
        }
        if (m_appends && m_replaces) {
            // The earlier content first: the writer appends to it.
            if (const int error = CopyInto(m_final, fd)) {
                ::close(fd);
                ::unlink(candidate.c_str());
                m_error = error;
                return;
            }
        }
        struct stat made {};
        ::fstat(fd, &made);
        if (::close(fd) != 0) {
            m_error = errno;
            ::unlink(candidate.c_str());
            return;
        }
        m_device = made.st_dev;
        m_inode = made.st_ino;
        m_path = candidate;
        return;
    }
    m_error = EEXIST;
}

SafeSave::SafeSave(SafeSave&& other) noexcept
    : m_target(std::move(other.m_target)), m_final(std::move(other.m_final)), m_path(std::move(other.m_path)),
      m_error(other.m_error), m_inPlace(other.m_inPlace), m_replaces(other.m_replaces), m_done(other.m_done),
      m_appends(other.m_appends), m_failedStep(other.m_failedStep), m_mode(other.m_mode), m_owner(other.m_owner), m_group(other.m_group), m_device(other.m_device),
      m_inode(other.m_inode)
{
    other.m_done = true;
}

SafeSave::~SafeSave()
{
    Discard();
}

bool SafeSave::StillNamed() const
{
    if (m_inPlace)
        return true;
    struct stat st {};
    return !m_path.empty() && ::lstat(m_path.c_str(), &st) == 0 && SaveDetail::SameFile(st, m_device, m_inode);
}

int SafeSave::Write(std::string_view bytes)
{
    if (m_error)
        return m_error;
    if (m_done)
        return EINVAL;
    m_failedStep = "write";
    // The temporary is this save's own: what it holds stays and the bytes follow. A device is
    // written through its name (emptied first, as the writer's own open would, unless appending).
    const int flags = O_WRONLY | O_CLOEXEC | (m_inPlace ? (m_appends ? O_APPEND : O_TRUNC) : (O_APPEND | O_NOFOLLOW));
    const int fd = ::open(m_path.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        Discard();
        return error;
    }
    int error = SaveDetail::WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        m_failedStep = "close";
    }
    if (error)
        Discard();
    return error;
}

int SafeSave::Commit()
{
    return Finish(true);
}

int SafeSave::CommitIfNew()
{
    return Finish(false);
}

int SafeSave::Finish(bool replace)
{
    using namespace SaveDetail;
    if (m_error)
        return m_error;
    if (m_done)
        return EINVAL;
    if (m_inPlace) {
        m_done = true;
        return 0;
    }
    const auto fail = [this](int error) {
        Discard();
        return error != 0 ? error : EIO;
    };
    m_failedStep = "write";
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ENOENT);   // no file of this save under the name any more
    }
    if (m_replaces) {
        // The earlier file's owner (where the process may give it) and then its permissions (a
        // change of owner clears the set-id bits).
        if (st.st_uid != m_owner || st.st_gid != m_group)
            (void)::fchown(fd, m_owner, m_group);
        (void)::fchmod(fd, m_mode);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    if (::close(fd) != 0)
        return fail(errno);
    m_failedStep = m_replaces ? "replace" : "create";
    // A target made read-only while the file was written stays as it is.
    struct stat now {};
    if (::stat(m_final.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        ::faccessat(AT_FDCWD, m_final.c_str(), W_OK, AT_EACCESS) != 0)
        return fail(errno);
    if (const int error = Rename(m_path, m_final, replace))
        return fail(error);
    m_done = true;
    SyncFolder(m_final);
    return 0;
}

void SafeSave::Discard() noexcept
{
    if (m_done || m_inPlace || m_path.empty()) {
        m_done = true;
        return;
    }
    m_done = true;
    // The name is this save's own (made exclusively, with the process and a counter in it); the
    // writer may have replaced the file under it (a save of its own nested in this one).
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(m_path.c_str());
}

} // namespace Win32Save
