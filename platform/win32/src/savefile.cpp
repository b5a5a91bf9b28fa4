// The save beside the target and the rename over it (win32save.h).
#include "win32save.h"

#include "internal/win32_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Win32Save {

namespace SaveDetail {

constexpr std::size_t kNameMax = NAME_MAX;
constexpr int kLinkLimit = 40;

std::atomic<unsigned> g_counter{0};
std::atomic<bool> g_refuseOwnerChanges{false};

constexpr const char* kTagStart = ".saving-";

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

// The new name made durable: the folder's entry reaches the disk. 0 or the errno; a single save
// takes it as best effort (a folder that cannot be synced changes nothing about the file itself).
int SyncFolder(const std::string& file)
{
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Whether a commit of the folder's file system journal carries every change of its metadata made
// before it and sends the disk a flush first, so that files whose data has reached the disk are
// durable once anything changed after them is: ext4 with its journal and XFS. Elsewhere each
// file is made durable on its own.
bool JournalCarriesEarlierChanges(const std::string& folder)
{
    constexpr long kExt4 = 0xEF53, kXfs = 0x58465342;
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return false;
    if (fs.f_type == kXfs)
        return true;
    if (fs.f_type != kExt4)
        return false;
    // ext2 and ext3 carry the same mark, and ext4 may be made without a journal: the journal's
    // task is listed for the device only when it has one.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    const std::string device =
        "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(device.c_str(), target.data(), target.size());
    if (n <= 0)
        return false;
    target.resize(static_cast<std::size_t>(n));
    return ::access(("/sys/fs/ext4/" + NameOf(target) + "/journal_task").c_str(), F_OK) == 0;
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


// Whether the calling thread holds the capability in its effective set (capabilities are per
// thread on Linux).
bool HasCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// A sticky folder (mode 1777, as /tmp) lets only the owner of a file, the owner of the folder or a
// privileged process remove the file or rename another over it: 0, or EPERM when the rename that
// would replace the file will be refused.
int StickyFolderRefuses(const std::string& file, const struct stat& st)
{
    struct stat folder {};
    if (::stat(FolderOf(file).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX))
        return 0;
    const uid_t me = ::geteuid();
    if (st.st_uid == me || folder.st_uid == me || HasCapability(CAP_FOWNER))
        return 0;
    return EPERM;
}

// Gives the file (open as fd, now owned as `st` says) the owner and the group: both in one call
// where the process may give the owner; else the group alone, which the owner of a file may give
// any group it is a member of. Whatever cannot be given stays the process's.
void GiveOwnerAndGroup(int fd, const struct stat& st, unsigned owner, unsigned group)
{
    if (st.st_uid == owner && st.st_gid == group)
        return;
    const bool ownerRefused = g_refuseOwnerChanges;
    if (!ownerRefused && ::fchown(fd, owner, group) == 0)
        return;
    if (st.st_gid != group)
        (void)::fchown(fd, static_cast<uid_t>(-1), group);
}

// ---- leftovers of saves whose process ended before they finished

// The process and counter of a tag ".saving-<process>-<n>" at `at` in the name, and where the tag
// ends; false when none is there.
bool ParseTag(const std::string& name, std::size_t at, long& process, std::size_t& end)
{
    std::size_t i = at + std::char_traits<char>::length(kTagStart);
    const auto digits = [&](std::size_t& from) {
        const std::size_t start = from;
        while (from < name.size() && name[from] >= '0' && name[from] <= '9')
            ++from;
        return from > start && from - start <= 10;
    };
    const std::size_t processStart = i;
    if (!digits(i) || i >= name.size() || name[i] != '-')
        return false;
    process = std::strtol(name.c_str() + processStart, nullptr, 10);
    ++i;
    if (!digits(i))
        return false;
    end = i;
    return true;
}

// Whether no process of that number runs (in this process's view of the system).
bool ProcessEnded(long process)
{
    if (process <= 0 || process == static_cast<long>(::getpid()))
        return false;
    return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

// Whether the name is that of a temporary of a save of this process.
bool IsOwnTemporary(const std::string& name)
{
    for (std::size_t at = name.find(kTagStart); at != std::string::npos; at = name.find(kTagStart, at + 1)) {
        long process = 0;
        std::size_t end = 0;
        if (ParseTag(name, at, process, end) && process == static_cast<long>(::getpid()))
            return true;
    }
    return false;
}

// The names in the folder that carry a save's tag of another process (a leftover once that
// process no longer runs).
std::vector<std::string> ReadTaggedNames(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        for (std::size_t at = name.find(kTagStart); at != std::string::npos; at = name.find(kTagStart, at + 1)) {
            long process = 0;
            std::size_t end = 0;
            if (ParseTag(name, at, process, end) && process != static_cast<long>(::getpid())) {
                found.push_back(name);
                break;
            }
        }
    }
    ::closedir(dir);
    return found;
}

// What the folders held when this process last read them, for a few seconds: in a folder of many
// files (50,000 cost 20 ms a reading here) not every save reads it again. So a save finds the
// temporary of a process that ended, if the temporary was made before the last reading of its
// folder, or once that reading is older than kReadAgain.
constexpr auto kReadAgain = std::chrono::seconds(2);
constexpr std::size_t kFoldersKept = 32;

struct FolderReading {
    std::string folder;
    unsigned long long device = 0, inode = 0;
    std::chrono::steady_clock::time_point when;
    std::vector<std::string> tagged;
};

std::mutex g_readingsMutex;
std::vector<FolderReading> g_readings;   // the latest last

// The folder's tagged names: read now (`fresh`), or as read less than kReadAgain ago.
std::vector<std::string> TaggedNames(const std::string& folder, bool fresh)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    const auto now = std::chrono::steady_clock::now();
    const auto same = [&](const FolderReading& r) {
        return r.folder == folder && r.device == static_cast<unsigned long long>(st.st_dev) &&
               r.inode == static_cast<unsigned long long>(st.st_ino);
    };
    {
        std::lock_guard lock(g_readingsMutex);
        const auto known = std::find_if(g_readings.begin(), g_readings.end(), same);
        if (!fresh && known != g_readings.end() && now - known->when < kReadAgain)
            return known->tagged;
    }
    FolderReading reading{folder, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                          now, ReadTaggedNames(folder)};
    std::vector<std::string> tagged = reading.tagged;
    std::lock_guard lock(g_readingsMutex);
    g_readings.erase(std::remove_if(g_readings.begin(), g_readings.end(), same), g_readings.end());
    if (g_readings.size() >= kFoldersKept)
        g_readings.erase(g_readings.begin());
    g_readings.push_back(std::move(reading));
    return tagged;
}

// The process of the save of `name` that left `entry`: its temporary, in either form; 0 when it is
// none.
long LeftoverProcess(const std::string& entry, const std::string& name)
{
    for (std::size_t at = entry.find(kTagStart); at != std::string::npos; at = entry.find(kTagStart, at + 1)) {
        long process = 0;
        std::size_t end = 0;
        if (!ParseTag(entry, at, process, end))
            continue;
        const std::string tag = entry.substr(at, end - at);
        if (entry == TemporaryName(name, tag, SafeSave::Tag::AfterTheName) ||
            entry == TemporaryName(name, tag, SafeSave::Tag::BeforeTheExtension))
            return process;
    }
    return 0;
}

// Removes the leftovers of saves of the file among the tagged names: the temporaries of saves of
// its name whose process no longer runs (a regular file each, never a link or a folder).
void RemoveLeftovers(const std::string& file, const std::vector<std::string>& tagged)
{
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    for (const std::string& entry : tagged) {
        const long process = LeftoverProcess(entry, name);
        if (process == 0 || !ProcessEnded(process))
            continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
}

// ---- the lock of an appending save

// Locks the file under the name for an append (or, while there is none, its folder): waits for
// the appends before, and takes the lock only on the file that still lies under the name. The
// descriptor that holds the lock (-1 and `error` set when none could be had); `st` the locked file's
// status, `exists` whether there is one.
int LockForAppend(const std::string& file, struct stat& st, bool& exists, int& error)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        exists = ::stat(file.c_str(), &st) == 0;
        if (!exists && errno != ENOENT) {
            error = errno;
            return -1;
        }
        const std::string held = exists ? file : FolderOf(file);
        const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC | (exists ? 0 : O_DIRECTORY));
        if (fd < 0) {
            if (errno == ENOENT)
                continue;   // replaced or removed meanwhile
            error = errno;
            return -1;
        }
        int locked;
        while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            error = errno;
            ::close(fd);
            return -1;
        }
        // The append before may have replaced the file (or made it) while this one waited.
        struct stat now {};
        const bool existsNow = ::stat(file.c_str(), &now) == 0;
        struct stat mine {};
        if (exists && existsNow && ::fstat(fd, &mine) == 0 && mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) {
            st = now;
            return fd;
        }
        if (!exists && !existsNow)
            return fd;
        ::close(fd);
    }
    error = EAGAIN;
    return -1;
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

SafeSave::SafeSave(std::string target) : SafeSave(std::move(target), Options{}, nullptr) {}

SafeSave::SafeSave(std::string target, Options options) : SafeSave(std::move(target), options, nullptr) {}

SafeSave::SafeSave(std::string target, Options options, const std::vector<std::string>* scanned)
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
    bool exists = ::stat(m_final.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        m_error = errno;
        return;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        m_error = EISDIR;
        return;
    }
    const std::string name = NameOf(m_final);
    if (exists && (!S_ISREG(st.st_mode) || (!m_appends && IsOwnTemporary(name)))) {
        // A device or a pipe keeps nothing, and neither does the temporary of a save of this
        // process (a writer that saves into the file another save is writing): written through
        // the name.
        m_inPlace = true;
        m_path = m_target;
        return;
    }
    if (name.size() > kNameMax) {
        m_error = ENAMETOOLONG;
        return;
    }
    if (m_appends) {
        // From the copy to the commit no other append of the file runs: it waits here.
        m_lock = LockForAppend(m_final, st, exists, m_error);
        if (m_lock < 0)
            return;
        if (exists && !S_ISREG(st.st_mode)) {
            Unlock();
            m_error = EISDIR;
            return;
        }
    }
    if (exists) {
        // The effective rights of the calling thread, as its own open of the file would meet them.
        if (::faccessat(AT_FDCWD, m_final.c_str(), W_OK, AT_EACCESS) != 0) {
            m_error = errno;
            Unlock();
            return;
        }
        if ((m_error = StickyFolderRefuses(m_final, st)) != 0) {
            Unlock();
            return;
        }
        m_replaces = true;
        m_mode = st.st_mode & 07777;
        m_owner = st.st_uid;
        m_group = st.st_gid;
    }
    const std::string folder = FolderOf(m_final);
    if (options.leftovers == Options::Leftovers::RemovedByTheNextSave)
        RemoveLeftovers(m_final, scanned ? *scanned : TaggedNames(folder, false));
    // While it is written the temporary is the owner's only when the earlier file was private.
    const unsigned mode = m_replaces ? ((m_mode & 0777) | 0600) : (options.newFileMode & 0777);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = kTagStart + std::to_string(::getpid()) + "-" + std::to_string(++g_counter);
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + TemporaryName(name, tag, options.tag);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            Unlock();
            return;
        }
        if (m_appends && m_replaces) {
            // The earlier content first: the writer appends to it.
            if (const int error = CopyInto(m_final, fd)) {
                ::close(fd);
                ::unlink(candidate.c_str());
                m_error = error;
                Unlock();
                return;
            }
        }
        struct stat made {};
        ::fstat(fd, &made);
        if (m_appends)
            m_earlierSize = static_cast<unsigned long long>(made.st_size);   // what the copy holds
        if (::close(fd) != 0) {
            m_error = errno;
            ::unlink(candidate.c_str());
            Unlock();
            return;
        }
        m_device = made.st_dev;
        m_inode = made.st_ino;
        m_path = candidate;
        return;
    }
    m_error = EEXIST;
    Unlock();
}

SafeSave::SafeSave(SafeSave&& other) noexcept
    : m_target(std::move(other.m_target)), m_final(std::move(other.m_final)), m_path(std::move(other.m_path)),
      m_error(other.m_error), m_inPlace(other.m_inPlace), m_replaces(other.m_replaces), m_done(other.m_done),
      m_appends(other.m_appends), m_failedStep(other.m_failedStep), m_mode(other.m_mode), m_owner(other.m_owner),
      m_group(other.m_group), m_device(other.m_device), m_inode(other.m_inode), m_earlierSize(other.m_earlierSize),
      m_lock(std::exchange(other.m_lock, -1))
{
    other.m_done = true;
}

SafeSave::~SafeSave()
{
    Discard();
}

void SafeSave::Unlock() noexcept
{
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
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
    // The disk may take the bytes while the writer goes on (the next file of an export).
    if (error == 0 && !m_inPlace)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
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

// The first step of a commit: the temporary is still this save's file and gets the earlier file's
// owner, group and permissions; its writeback starts. 0 or the errno (the save discarded).
int SafeSave::GiveTheEarlierFilesAttributes()
{
    using namespace SaveDetail;
    if (m_error)
        return m_error;
    if (m_done)
        return EINVAL;
    m_failedStep = "write";
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        Discard();
        return error;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Discard();
        return ENOENT;   // no file of this save under the name any more
    }
    if (m_replaces) {
        // Then the permissions: a change of owner or group clears the set-id bits.
        GiveOwnerAndGroup(fd, st, m_owner, m_group);
        (void)::fchmod(fd, m_mode);
    }
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    return 0;
}

// The file's bytes reach the disk (fsync), or only its data reaches the disk, for a journal's
// commit to make durable together with the rest (`dataOnly`). 0 or the errno (the save discarded).
int SafeSave::MakeDurable(bool dataOnly)
{
    m_failedStep = "write";
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    int error = fd < 0 ? errno : 0;
    constexpr unsigned kWait = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (fd >= 0 && (dataOnly ? ::sync_file_range(fd, 0, 0, kWait) : ::fsync(fd)) != 0)
        error = errno;
    if (fd >= 0 && ::close(fd) != 0 && error == 0)
        error = errno;
    if (error)
        Discard();
    return error;
}

// The file takes the target's name (replacing an earlier file, or only a free name). 0 or the
// errno (the save discarded, the target as it was).
int SafeSave::TakeTheName(bool replace)
{
    using namespace SaveDetail;
    m_failedStep = m_replaces ? "replace" : "create";
    // A target made read-only while the file was written stays as it is.
    struct stat now {};
    if (::stat(m_final.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        ::faccessat(AT_FDCWD, m_final.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    if (const int error = Rename(m_path, m_final, replace)) {
        Discard();
        return error;
    }
    m_done = true;
    Unlock();
    return 0;
}

int SafeSave::Finish(bool replace)
{
    if (m_error)
        return m_error;
    if (m_done)
        return EINVAL;
    if (m_inPlace) {
        m_done = true;
        return 0;
    }
    int error = GiveTheEarlierFilesAttributes();
    if (error == 0)
        error = MakeDurable(false);
    if (error == 0)
        error = TakeTheName(replace);
    if (error)
        return error;
    (void)SaveDetail::SyncFolder(m_final);
    return 0;
}

void SafeSave::Discard() noexcept
{
    if (m_done || m_inPlace || m_path.empty()) {
        m_done = true;
        Unlock();
        return;
    }
    m_done = true;
    // The name is this save's own (made exclusively, with the process and a counter in it); the
    // writer may have replaced the file under it (a save of its own nested in this one).
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::unlink(m_path.c_str());
    Unlock();
}

// ---- SaveSet

SaveSet::SaveSet() = default;
SaveSet::~SaveSet() = default;

SafeSave& SaveSet::Add(std::string target, SafeSave::Options options)
{
    // The folder is looked through for leftovers once for the whole set.
    std::string final;
    const std::vector<std::string>* scanned = nullptr;
    if (SaveDetail::FollowLinks(target, final) == 0 && options.leftovers == SafeSave::Options::Leftovers::RemovedByTheNextSave) {
        const std::string folder = SaveDetail::FolderOf(final);
        auto known = std::find_if(m_scanned.begin(), m_scanned.end(), [&](const auto& entry) { return entry.first == folder; });
        if (known == m_scanned.end()) {
            m_scanned.emplace_back(folder, SaveDetail::TaggedNames(folder, true));
            known = m_scanned.end() - 1;
        }
        scanned = &known->second;
    }
    m_saves.push_back(SafeSave(std::move(target), options, scanned));
    return m_saves.back();
}

int SaveSet::Commit()
{
    return Finish(true);
}

int SaveSet::CommitIfNew()
{
    return Finish(false);
}

int SaveSet::Finish(bool replace)
{
    const auto fail = [this](std::size_t at, int error) {
        m_failed = at;
        for (SafeSave& save : m_saves)
            save.Discard();
        return error;
    };
    // Each file whole and refused nowhere before any takes its name.
    for (std::size_t i = 0; i < m_saves.size(); ++i)
        if (m_saves[i].Error())
            return fail(i, m_saves[i].Error());
    // The writeback of every file starts; then every file's data is awaited. Where the folder's
    // journal carries what came before, its one commit after the renames makes them all durable
    // (the new names cannot reach the disk before the files' sizes and blocks do, and the data was
    // on the disk before); elsewhere each file is fsynced.
    for (std::size_t i = 0; i < m_saves.size(); ++i)
        if (!m_saves[i].InPlace())
            if (const int error = m_saves[i].GiveTheEarlierFilesAttributes())
                return fail(i, error);
    std::vector<std::pair<std::string, bool>> folders;   // folder, its journal carries the files
    for (const SafeSave& save : m_saves) {
        if (save.InPlace())
            continue;
        const std::string folder = SaveDetail::FolderOf(save.m_final);
        if (std::none_of(folders.begin(), folders.end(), [&](const auto& known) { return known.first == folder; }))
            folders.emplace_back(folder, SaveDetail::JournalCarriesEarlierChanges(folder));
    }
    const auto journalled = [&](const SafeSave& save) {
        const std::string folder = SaveDetail::FolderOf(save.m_final);
        return std::find_if(folders.begin(), folders.end(), [&](const auto& known) { return known.first == folder; })->second;
    };
    for (std::size_t i = 0; i < m_saves.size(); ++i)
        if (!m_saves[i].InPlace())
            if (const int error = m_saves[i].MakeDurable(journalled(m_saves[i])))
                return fail(i, error);
    std::size_t placed = 0;
    const auto removePlaced = [&] {
        // The files of this set put in place already took free names: they go again.
        for (std::size_t j = 0; j < placed; ++j)
            if (!m_saves[j].InPlace())
                ::unlink(m_saves[j].m_final.c_str());
    };
    for (; placed < m_saves.size(); ++placed) {
        SafeSave& save = m_saves[placed];
        if (save.InPlace()) {
            save.m_done = true;
            continue;
        }
        if (const int error = save.TakeTheName(replace)) {
            if (!replace)
                removePlaced();
            for (const auto& folder : folders)
                SaveDetail::SyncFolder(folder.first + "/.");
            return fail(placed, error);
        }
    }
    // Each folder's new names made durable once; in a journalled folder that commit is what makes
    // the files durable, so its failure is the set's.
    for (std::size_t f = 0; f < folders.size(); ++f) {
        const int error = SaveDetail::SyncFolder(folders[f].first + "/.");
        if (error && folders[f].second) {
            if (!replace)
                removePlaced();
            const auto in = std::find_if(m_saves.begin(), m_saves.end(), [&](const SafeSave& save) {
                return !save.InPlace() && SaveDetail::FolderOf(save.m_final) == folders[f].first;
            });
            m_failed = static_cast<std::size_t>(in - m_saves.begin());
            in->m_failedStep = "write";
            return error;
        }
    }
    return 0;
}

} // namespace Win32Save

void Win32Test::RefuseOwnerChanges(bool refuse)
{
    Win32Save::SaveDetail::g_refuseOwnerChanges = refuse;
}
