// The save beside the target and the rename over it (win32save.h).
#include "win32save.h"

#include "debugapi.h"
#include "internal/win32_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Win32Save {

namespace SaveDetail {

constexpr std::size_t kNameMax = NAME_MAX;
constexpr int kLinkLimit = 40;

std::atomic<unsigned> g_counter{0};
std::atomic<bool> g_refuseOwnerChanges{false};

// The tags of the files a save makes beside its target: the temporary, the earlier content kept
// while a file is written in place, and the name's lock while there is no file under it.
constexpr const char* kTagStart = ".saving-";
constexpr const char* kEarlierStart = ".earlier-";
constexpr const char* kLockStart = ".saving-lock-";
// The step of a save refused because the earlier file's owner would lose her access to it.
constexpr const char* kKeepAccess = "keep the owner's access to";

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

// ---- the calls that tell and give what a file carries, and the share stand-in in front of them

std::mutex g_shareMutex;
std::string g_shareFolder;
Win32Test::ShareAnswers g_share;
std::atomic<bool> g_shareActive{false};

// The answers of the share stand-in for the file, when it lies in the stand-in's folder.
bool ShareAnswersFor(const std::string& file, Win32Test::ShareAnswers& answers)
{
    if (!g_shareActive)
        return false;
    std::lock_guard lock(g_shareMutex);
    if (g_shareFolder.empty() || file.compare(0, g_shareFolder.size(), g_shareFolder) != 0)
        return false;
    answers = g_share;
    return true;
}

// The space free for this user on the file system of `path` (nullopt when it cannot be told).
std::optional<unsigned long long> FreeSpace(const std::string& path)
{
    Win32Test::ShareAnswers answers;
    if (ShareAnswersFor(path + "/", answers) && answers.full)
        return 0;
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    return static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
}

// A write that failed because the disk is full says so: ENOSPC and EDQUOT always, and an I/O error
// (what a share such as sshfs answers) where the folder's file system has no space left for the
// user. "" otherwise.
std::string WhenTheDiskIsFull(const std::string& folder, int error)
{
    if (error != ENOSPC && error != EDQUOT && error != EIO)
        return {};
    const std::optional<unsigned long long> free = FreeSpace(folder);
    if (error == EIO && (!free || *free > 0))
        return {};
    return (error == EDQUOT ? "the user's disk quota on the file system of '" + folder + "' is used up"
                            : "the disk that holds '" + folder + "' is full" + (error == EIO ? " (the share answered with an I/O error)" : "")) +
           ": make room on it (remove or move files there) or save into a folder on another disk; the earlier file is as it was";
}

bool AttributesUnsupported(const std::string& file)
{
    Win32Test::ShareAnswers answers;
    return ShareAnswersFor(file, answers) && answers.attributesUnsupported;
}

ssize_t ListNames(const std::string& file, char* buffer, std::size_t size)
{
    if (AttributesUnsupported(file)) {
        errno = ENOTSUP;
        return -1;
    }
    return ::listxattr(file.c_str(), buffer, size);
}

// An attribute's value through the path (`fd` < 0) or the descriptor of the file `file`.
ssize_t GetValue(const std::string& file, int fd, const char* name, void* value, std::size_t size)
{
    if (AttributesUnsupported(file)) {
        errno = ENOTSUP;
        return -1;
    }
    return fd < 0 ? ::getxattr(file.c_str(), name, value, size) : ::fgetxattr(fd, name, value, size);
}

int SetValue(const std::string& file, int fd, const char* name, const void* value, std::size_t size)
{
    Win32Test::ShareAnswers answers;
    if (ShareAnswersFor(file, answers) && (answers.attributesUnsupported || answers.refusedAttribute == name)) {
        errno = answers.attributesUnsupported ? ENOTSUP : EPERM;
        return -1;
    }
    return ::fsetxattr(fd, name, value, size, 0);
}

int RemoveValue(const std::string& file, int fd, const char* name)
{
    if (AttributesUnsupported(file)) {
        errno = ENOTSUP;
        return -1;
    }
    return ::fremovexattr(fd, name);
}

// fchown of the file `file` open as fd.
int ChangeOwner(const std::string& file, int fd, uid_t owner, gid_t group)
{
    Win32Test::ShareAnswers answers;
    struct stat st {};
    if (group != static_cast<gid_t>(-1) && ShareAnswersFor(file, answers) && answers.groupChangesRefused &&
        ::fstat(fd, &st) == 0 && st.st_gid != group) {
        // The owner is given, the group not (a share that keeps its own idea of groups).
        if (owner != static_cast<uid_t>(-1) && ::fchown(fd, owner, static_cast<gid_t>(-1)) != 0)
            return -1;
        errno = EPERM;
        return -1;
    }
    return ::fchown(fd, owner, group);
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
    // A folder this process may write but not read (a drop box, 0733) cannot be synced.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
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
// reason: ENOSPC, EFBIG, EIO), where the descriptor stands or, given `at`, from there on (which
// then follows). 0 or the errno.
int WriteAll(int fd, std::string_view bytes, off_t* at = nullptr)
{
    while (!bytes.empty()) {
        const ssize_t n = at ? ::pwrite(fd, bytes.data(), bytes.size(), *at) : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (at)
            *at += n;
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

// Copies every byte of `in` (from its start) into `out` from its start, every byte checked:
// copy_file_range, else reads and writes. 0 or the errno.
int CopyAll(int in, int out)
{
    off_t from = 0, to = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (from != 0 || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
            return errno;
        break;   // a file system without it: read and write
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(in, buffer, sizeof buffer, from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        if (const int error = WriteAll(out, {buffer, static_cast<std::size_t>(got)}, &to))
            return error;
        from += got;
    }
}

// Copies the file `from` into the descriptor (a new, empty file), every byte checked. 0 or the errno.
int CopyInto(const std::string& from, int to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const int error = CopyAll(in, to);
    ::close(in);
    return error;
}

// The content of `in` written over the file `out` (from its start, then cut to its size) and made
// durable. 0 or the errno.
int WriteOver(int in, int out)
{
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return errno;
    if (const int error = CopyAll(in, out))
        return error;
    if (::ftruncate(out, st.st_size) != 0 || ::fsync(out) != 0)
        return errno;
    return 0;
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

// Gives the file (`file`, open as fd, now owned as `st` says) the owner and the group: both in one
// call where the process may give the owner; else the group alone, which the owner of a file may
// give any group it is a member of. Whatever cannot be given stays the process's.
void GiveOwnerAndGroup(const std::string& file, int fd, const struct stat& st, unsigned owner, unsigned group)
{
    if (st.st_uid == owner && st.st_gid == group)
        return;
    const bool ownerRefused = g_refuseOwnerChanges;
    if (!ownerRefused && ChangeOwner(file, fd, owner, group) == 0)
        return;
    if (st.st_gid != group)
        (void)ChangeOwner(file, fd, static_cast<uid_t>(-1), group);
}

// Whether the process is in the group (its effective group or one of its supplementary groups).
bool InGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(static_cast<int>(groups.size()), groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Whether a new file of this process could be given the earlier file's owner and group.
bool MayGiveOwnerAndGroup(const struct stat& st)
{
    const bool mayChown = HasCapability(CAP_CHOWN);
    const bool owner = st.st_uid == ::geteuid() || (mayChown && !g_refuseOwnerChanges);
    return owner && (mayChown || InGroup(st.st_gid));
}

// ---- extended attributes and access lists

constexpr const char* kAccessList = "system.posix_acl_access";

// The names of the file's extended attributes; false when they could not be listed (a file system
// that answers ENOTSUP cannot say what the file carries: that is not "none").
bool ListAttributes(const std::string& file, std::vector<std::string>& names)
{
    names.clear();
    std::string buffer(1024, '\0');
    for (;;) {
        const ssize_t n = ListNames(file, buffer.data(), buffer.size());
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE)
            return false;
        const ssize_t size = ListNames(file, nullptr, 0);
        if (size < 0)
            return false;
        buffer.assign(static_cast<std::size_t>(size) + 1024, '\0');
    }
    for (std::size_t at = 0; at < buffer.size();) {
        const std::size_t end = buffer.find('\0', at);
        names.push_back(buffer.substr(at, end - at));
        at = end == std::string::npos ? buffer.size() : end + 1;
    }
    return true;
}

// An attribute's value through the path (`fd` < 0) or the descriptor of `file`; false when it has
// none or it could not be read.
bool ReadAttribute(const std::string& file, int fd, const std::string& name, std::string& value)
{
    value.assign(256, '\0');
    for (;;) {
        const ssize_t n = GetValue(file, fd, name.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
        const ssize_t size = GetValue(file, fd, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.assign(static_cast<std::size_t>(size) + 256, '\0');
    }
}

// Gives the new file (`made`, open as fd) every extended attribute of the earlier file, its access
// list among them, and takes away what it got besides (an access list from its folder's default
// list where the earlier file had none); then reads them back. True when the new file carries
// exactly what the earlier one does, as far as this process can see.
bool GiveExtendedAttributes(const std::string& earlier, const std::string& made, int fd)
{
    std::vector<std::string> names;
    if (!ListAttributes(earlier, names))
        return false;
    std::vector<std::pair<std::string, std::string>> values;
    for (const std::string& name : names) {
        std::string value, mine;
        if (!ReadAttribute(earlier, -1, name, value))
            return false;
        values.emplace_back(name, value);
        if (ReadAttribute(made, fd, name, mine) && mine == value)
            continue;   // the same already (a security label given by the folder's policy)
        if (SetValue(made, fd, name.c_str(), value.data(), value.size()) != 0)
            return false;
    }
    std::vector<std::string> given;
    if (!ListAttributes(made, given))
        return false;
    for (const std::string& name : given)
        if (std::find(names.begin(), names.end(), name) == names.end() && RemoveValue(made, fd, name.c_str()) != 0)
            return false;
    // Read back: a file system may take a value and keep another, or none.
    if (!ListAttributes(made, given) || given.size() != names.size())
        return false;
    for (const auto& [name, value] : values) {
        std::string mine;
        if (!ReadAttribute(made, fd, name, mine) || mine != value)
            return false;
    }
    return true;
}

// Why the saver cannot replace the file with a new one that carries all it carries (0: it can).
constexpr int kSeesAll = 0, kNotListed = 1, kServerLists = 2, kMayHideSome = 3;

// Whether the process sees every attribute namespace: trusted.* is listed only for a process with
// CAP_SYS_ADMIN in the first user namespace (a container's root does not see them).
bool SeesEveryNamespace()
{
    static const bool firstNamespace = [] {
        std::ifstream map("/proc/self/uid_map");
        unsigned long long inside = 1, outside = 1, count = 0;
        return static_cast<bool>(map >> inside >> outside >> count) && inside == 0 && outside == 0 && count == 4294967295ull;
    }();
    return firstNamespace && HasCapability(CAP_SYS_ADMIN);
}

// Whether the file system says the file keeps no extended attribute at all (ext4 and XFS answer
// FIEMAP's question for them, to every process); false when it has some, or cannot say.
bool KeepsNoAttributes(const std::string& file)
{
    if (AttributesUnsupported(file))
        return false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // The request and room for one extent (the answer's count is what tells).
    alignas(struct fiemap) unsigned char request[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(request);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_XATTR;
    map->fm_extent_count = 1;
    const bool none = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 0;
    ::close(fd);
    return none;
}

// What keeps the saver from knowing everything the file carries: its file system keeps access
// lists of its own that no POSIX list shows (NFS, SMB), or answers ENOTSUP where asked for the
// attributes (sshfs), or the saver may not see every attribute (trusted.*, security.* for an
// unprivileged process) and the file system cannot tell that the file keeps none.
int WhatTheSaverCannotSee(const std::string& file)
{
    constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = static_cast<long>(0xFF534D42u), kSmb2 = static_cast<long>(0xFE534D42u);
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0;
    struct statfs fs {};
    if (::statfs(FolderOf(file).c_str(), &fs) == 0) {
        const long type = static_cast<long>(fs.f_type);
        if (type == kNfs || type == kSmb || type == kCifs || type == kSmb2)
            return kServerLists;
        if (type == kMsdos || type == kExfat)
            return kSeesAll;   // no owners, lists or attributes to keep
    }
    std::vector<std::string> names;
    if (!ListAttributes(file, names))
        return kNotListed;
    if (SeesEveryNamespace())
        return kSeesAll;
    return names.empty() && KeepsNoAttributes(file) ? kSeesAll : kMayHideSome;
}

// POSIX access lists as the kernel stores them in system.posix_acl_access: a version (2), then
// entries of a tag, the permissions and the user or group, little-endian.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};
constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                        kAclOther = 0x20;
constexpr std::uint32_t kAclVersion = 2, kAclNoId = 0xFFFFFFFFu;

std::uint32_t ReadLe(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void WriteLe(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The file's access list: its stored one, else the one its permission bits make.
std::vector<AclEntry> AccessListOf(const std::string& file, unsigned mode)
{
    std::string bytes;
    if (ReadAttribute(file, -1, kAccessList, bytes) && bytes.size() >= 4 && (bytes.size() - 4) % 8 == 0 &&
        ReadLe(bytes, 0, 4) == kAclVersion) {
        std::vector<AclEntry> entries;
        for (std::size_t at = 4; at < bytes.size(); at += 8)
            entries.push_back({static_cast<std::uint16_t>(ReadLe(bytes, at, 2)), static_cast<std::uint16_t>(ReadLe(bytes, at + 2, 2)),
                               ReadLe(bytes, at + 4, 4)});
        return entries;
    }
    return {{kAclUserObj, static_cast<std::uint16_t>((mode >> 6) & 7), kAclNoId},
            {kAclGroupObj, static_cast<std::uint16_t>((mode >> 3) & 7), kAclNoId},
            {kAclOther, static_cast<std::uint16_t>(mode & 7), kAclNoId}};
}

// The copy of the earlier content (fd, this process's file) is open to whoever could read the
// earlier file (`st`), its owner and group included, and to nobody else: its access list is the
// earlier one with the earlier owner and group named. Where the list cannot be given (a share
// without access lists, or one that cannot say), the copy stays the saver's alone (0600): a list
// its folder's default gave it, which this process cannot see, then grants nothing (its mask is
// empty), and nobody gains an access to the earlier content that the earlier file did not give.
void ShareLikeTheEarlierFile(int fd, const std::string& copyPath, const std::string& earlier, const struct stat& st)
{
    (void)ChangeOwner(copyPath, fd, static_cast<uid_t>(-1), st.st_gid);
    struct stat copy {};
    const bool sameGroup = ::fstat(fd, &copy) == 0 && copy.st_gid == st.st_gid;
    std::uint16_t owner = 0, group = 0, other = 0, mask = 7;
    std::map<std::uint32_t, std::uint16_t> users, groups;
    const std::vector<AclEntry> entries = AccessListOf(earlier, st.st_mode);
    for (const AclEntry& e : entries)
        if (e.tag == kAclMask)
            mask = e.permissions;
    for (const AclEntry& e : entries) {
        if (e.tag == kAclUserObj)
            owner = e.permissions;
        else if (e.tag == kAclUser)
            users[e.id] = e.permissions & mask;
        else if (e.tag == kAclGroupObj)
            group = e.permissions & mask;
        else if (e.tag == kAclGroup)
            groups[e.id] = e.permissions & mask;
        else if (e.tag == kAclOther)
            other = e.permissions;
    }
    if (st.st_uid != ::geteuid())
        users[st.st_uid] = owner;
    if (!sameGroup) {
        groups[st.st_gid] = group;
        group = 0;
    }
    std::uint16_t all = group;
    for (const auto& [id, permissions] : users)
        all |= permissions;
    for (const auto& [id, permissions] : groups)
        all |= permissions;
    std::string bytes;
    WriteLe(bytes, kAclVersion, 4);
    const auto entry = [&](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        WriteLe(bytes, tag, 2);
        WriteLe(bytes, permissions, 2);
        WriteLe(bytes, id, 4);
    };
    entry(kAclUserObj, 6, kAclNoId);
    for (const auto& [id, permissions] : users)
        entry(kAclUser, permissions, id);
    entry(kAclGroupObj, group, kAclNoId);
    for (const auto& [id, permissions] : groups)
        entry(kAclGroup, permissions, id);
    if (!users.empty() || !groups.empty())
        entry(kAclMask, all, kAclNoId);
    entry(kAclOther, other, kAclNoId);
    if (SetValue(copyPath, fd, kAccessList, bytes.data(), bytes.size()) != 0)
        (void)::fchmod(fd, 0600);
}

// ---- the files a save makes beside its target, and their marks

std::uint64_t Fnv1a(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Hex8(std::uint64_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value >> 32));
    return text;
}

// The mark that makes a tag this system's own: eight hexadecimal digits that follow from the tag's
// kind and numbers. A name a user gives a file ("beam.msa.saving-2024-12") does not carry it.
std::string Mark(const char* kind, long process, unsigned long long n)
{
    return Hex8(Fnv1a(std::string("qyr save") + kind + std::to_string(process) + "-" + std::to_string(n)));
}

// "<kind><process>-<n>-<mark>", as ".saving-4711-1-0c5e9a3f".
std::string MakeTag(const char* kind, long process, unsigned long long n)
{
    return kind + std::to_string(process) + "-" + std::to_string(n) + "-" + Mark(kind, process, n);
}

// The process of a tag of the kind at `at` in the name, and where the tag ends; false when no tag
// of that kind with its mark is there.
bool ParseTag(const std::string& name, std::size_t at, const char* kind, long& process, std::size_t& end)
{
    const std::size_t length = std::char_traits<char>::length(kind);
    if (name.compare(at, length, kind) != 0)
        return false;
    std::size_t i = at + length;
    const auto number = [&](std::size_t& from) {
        const std::size_t start = from;
        while (from < name.size() && name[from] >= '0' && name[from] <= '9')
            ++from;
        return from > start && from - start <= 10 && from < name.size() && name[from] == '-';
    };
    const std::size_t processStart = i;
    if (!number(i))
        return false;
    const std::size_t counterStart = ++i;
    if (!number(i))
        return false;
    ++i;
    process = std::strtol(name.c_str() + processStart, nullptr, 10);
    const unsigned long long counter = std::strtoull(name.c_str() + counterStart, nullptr, 10);
    if (name.compare(i, 8, Mark(kind, process, counter)) != 0)
        return false;
    end = i + 8;
    return true;
}

// Whether no process of that number runs (in this process's view of the system).
bool ProcessEnded(long process)
{
    if (process <= 0 || process == static_cast<long>(::getpid()))
        return false;
    return ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

// The temporaries this process's saves are writing now (device, inode): a save of one of them is a
// writer saving into the file its caller's save is writing.
std::mutex g_ownMutex;
std::set<std::pair<unsigned long long, unsigned long long>> g_ownTemporaries;

void KeepAsOwnTemporary(unsigned long long device, unsigned long long inode, bool own)
{
    std::lock_guard lock(g_ownMutex);
    if (own)
        g_ownTemporaries.emplace(device, inode);
    else
        g_ownTemporaries.erase({device, inode});
}

bool IsOwnTemporary(const struct stat& st)
{
    std::lock_guard lock(g_ownMutex);
    return g_ownTemporaries.count({static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)}) != 0;
}

// The process of a tag with its mark of either kind in the name (0 when none, or it is this
// process's).
long TaggedProcess(const std::string& name)
{
    for (const char* kind : {kTagStart, kEarlierStart})
        for (std::size_t at = name.find(kind); at != std::string::npos; at = name.find(kind, at + 1)) {
            long process = 0;
            std::size_t end = 0;
            if (ParseTag(name, at, kind, process, end) && process != static_cast<long>(::getpid()))
                return process;
        }
    return 0;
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
        if (TaggedProcess(name) != 0)
            found.push_back(name);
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

// What a save of `name` that ended before it finished left as `entry`: its temporary (in either
// form) or the copy of the earlier content it kept while it wrote the file in place; the process
// that made it, 0 when it is none of these.
long LeftoverProcess(const std::string& entry, const std::string& name, bool& earlierContent)
{
    for (const char* kind : {kTagStart, kEarlierStart})
        for (std::size_t at = entry.find(kind); at != std::string::npos; at = entry.find(kind, at + 1)) {
            long process = 0;
            std::size_t end = 0;
            if (!ParseTag(entry, at, kind, process, end))
                continue;
            const std::string tag = entry.substr(at, end - at);
            earlierContent = kind == kEarlierStart;
            if (entry == TemporaryName(name, tag, SafeSave::Tag::AfterTheName) ||
                (!earlierContent && entry == TemporaryName(name, tag, SafeSave::Tag::BeforeTheExtension)))
                return process;
        }
    return 0;
}

// The leftovers of saves of the file among the tagged names whose process no longer runs (regular
// files each, never a link or a folder): their temporaries are removed (`removeTemporaries`), and
// the copies of the earlier content they kept while they wrote the file in place are returned, the
// oldest first, for the file to take that content back.
std::string InPlaceMarkOf(const std::string& file);

std::vector<std::string> RemoveLeftovers(const std::string& file, const std::vector<std::string>& tagged, bool removeTemporaries)
{
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    std::vector<std::pair<long long, std::string>> copies;   // when made, path
    // While a mark stands beside the file, what its save was writing stays: a reader compares the
    // file with it.
    struct stat marked {};
    if (::lstat(InPlaceMarkOf(file).c_str(), &marked) == 0)
        removeTemporaries = false;
    for (const std::string& entry : tagged) {
        bool earlierContent = false;
        const long process = LeftoverProcess(entry, name, earlierContent);
        if (process == 0 || !ProcessEnded(process))
            continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + entry;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (earlierContent)
            copies.emplace_back(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, path);
        else if (removeTemporaries)
            ::unlink(path.c_str());
    }
    std::sort(copies.begin(), copies.end());
    std::vector<std::string> paths;
    for (auto& copy : copies)
        paths.push_back(std::move(copy.second));
    return paths;
}

// ---- the lock of a name

// The saves and appends of one name take turns through an exclusive flock on the file under the
// name or, while there is none, on the name's lock file beside it ("<name>.saving-lock-<mark>",
// empty, removed by the save that held it). The descriptor is opened for writing: where flock is
// carried out as a byte-range lock (NFS), an exclusive lock needs one, and a folder cannot be
// opened so. Each name has a lock of its own, so a set of several new files in one folder takes
// each one's. Which thread of this process holds which lock (device, inode) is known, so that a
// thread asking for a lock it holds already is refused (EDEADLK) instead of waiting for itself.
std::mutex g_locksMutex;
std::map<std::pair<unsigned long long, unsigned long long>, std::thread::id> g_heldLocks;

struct NameLock {
    int fd = -1;
    std::string lockFile;   // the lock file held, while there is no file under the name
    unsigned long long device = 0, inode = 0;
};

std::string LockFileOf(const std::string& file)
{
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    return (folder == "/" ? "" : folder) + "/" +
           TemporaryName(name, kLockStart + Hex8(Fnv1a("qyr save lock " + name)), SafeSave::Tag::AfterTheName);
}

// Opens the name's lock file for writing, made when there is none: whoever may write the folder
// may take it (its permissions follow the folder's, whatever the umask). -1 and errno on failure.
int OpenLockFile(const std::string& lockFile, const std::string& folder)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat f {};
            if (::stat(folder.c_str(), &f) == 0) {
                if (f.st_gid != ::getegid())
                    (void)::fchown(fd, static_cast<uid_t>(-1), f.st_gid);
                (void)::fchmod(fd, 0600 | ((f.st_mode & 020) ? 060 : 0) | ((f.st_mode & 02) ? 06 : 0));
            }
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = ::open(lockFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        // One another user made without write access for this one still locks on a local disk.
        if (fd < 0 && errno == EACCES)
            fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    errno = EAGAIN;
    return -1;
}

void ReleaseLock(NameLock& lock) noexcept
{
    if (lock.fd < 0)
        return;
    {
        std::lock_guard guard(g_locksMutex);
        g_heldLocks.erase({lock.device, lock.inode});
    }
    // The lock file goes while it is held; a save waiting for it then finds it gone and looks again.
    struct stat st {};
    if (!lock.lockFile.empty() && ::lstat(lock.lockFile.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
        SameFile(st, lock.device, lock.inode))
        ::unlink(lock.lockFile.c_str());
    ::close(lock.fd);
    lock = {};
}

// A lock file that a save which ended without removing it left beside a file that exists now, when
// no one holds it.
void RemoveUnusedLockFile(const std::string& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat mine {}, now {};
    if (::fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode) && mine.st_size == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(lockFile.c_str(), &now) == 0 && SameFile(now, mine.st_dev, mine.st_ino) && now.st_size == 0)
        ::unlink(lockFile.c_str());
    ::close(fd);
}

// The account of a user for messages: the name in the user database, else the number.
std::string UserName(uid_t uid)
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

// The processes of this machine that hold a lock on the file (device, inode), as the kernel lists
// them (/proc/locks; a lock held on another machine of a share is not listed), told as
// "process 4711 (viewer)".
std::string HoldersOf(unsigned long long device, unsigned long long inode)
{
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(device), minor(device), inode);
    std::ifstream locks("/proc/locks");
    std::string told;
    std::set<long> seen;
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos)
            continue;   // a waiter, not a holder
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long process = 0;
        if (!(fields >> number >> kind >> advisory >> mode >> process >> where) || where != key || !seen.insert(process).second)
            continue;
        std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
        std::string command;
        std::getline(comm, command);
        if (!told.empty())
            told += ", ";
        told += process == static_cast<long>(::getpid()) ? "another save of this program"
                                                         : "process " + std::to_string(process) + (command.empty() ? "" : " (" + command + ")");
    }
    return told.empty() ? "a program this machine does not list (on another machine of the share, or of another user)" : told;
}

// A wait for messages: "1.5 s", "15 s".
std::string Seconds(unsigned milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, milliseconds % 1000 ? "%.1f s" : "%.0f s", milliseconds / 1000.0);
    return text;
}

// Takes the flock `operation` (LOCK_EX, LOCK_SH) on fd, the descriptor of `file`: at once, or
// after a wait of at most `waitMilliseconds` for whoever holds it, which the debug output is told
// of as the wait begins. 0; EBUSY when the wait ends first, `why` naming the holder and what the
// user can do; or the errno.
int WaitForTheLock(int fd, const std::string& file, int operation, unsigned waitMilliseconds, std::string* why)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    auto pause = std::chrono::microseconds(100);
    bool told = false;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        struct stat st {};
        if (!told && ::fstat(fd, &st) == 0) {
            told = true;
            ::OutputDebugStringA(("waiting at most " + Seconds(waitMilliseconds) + " for the lock of '" +
                                  file + "', which " + HoldersOf(st.st_dev, st.st_ino) + " holds\n")
                                     .c_str());
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (why && ::fstat(fd, &st) == 0)
                *why = HoldersOf(st.st_dev, st.st_ino) + " holds a lock on '" + file + "', and it was not let go within " +
                       Seconds(waitMilliseconds) + ": close the file in that program (or end it), then save again";
            return EBUSY;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
}

// Locks the name: waits for the saves before, and takes the lock only on the file that still lies
// under the name (or the lock file while there is still none). 0 or the errno; `st` the locked
// file's status, `exists` whether there is one (a name that leads to something other than a file
// is not locked).
int LockTheName(const std::string& file, NameLock& lock, struct stat& st, bool& exists, unsigned waitMilliseconds,
                std::string* why = nullptr)
{
    const std::string lockFile = LockFileOf(file);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        exists = ::stat(file.c_str(), &st) == 0;
        if (!exists && errno != ENOENT)
            return errno;
        if (exists && !S_ISREG(st.st_mode))
            return 0;
        const int fd = exists ? ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY) : OpenLockFile(lockFile, FolderOf(file));
        if (fd < 0) {
            if (errno == ENOENT && exists)
                continue;   // removed meanwhile
            return errno;
        }
        struct stat mine {};
        if (::fstat(fd, &mine) != 0) {
            const int error = errno;
            ::close(fd);
            return error;
        }
        {
            std::lock_guard guard(g_locksMutex);
            const auto held = g_heldLocks.find({mine.st_dev, mine.st_ino});
            if (held != g_heldLocks.end() && held->second == std::this_thread::get_id()) {
                ::close(fd);
                return EDEADLK;   // this thread holds it already
            }
        }
        if (const int error = WaitForTheLock(fd, file, LOCK_EX, waitMilliseconds, why)) {
            ::close(fd);
            return error;
        }
        // The save before may have replaced the file (or made it) while this one waited.
        struct stat now {};
        const bool existsNow = ::stat(file.c_str(), &now) == 0;
        struct stat lockNow {};
        const bool held = exists ? existsNow && SameFile(now, mine.st_dev, mine.st_ino)
                                 : !existsNow && errno == ENOENT && ::lstat(lockFile.c_str(), &lockNow) == 0 &&
                                       SameFile(lockNow, mine.st_dev, mine.st_ino);
        if (held) {
            {
                std::lock_guard guard(g_locksMutex);
                g_heldLocks[{mine.st_dev, mine.st_ino}] = std::this_thread::get_id();
            }
            lock = {fd, exists ? std::string() : lockFile, static_cast<unsigned long long>(mine.st_dev),
                    static_cast<unsigned long long>(mine.st_ino)};
            if (exists) {
                st = now;
                RemoveUnusedLockFile(lockFile);
            }
            return 0;
        }
        ::close(fd);
    }
    return EAGAIN;
}

// ---- writing a file in place

std::function<void()> g_inPlaceWritten;   // the tests' hook

// While a save writes a file in place, the file's mark beside it tells that it does, which copy
// keeps the earlier content and who saves: "<name>.saving-in-place-<mark of the name>", a few
// lines of text a user can read, made before the copy and removed after it. A reader finds it with
// one look at a name it knows, and a save of the name that was cut off is known by it.
constexpr const char* kInPlaceStart = ".saving-in-place-";

std::string InPlaceMarkOf(const std::string& file)
{
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    return (folder == "/" ? "" : folder) + "/" +
           TemporaryName(name, kInPlaceStart + Hex8(Fnv1a("qyr save in place " + name)), SafeSave::Tag::AfterTheName);
}

// Who saves: the process (with its start, so a number used again is told apart), its machine and
// the machine's boot (after a restart no save of before runs).
struct Saver {
    long process = 0;
    std::string started, host, boot;
};

std::string FirstLine(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start of the process in clock ticks since the boot ("" when it does not run here).
std::string StartOf(long process)
{
    const std::string stat = FirstLine("/proc/" + std::to_string(process) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

Saver ThisSaver()
{
    Saver me;
    me.process = static_cast<long>(::getpid());
    me.started = StartOf(me.process);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    me.host = host;
    me.boot = FirstLine("/proc/sys/kernel/random/boot_id");
    return me;
}

// What a mark says: the name of the file its save was writing, the copy of the earlier content and
// the new content beside it (names in the save's own forms), who saved, the file's device and
// inode and the sizes of the earlier and the new content.
struct InPlaceMark {
    std::string name, copy, fresh;   // file names in the mark's folder
    Saver saver;
    unsigned long long device = 0, inode = 0, earlierSize = 0, newSize = 0;
    bool identified = false, sized = false;
    uid_t maker = 0;                 // the mark's owner
    std::string user;                // the saver's name, as the mark says
    // On a share without owners (FUSE) and without this user's proof of it: the mark cannot be told
    // from one another user laid there (such a share numbers its files per mount and may show every
    // file as the mount's user), so nothing is written or removed because of it.
    bool unproven = false;
    // Proven there, but the numbers cannot say that the file is the one its save was writing: sshfs
    // numbers its files per mount and by their path (a file put under the name in place of another
    // keeps the numbers), so only a file torn as that save leaves it is taken for it.
    bool numbersDiffer = false;
    std::string text;                // the mark as it was read
};

// Where the saver is: running on this machine, gone (its process ended, or the machine restarted
// since), or on another machine, where this one cannot tell.
enum class SaverIs { Running, Gone, Elsewhere };

SaverIs WhereIs(const Saver& saver)
{
    const Saver me = ThisSaver();
    if (saver.host != me.host)
        return SaverIs::Elsewhere;
    if (saver.boot != me.boot || saver.process <= 0)
        return SaverIs::Gone;
    return StartOf(saver.process) == saver.started && !saver.started.empty() ? SaverIs::Running : SaverIs::Gone;
}

// A mark is a few lines; anything larger is not a save's own.
constexpr std::size_t kMarkMax = 4096;

// What a look at a mark found.
enum class MarkIs {
    Absent,       // no mark under the name
    Foreign,      // not a save's own mark (not a regular file, too large, made by a user who may not
                  // write the file, naming what a save does not make): ignored
    Stale,        // a save's mark for another file, or the file since deleted, replaced or changed
    Unreadable,   // may be the save's own, but this user may not read it
    Own,          // the mark of a save of this very file
};

struct MarkLook {
    MarkIs is = MarkIs::Absent;
    InPlaceMark mark;
    std::string markName;
    std::string because;   // for Foreign and Stale: why it is not followed
    uid_t owner = 0;
};

// The users of the system's groups the user is a member of (primary and supplementary).
bool UserInGroup(uid_t uid, gid_t group)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (found->pw_gid == group)
        return true;
    int count = 64;
    std::vector<gid_t> groups(64);
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the user may write the file (its status `st`): root, its owner, or a user its
// permission bits or its access list let write it.
bool CouldWrite(uid_t uid, const std::string& file, const struct stat& st)
{
    if (uid == 0 || uid == st.st_uid)
        return true;
    const std::vector<AclEntry> entries = AccessListOf(file, st.st_mode);
    std::uint16_t mask = 7;
    for (const AclEntry& e : entries)
        if (e.tag == kAclMask)
            mask = e.permissions;
    bool named = false, groupMatched = false, groupWrites = false;
    for (const AclEntry& e : entries) {
        if (e.tag == kAclUser && e.id == uid) {
            named = true;
            if (e.permissions & mask & 2)
                return true;
        }
    }
    if (named)
        return false;
    for (const AclEntry& e : entries) {
        const bool member = e.tag == kAclGroupObj ? UserInGroup(uid, st.st_gid) : e.tag == kAclGroup && UserInGroup(uid, e.id);
        if (member) {
            groupMatched = true;
            groupWrites = groupWrites || (e.permissions & mask & 2) != 0;
        }
    }
    if (groupMatched)
        return groupWrites;
    for (const AclEntry& e : entries)
        if (e.tag == kAclOther)
            return (e.permissions & 2) != 0;
    return false;
}

// Whether `entry` is a file name a save of `name` by `process` makes: of the kind (kTagStart for
// its new content, kEarlierStart for its copy).
bool SavesOwnName(const std::string& entry, const std::string& name, const char* kind, long process)
{
    if (entry.empty() || entry.find('/') != std::string::npos || entry == name)
        return false;
    for (std::size_t at = entry.find(kind); at != std::string::npos; at = entry.find(kind, at + 1)) {
        long tagged = 0;
        std::size_t end = 0;
        if (!ParseTag(entry, at, kind, tagged, end) || tagged != process)
            continue;
        const std::string tag = entry.substr(at, end - at);
        if (entry == TemporaryName(name, tag, SafeSave::Tag::AfterTheName) ||
            (kind == kTagStart && entry == TemporaryName(name, tag, SafeSave::Tag::BeforeTheExtension)))
            return true;
    }
    return false;
}

// Who may remove a file of `owner` in the folder, for messages.
std::string MayRemove(int dir, uid_t owner)
{
    struct stat f {};
    if (::fstat(dir, &f) != 0)
        return UserName(owner);
    if (!(f.st_mode & S_ISVTX))
        return UserName(owner) + " or anyone who may write the folder";
    return f.st_uid == owner || f.st_uid == 0 ? UserName(owner) + " (or root)" : UserName(owner) + " or " + UserName(f.st_uid) + ", the folder's owner,";
}

// Whether `markName` is a name a save of `name` by `process` gives its mark: the name's own mark,
// or one of the save's own beside it ("<mark>-<process>-<n>").
bool MarkNameFits(const std::string& markName, const std::string& name, long process)
{
    const std::string primary = kInPlaceStart + Hex8(Fnv1a("qyr save in place " + name));
    if (markName == TemporaryName(name, primary, SafeSave::Tag::AfterTheName))
        return true;
    const auto dash = markName.rfind('-');
    if (dash == std::string::npos || dash + 1 >= markName.size() || markName.size() - dash > 21 ||
        markName.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return false;
    return markName == TemporaryName(name, primary + "-" + std::to_string(process) + markName.substr(dash), SafeSave::Tag::AfterTheName);
}

// Whether the file lies on a FUSE share (sshfs): it numbers its files per mount (another mount's
// device and inode of a file are not this one's) and may show every file as the mount's user, so
// neither the numbers nor the owner of a mark there say who made it (the share stand-in answers so
// with `numberedPerMount`).
bool OnAShareWithoutOwners(const std::string& file)
{
    constexpr long kFuse = 0x65735546;
    Win32Test::ShareAnswers answers;
    if (ShareAnswersFor(file, answers) && answers.numberedPerMount)
        return true;
    struct statfs fs {};
    return ::statfs(FolderOf(file).c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == kFuse;
}

// The proofs of this user's saves in place on shares without owners: while such a save writes, a
// copy of its mark lies in the user's private runtime folder (0700, "<runtime>/saves-in-place/
// <hash of the mark>"), which no other user can make; a reader of the same user finds its own
// cut-off save's mark proven by it. "" when the runtime folder cannot be had.
std::string ProofOf(const std::string& text)
{
    const std::string runtime = Win32Internal::RuntimeFolder();
    if (runtime.empty())
        return {};
    const std::string folder = runtime + "/saves-in-place";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return folder + "/" + Hex8(Fnv1a(text)) + Hex8(Fnv1a("proof " + text));
}

bool Proven(const std::string& text)
{
    const std::string proof = ProofOf(text);
    if (proof.empty())
        return false;
    const int fd = ::open(proof.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    std::string kept(kMarkMax + 1, '\0');
    struct stat st {};
    const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() ? ::pread(fd, kept.data(), kept.size(), 0) : -1;
    ::close(fd);
    return got >= 0 && static_cast<std::size_t>(got) == text.size() && kept.compare(0, text.size(), text) == 0;
}

// Whether the file (its status `st` as this process sees it) is the one the mark's save was writing
// (the device and inode the saver saw). A share mounted more than once gives each mount a device of
// its own: on NFS and SMB the inode is the server's and is compared alone. On a share without
// owners (FUSE) the mark is taken as unproven (`mark.unproven`) unless this user's proof of it lies
// in the runtime folder; then a save through another mount of the same user is told by the file's
// bytes alone (see WhatTheFileHolds).
bool IsTheMarkedFile(const std::string& file, const struct stat& st, InPlaceMark& mark, const std::string& text)
{
    if (OnAShareWithoutOwners(file)) {
        mark.unproven = !Proven(text);
        mark.numbersDiffer = true;
        return true;
    }
    if (SameFile(st, mark.device, mark.inode))
        return true;
    constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = static_cast<long>(0xFF534D42u), kSmb2 = static_cast<long>(0xFE534D42u);
    struct statfs fs {};
    if (::statfs(file.c_str(), &fs) != 0)
        return false;
    const long type = static_cast<long>(fs.f_type);
    return (type == kNfs || type == kSmb || type == kCifs || type == kSmb2) && static_cast<unsigned long long>(st.st_ino) == mark.inode;
}

// Looks at the mark `markName` in the folder (`dir`) of the file (`file`, its status `st`): read
// without following a link and without waiting, at most kMarkMax bytes, and judged.
MarkLook LookAtMark(int dir, const std::string& file, const struct stat& st, const std::string& markName)
{
    MarkLook look;
    look.markName = markName;
    struct stat m {};
    if (::fstatat(dir, markName.c_str(), &m, AT_SYMLINK_NOFOLLOW) != 0)
        return look;   // Absent
    look.owner = m.st_uid;
    look.is = MarkIs::Foreign;
    if (!S_ISREG(m.st_mode)) {
        look.because = S_ISLNK(m.st_mode) ? "a symbolic link" : S_ISFIFO(m.st_mode) ? "a pipe" : "not a regular file";
        return look;
    }
    if (static_cast<std::size_t>(m.st_size) > kMarkMax) {
        look.because = "larger than a save's mark (" + std::to_string(m.st_size) + " bytes)";
        return look;
    }
    if (!CouldWrite(m.st_uid, file, st)) {
        look.because = "made by " + UserName(m.st_uid) + ", who may not write the file";
        return look;
    }
    const int fd = ::openat(dir, markName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            look.is = MarkIs::Absent;
        else if (errno == ELOOP)
            look.because = "a symbolic link";
        else {
            look.is = MarkIs::Unreadable;
            look.because = Reason(errno);
        }
        return look;
    }
    struct stat opened {};
    std::string text(kMarkMax + 1, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && SameFile(opened, m.st_dev, m.st_ino))
        got = ::pread(fd, text.data(), text.size(), 0);
    const int readError = errno;
    ::close(fd);
    if (got < 0) {
        look.is = MarkIs::Unreadable;
        look.because = Reason(readError);
        return look;
    }
    if (static_cast<std::size_t>(got) > kMarkMax) {
        look.because = "larger than a save's mark";
        return look;
    }
    text.resize(static_cast<std::size_t>(got));
    InPlaceMark& mark = look.mark;
    mark.maker = m.st_uid;
    mark.text = text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto value = [&](const char* key) -> std::optional<std::string> {
            const std::size_t length = std::char_traits<char>::length(key);
            if (line.compare(0, length, key) != 0)
                return std::nullopt;
            return line.substr(length);
        };
        if (auto v = value("name: "))
            mark.name = *v;
        else if (auto copy = value("copy: "))
            mark.copy = *copy;
        else if (auto fresh = value("new: "))
            mark.fresh = *fresh;
        else if (auto process = value("process: ")) {
            std::istringstream fields(*process);
            fields >> mark.saver.process >> mark.saver.started;
        } else if (auto host = value("host: "))
            mark.saver.host = *host;
        else if (auto boot = value("boot: "))
            mark.saver.boot = *boot;
        else if (auto user = value("user: "))
            mark.user = *user;
        else if (auto id = value("file: ")) {
            std::istringstream fields(*id);
            mark.identified = static_cast<bool>(fields >> mark.device >> mark.inode);
        } else if (auto sizes = value("sizes: ")) {
            std::istringstream fields(*sizes);
            mark.sized = static_cast<bool>(fields >> mark.earlierSize >> mark.newSize);
        }
    }
    // Its name, its copy's and its new content's are the forms a save of the name gives them.
    if (mark.name.empty() || mark.name.find('/') != std::string::npos || !mark.identified || !mark.sized ||
        mark.saver.process <= 0 || !MarkNameFits(markName, mark.name, mark.saver.process)) {
        look.because = "not in the form of a save's mark";
        return look;
    }
    if (!SavesOwnName(mark.copy, mark.name, kEarlierStart, mark.saver.process)) {
        look.because = "naming '" + mark.copy + "', which is not a copy a save keeps";
        return look;
    }
    if (!SavesOwnName(mark.fresh, mark.name, kTagStart, mark.saver.process)) {
        look.because = "naming '" + mark.fresh + "', which is not the new content of a save";
        return look;
    }
    if (!IsTheMarkedFile(file, st, mark, text)) {
        look.is = MarkIs::Stale;
        look.because = "of a save of a file that has been deleted, renamed or replaced since";
        return look;
    }
    look.is = MarkIs::Own;
    return look;
}

// The mark of a save of the file in its folder: under the file's name, else (another mark lies
// under it, or the file has other names) any mark in the folder that records the file's device
// and inode. `others`: what other marks lie beside the file and why they are not followed.
MarkLook FindMark(int dir, const std::string& file, const struct stat& st, std::vector<MarkLook>& others)
{
    const std::string name = NameOf(file);
    MarkLook look = LookAtMark(dir, file, st, NameOf(InPlaceMarkOf(file)));
    if (look.is == MarkIs::Own || look.is == MarkIs::Unreadable)
        return look;
    if (look.is != MarkIs::Absent)
        others.push_back(look);
    else if (st.st_nlink <= 1)
        return look;
    const int scan = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = scan >= 0 ? ::fdopendir(scan) : nullptr;
    if (!folder) {
        if (scan >= 0)
            ::close(scan);
        return {};
    }
    MarkLook found;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string entryName = entry->d_name;
        if (entryName.find(kInPlaceStart) == std::string::npos || entryName == look.markName)
            continue;
        MarkLook other = LookAtMark(dir, file, st, entryName);
        if (other.is == MarkIs::Own && found.is != MarkIs::Own)
            found = std::move(other);
        else if (other.is != MarkIs::Absent && other.is != MarkIs::Stale && entryName.rfind(name + ".", 0) == 0)
            others.push_back(std::move(other));
    }
    ::closedir(folder);
    return found;
}

// ---- comparing the file with what its save kept

// What the file holds against the copy of its earlier content and the new content of its save.
enum class Holds { Earlier, New, Torn, Changed, Unknown };

bool ReadAt(int fd, char* buffer, std::size_t size, off_t at)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buffer + done, size - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Where the two files' bytes first differ in [from, to): `to` when they do not; -1 on a read error.
long long FirstDifference(int a, int b, unsigned long long from, unsigned long long to)
{
    std::vector<char> x(1 << 16), y(1 << 16);
    for (unsigned long long at = from; at < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(x.size(), to - at));
        if (!ReadAt(a, x.data(), n, static_cast<off_t>(at)) || !ReadAt(b, y.data(), n, static_cast<off_t>(at)))
            return -1;
        if (std::memcmp(x.data(), y.data(), n) != 0) {
            std::size_t i = 0;
            while (x[i] == y[i])
                ++i;
            return static_cast<long long>(at + i);
        }
        at += n;
    }
    return static_cast<long long>(to);
}

// A save writing in place writes the new content over the earlier one from its start, then cuts
// the file to the new size: cut off after k bytes, the file holds the new content's first k bytes
// and the earlier content's after them (at least the earlier size long). Anything else was
// written since.
Holds WhatTheFileHolds(int file, int earlier, int fresh)
{
    struct stat f {}, e {}, n {};
    if (::fstat(file, &f) != 0 || ::fstat(earlier, &e) != 0 || ::fstat(fresh, &n) != 0)
        return Holds::Unknown;
    const auto fs = static_cast<unsigned long long>(f.st_size), es = static_cast<unsigned long long>(e.st_size),
               ns = static_cast<unsigned long long>(n.st_size);
    if (fs == es && FirstDifference(file, earlier, 0, fs) == static_cast<long long>(fs))
        return Holds::Earlier;
    const long long prefix = FirstDifference(file, fresh, 0, std::min(fs, ns));
    if (prefix < 0)
        return Holds::Unknown;
    const auto k = static_cast<unsigned long long>(prefix);
    if (fs == ns && k == ns)
        return Holds::New;
    if (fs > es)
        return fs <= ns && k == fs ? Holds::Torn : Holds::Changed;
    if (fs < es)
        return Holds::Changed;
    const long long rest = FirstDifference(file, earlier, k, fs);
    return rest < 0 ? Holds::Unknown : rest == static_cast<long long>(fs) ? Holds::Torn : Holds::Changed;
}

// Opens a file of the save beside the file: a regular file with one name, of the mark's maker.
// -1 and errno (EPERM: not the save's own).
int OpenSavesFile(int dir, const std::string& name, uid_t maker, const struct stat& file)
{
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A link (ELOOP) or a socket (ENXIO) under the name: no file a save made.
        if (errno == ELOOP || errno == ENXIO)
            errno = EPERM;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != maker ||
        SameFile(st, file.st_dev, file.st_ino)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// Removes what a save of the file left (its copy, its new content, its mark, in that order: a
// mark without its copy can no longer act) and checks it is gone. What stayed, for the notes.
std::string RemoveWhatTheSaveLeft(int dir, const InPlaceMark& mark, const std::string& markName)
{
    std::vector<std::string> stayed;
    for (const std::string& name : {mark.copy, mark.fresh, markName}) {
        struct stat st {};
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            stayed.push_back(name);
        else if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            stayed.push_back(name);
    }
    (void)::fsync(dir);
    if (stayed.empty()) {
        // A proof of this user's of the mark (a share without owners) goes with it.
        if (const std::string proof = mark.text.empty() ? std::string() : ProofOf(mark.text); !proof.empty())
            (void)::unlink(proof.c_str());
        return {};
    }
    std::string list;
    for (const std::string& name : stayed)
        list += (list.empty() ? "'" : ", '") + name + "'";
    return list;
}

// Whether the saver of the mark is this process.
bool SavedByMe(const Saver& saver)
{
    return saver.process == static_cast<long>(::getpid());
}

// The answers of the check before a read (and before a save, which checks the same way).
struct Checked {
    int error = 0;
    ReadCheck::Answer answer = ReadCheck::Answer::Nothing;
    std::string notes;
};

void Note(std::string& notes, const std::string& text)
{
    notes += (notes.empty() ? "" : "; ") + text;
}

// Looks beside the file (`file`, links followed) for the mark of a save that wrote it in place and
// makes it whole when that save was cut off: under the name's lock (`lockFd` when the caller holds
// it, else taken here, waiting at most `waitMilliseconds`), the earlier content written back, the
// save's copy, new content and mark removed. Marks that are not the save's own are only told of.
Checked CheckTheFile(const std::string& file, int lockFd, unsigned waitMilliseconds)
{
    using Answer = ReadCheck::Answer;
    Checked checked;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return checked;   // the reader's own open tells
    const std::string folder = FolderOf(file);
    // The cheap look first: no mark under the name and no other name of the file.
    struct stat m {};
    if (st.st_nlink <= 1 && ::lstat(InPlaceMarkOf(file).c_str(), &m) != 0)
        return checked;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return checked;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dir};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    const auto left = [&] {
        const auto now = std::chrono::steady_clock::now();
        return now >= until ? 0u : static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
    };
    const std::string me = UserName(::geteuid());
    std::vector<MarkLook> others;
    MarkLook look = FindMark(dir, file, st, others);
    for (const MarkLook& other : others) {
        Note(checked.notes, "'" + other.markName + "' beside '" + file + "' is " +
                                (other.is == MarkIs::Stale ? "the mark " + other.because : "not a save's mark (" + other.because + ")") +
                                ": it was ignored (nothing is done because of it); " + MayRemove(dir, other.owner) + " may remove it");
        checked.answer = Answer::Ignored;
    }
    if (look.is == MarkIs::Unreadable) {
        checked.error = ENOTRECOVERABLE;
        checked.answer = Answer::Unreadable;
        checked.notes = "'" + file + "' may be torn: a save wrote it in place and its mark '" + folder + "/" + look.markName +
                        "' (" + UserName(look.owner) + "'s) cannot be read (" + look.because + "); ask " + UserName(look.owner) +
                        " to open it";
        return checked;
    }
    if (look.is != MarkIs::Own)
        return checked;
    const InPlaceMark& mark = look.mark;
    // Through a share that may show every file as the mount's user, the name the mark gives.
    const std::string maker = mark.unproven ? (mark.user.empty() ? std::string("a user") : mark.user) + " as its mark says"
                                            : UserName(mark.maker);
    const std::string copyPath = folder + "/" + mark.copy;
    if (SavedByMe(mark.saver))
        return checked;   // a save of this process, writing now (a writer that reads what it saves)
    const SaverIs where = WhereIs(mark.saver);
    if (where == SaverIs::Elsewhere) {
        checked.error = EBUSY;
        checked.answer = Answer::BeingSaved;
        checked.notes = "a save from the machine '" + mark.saver.host + "' (process " + std::to_string(mark.saver.process) +
                        ", " + maker + ") is writing '" + file + "' in place, or was cut off there; its earlier content lies in '" +
                        copyPath + "': open the file on that machine, which puts the earlier content back if that save is gone";
        return checked;
    }
    if (where == SaverIs::Running && lockFd < 0) {
        // A save of this machine writes it now: it holds the name's lock until it has.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return checked;
        std::string held;
        const int error = WaitForTheLock(fd, file, LOCK_SH, left(), &held);
        ::close(fd);
        if (error == EBUSY) {
            checked.error = EBUSY;
            checked.answer = Answer::BeingSaved;
            checked.notes = "a save (process " + std::to_string(mark.saver.process) + ", " + maker + ") is writing '" + file +
                            "' in place and has not finished within " + Seconds(waitMilliseconds) +
                            ": open it again when that save has finished";
            return checked;
        }
        if (error || ::fstatat(dir, look.markName.c_str(), &m, AT_SYMLINK_NOFOLLOW) != 0)
            return checked;   // done meanwhile
        // The saver let the lock go and left its mark: it could not finish (its own put-back
        // failed), so the file is judged as after a save that was cut off.
    }
    // What the file holds against the save's copy and new content, read only.
    const int earlier = OpenSavesFile(dir, mark.copy, mark.maker, st);
    if (earlier < 0 && errno == ENOENT && (mark.unproven || mark.numbersDiffer)) {
        Note(checked.notes, "'" + look.markName + "' beside '" + file + "' names a copy that is not there, and this share cannot say who made it: "
                            "it was ignored (nothing is done because of it); whoever made it may remove it");
        checked.answer = Answer::Ignored;
        return checked;
    }
    if (earlier < 0 && errno == ENOENT) {
        // No copy: the save had not begun to write over the file, or had finished.
        const std::string stayed = RemoveWhatTheSaveLeft(dir, mark, look.markName);
        if (!stayed.empty()) {
            Note(checked.notes, "a save of '" + file + "' by " + maker + " left " + stayed +
                                    " beside it, which can no longer act (its copy is gone); " + MayRemove(dir, mark.maker) + " may remove it");
            checked.answer = Answer::Ignored;
        }
        return checked;
    }
    const int freshOpen = earlier >= 0 ? OpenSavesFile(dir, mark.fresh, mark.maker, st) : -1;
    const int freshError = freshOpen < 0 ? errno : 0;
    if ((earlier < 0 && errno == EPERM) || (earlier >= 0 && freshOpen < 0 && freshError == EPERM)) {
        // A copy or new content with another name, another owner, or the file itself: not a save's.
        if (earlier >= 0)
            ::close(earlier);
        Note(checked.notes, "'" + look.markName + "' beside '" + file + "' is not a save's mark (" + UserName(look.owner) +
                                "'s, naming '" + (earlier < 0 ? mark.copy : mark.fresh) +
                                "', which is not a file that save made): it was ignored (nothing is done because of it); " +
                                MayRemove(dir, look.owner) + " may remove it");
        checked.answer = Answer::Ignored;
        return checked;
    }
    if (earlier < 0) {
        const int error = errno;
        checked.error = ENOTRECOVERABLE;
        checked.answer = Answer::Unreadable;
        checked.notes = "'" + file + "' may be torn: a save that wrote it in place (process " + std::to_string(mark.saver.process) +
                        ", " + maker + ") was cut off, and its earlier content lies in '" + copyPath + "', which " + me +
                        " may not read (" + Reason(error) + "); ask " + maker +
                        " to open the file, which puts it back";
        return checked;
    }
    const int fresh = freshOpen;
    const int reading = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat readSt {};
    Holds holds = Holds::Unknown;
    if (fresh >= 0 && reading >= 0 && ::fstat(reading, &readSt) == 0 && SameFile(readSt, st.st_dev, st.st_ino))
        holds = WhatTheFileHolds(reading, earlier, fresh);
    if (fresh >= 0)
        ::close(fresh);
    if (reading >= 0)
        ::close(reading);
    if (holds == Holds::Unknown) {
        ::close(earlier);
        checked.error = ENOTRECOVERABLE;
        checked.answer = Answer::Unreadable;
        checked.notes = "'" + file + "' may be torn: a save that wrote it in place (process " + std::to_string(mark.saver.process) +
                        ", " + maker + ") was cut off, and what it was writing ('" + folder + "/" + mark.fresh + "') " +
                        (fresh < 0 ? (freshError == ENOENT ? "is gone" : "cannot be read (" + Reason(freshError) + ")") : "could not be compared") +
                        ", so it cannot be told whether the file was changed since; its earlier content lies in '" + copyPath +
                        "': ask " + maker + " to look at the file";
        return checked;
    }
    if (holds == Holds::Changed) {
        ::close(earlier);
        Note(checked.notes, "the mark '" + look.markName + "' beside '" + file + "' is of a save by " + maker +
                                " that was cut off, but the file has been written since: it was ignored (nothing is done because of it); " +
                                MayRemove(dir, mark.maker) + " may remove it and '" + mark.copy + "'");
        checked.answer = Answer::Ignored;
        return checked;
    }
    if (mark.unproven) {
        // A save through another mount of a share that numbers its files per mount, or a mark
        // another user laid there: nothing is written or removed because of it.
        ::close(earlier);
        if (holds == Holds::Torn) {
            checked.error = ENOTRECOVERABLE;
            checked.answer = Answer::Torn;
            checked.notes = "'" + file + "' may be torn: its mark '" + look.markName + "' tells of a save that wrote it in place (process " +
                            std::to_string(mark.saver.process) + ", " + maker + ") and was cut off, and the file holds what such a save leaves; "
                            "this share gives each mount numbers of its own and may show every file as the mount's user, so this reader "
                            "cannot tell that save's mark from one another user laid there, and puts nothing back: open the file through "
                            "the mount that saved it or on the server itself, or, if you know the save was yours, put '" + copyPath +
                            "' back over it";
        } else {
            Note(checked.notes, "the mark '" + look.markName + "' beside '" + file + "' (" + maker + ") tells of a save through another "
                                "mount of this share, which cannot say who made it; the file is not torn as that save would leave it: it was "
                                "ignored (nothing is done because of it); whoever made it may remove it and '" + mark.copy + "'");
            checked.answer = Answer::Ignored;
        }
        return checked;
    }
    if (mark.numbersDiffer && holds != Holds::Torn) {
        // This user's save, of this file or of one since moved aside and replaced (the share cannot
        // tell): the file under the name is whole, and what that save left may be all that is left of
        // the earlier file.
        ::close(earlier);
        Note(checked.notes, "the mark '" + look.markName + "' beside '" + file + "' is of a save by " + maker +
                                " on a share that cannot tell whether the file under the name is the one that save was writing (it "
                                "may have been moved aside and replaced); the file under the name is whole: it was ignored (nothing is done because of it); '" + mark.copy +
                                "' holds that save's earlier content; remove both when it is no longer needed");
        checked.answer = Answer::Ignored;
        return checked;
    }
    // Torn, or whole (the earlier content back already, or the new content whole): under the
    // name's lock, judged again, then put back or only cleared.
    NameLock own;
    int fd = lockFd;
    if (fd < 0) {
        bool exists = false;
        struct stat locked {};
        const int error = LockTheName(file, own, locked, exists, left(), &checked.notes);
        if (error || !exists || !SameFile(locked, st.st_dev, st.st_ino)) {
            ReleaseLock(own);
            ::close(earlier);
            if (holds != Holds::Torn)
                return checked;   // whole; what the save left stays for someone who may remove it
            checked.error = error == EBUSY ? EBUSY : ENOTRECOVERABLE;
            checked.answer = error == EBUSY ? Answer::BeingSaved : Answer::Torn;
            if (error != EBUSY)
                checked.notes = "'" + file + "' is torn: a save that wrote it in place (process " + std::to_string(mark.saver.process) +
                                ", " + maker + ") was cut off, and its earlier content lies in '" + copyPath + "'; " + me +
                                (error == EACCES || error == EPERM || error == EROFS ? " may not write the file to put it back"
                                                                                       : " could not put it back (" + Reason(error ? error : ENOENT) + ")") +
                                ": ask its owner or someone who may write it to open it";
            return checked;
        }
        fd = own.fd;
    }
    if (holds == Holds::Torn) {
        const int error = WriteOver(earlier, fd);
        if (error) {
            ::close(earlier);
            ReleaseLock(own);
            checked.error = ENOTRECOVERABLE;
            checked.answer = Answer::Torn;
            checked.notes = "'" + file + "' is torn: a save that wrote it in place was cut off, and its earlier content (in '" + copyPath +
                            "') could not be put back: " + Reason(error) + "; ask someone who may write the file to open it";
            return checked;
        }
        checked.answer = Answer::PutBack;
        Note(checked.notes, "a save that wrote '" + file + "' in place (process " + std::to_string(mark.saver.process) + ", " + maker +
                                ") was cut off; its earlier content was put back");
    }
    ::close(earlier);
    const std::string stayed = RemoveWhatTheSaveLeft(dir, mark, look.markName);
    ReleaseLock(own);
    if (!stayed.empty()) {
        Note(checked.notes, stayed + " of that save stayed beside the file (" + me + " may not remove them); they can no longer act, as the file is whole; " +
                                MayRemove(dir, mark.maker) + " may remove them");
        if (checked.answer == Answer::Nothing)
            checked.answer = Answer::Ignored;
    }
    return checked;
}

// Renames `from` to the free name `to`, both in the folder `dir`, never replacing a file: renameat2
// with RENAME_NOREPLACE, or, where the file system does not take it (FUSE shares such as sshfs
// answer EINVAL), a link under the new name and the old one removed. 0 or the errno.
int RenameToAFreeName(int dir, const std::string& folder, const std::string& from, const std::string& to)
{
    Win32Test::ShareAnswers answers;
    if (ShareAnswersFor(folder + "/" + from, answers) && answers.numberedPerMount)
        errno = EINVAL;   // the share stand-in answers as sshfs does
    else if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0)
        return errno;
    (void)::unlinkat(dir, from.c_str(), 0);
    return 0;
}

// Writes `text` as a new file `name` in the folder `dir` (made beside it under `making` and
// renamed there without replacing anything: a reader never meets it half written), open to every
// reader, durable. 0 or the errno.
int WriteSmallFile(int dir, const std::string& folder, const std::string& making, const std::string& name, const std::string& text)
{
    const int fd = ::openat(dir, making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, text);
    if (error == 0 && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = RenameToAFreeName(dir, folder, making, name);
    (void)::unlinkat(dir, making.c_str(), 0);
    return error;
}

// Writes the content of `newContent` (the save's temporary beside the file) over the locked file
// `file` (open for writing as `fd`): first the file's mark is made beside it (under the file's
// name, or, where another mark lies there, under a name of this save's own), then a copy of the
// earlier content, whole and durable before it takes the name the mark gives
// ("<name>.earlier-<process>-<n>-<mark>", open to whoever could read the file); then the new
// content goes over the earlier one and is made durable, and the copy, the new content and the
// mark go (durably, through the folder's descriptor, so a folder renamed meanwhile keeps nothing
// of them), checked. A write that fails puts the earlier content back. 0 or the errno, `why`
// saying what a failure of the copy means, or what stayed beside the file after a save that
// succeeded.
int WriteOverKeepingACopy(const std::string& file, int fd, const std::string& newContent, std::string& why)
{
    const std::string folder = FolderOf(file);
    const std::string name = NameOf(file);
    const long process = static_cast<long>(::getpid());
    const unsigned long long n = ++g_counter;
    const std::string making = TemporaryName(name, MakeTag(kTagStart, process, n), SafeSave::Tag::AfterTheName);
    const std::string copy = TemporaryName(name, MakeTag(kEarlierStart, process, n), SafeSave::Tag::AfterTheName);
    const std::string fresh = NameOf(newContent);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    // A mark an earlier save of the name left: its earlier content back first.
    const Checked before = CheckTheFile(file, fd, 0);
    if (before.error) {
        why = before.notes;
        return before.error;
    }
    why.clear();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return errno;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dir};
    struct stat earlierSt {};
    if (::fstat(fd, &earlierSt) != 0)
        return errno;
    struct stat newSt {};
    if (::fstatat(dir, fresh.c_str(), &newSt, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const Saver me = ThisSaver();
    const std::string text = "A save is writing \"" + name + "\" in place; until it has finished, the earlier content is kept beside it.\n"
                             "name: " + name + "\ncopy: " + copy + "\nnew: " + fresh + "\nprocess: " + std::to_string(me.process) + " " +
                             me.started + "\nhost: " + me.host + "\nboot: " + me.boot + "\nfile: " + std::to_string(st.st_dev) + " " +
                             std::to_string(st.st_ino) + "\nsizes: " + std::to_string(earlierSt.st_size) + " " +
                             std::to_string(newSt.st_size) + "\nuser: " + UserName(::geteuid()) + "\n";
    // On a share without owners, this user's proof of the mark first (see ProofOf).
    const std::string proof = OnAShareWithoutOwners(file) ? ProofOf(text) : std::string();
    if (!proof.empty()) {
        const int fd = ::open(proof.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || WriteAll(fd, text) != 0 || ::fsync(fd) != 0) {
            if (fd >= 0)
                ::close(fd);
            ::unlink(proof.c_str());
        } else {
            ::close(fd);
        }
    }
    const auto removeProof = [&] {
        if (!proof.empty())
            ::unlink(proof.c_str());
    };
    std::string markName = NameOf(InPlaceMarkOf(file));
    int error = WriteSmallFile(dir, folder, making, markName, text);
    if (error == EEXIST) {
        // Another mark lies under the name (one that is not followed, and that this user may not
        // remove): this save's mark takes a name of its own, which a reader finds by the file's
        // device and inode.
        markName = TemporaryName(name, kInPlaceStart + Hex8(Fnv1a("qyr save in place " + name)) + "-" + std::to_string(process) + "-" +
                                           std::to_string(n),
                                 SafeSave::Tag::AfterTheName);
        error = WriteSmallFile(dir, folder, making, markName, text);
    }
    if (error) {
        removeProof();
        why = "a save written in place marks the file beside it first ('" + folder + "/" + markName + "'), which could not be made";
        return error;
    }
    const auto removeMark = [&] {
        ::unlinkat(dir, markName.c_str(), 0);
        (void)::fsync(dir);
        removeProof();
    };
    const int earlier = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (earlier < 0) {
        error = errno;
        removeMark();
        return error;
    }
    struct stat opened {};
    if (::fstat(earlier, &opened) != 0 || !SameFile(opened, st.st_dev, st.st_ino)) {
        ::close(earlier);
        removeMark();
        return EAGAIN;
    }
    const int out = ::openat(dir, making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = errno;
        ::close(earlier);
        removeMark();
        return error;
    }
    error = CopyAll(earlier, out);
    ::close(earlier);
    if (error == 0) {
        ShareLikeTheEarlierFile(out, folder + "/" + making, file, st);
        if (::fsync(out) != 0)
            error = errno;
    }
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = RenameToAFreeName(dir, folder, making, copy);
    if (error) {
        ::unlinkat(dir, making.c_str(), 0);
        removeMark();
        why = "a save written in place keeps a whole copy of the earlier content beside the file until the new content is "
              "whole, and the copy could not be made in '" + folder + "'";
        return error;
    }
    (void)::fsync(dir);
    const int in = ::openat(dir, fresh.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    error = in < 0 ? errno : WriteOver(in, fd);
    if (in >= 0)
        ::close(in);
    if (error) {
        const int back = ::openat(dir, copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (back >= 0 && WriteOver(back, fd) == 0) {
            ::unlinkat(dir, copy.c_str(), 0);
            removeMark();
        }
        if (back >= 0)
            ::close(back);
        return error;
    }
    if (g_inPlaceWritten)
        g_inPlaceWritten();
    InPlaceMark mine;
    mine.copy = copy;
    mine.fresh = fresh;
    const std::string stayed = RemoveWhatTheSaveLeft(dir, mine, markName);
    removeProof();
    if (!stayed.empty())
        why = "the save is done, but " + stayed + " stayed beside the file (" + UserName(::geteuid()) +
              " may no longer remove files in '" + folder + "'); they can no longer act, as the file holds the new content whole; remove them";
    return 0;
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

namespace {

// Why this process may not write `file` (its status `st`; the error EACCES, EPERM or EROFS) and
// what to do.
std::string FileNotWritable(const std::string& file, const struct stat& st, int error)
{
    if (error == EROFS)
        return "'" + file + "' lies on a file system mounted read-only: save it into another folder";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return SaveDetail::UserName(::geteuid()) + " may not write '" + file + "' (" + SaveDetail::UserName(st.st_uid) + "'s, mode " +
           mode + "): ask its owner for write access, or save it under another name";
}

// Why this process may not make a file in `folder` beside the file it saves (the error EACCES,
// EPERM or EROFS; `fileExists`: the file itself is there) and what to do.
std::string FolderNotWritable(const std::string& folder, int error, bool fileExists)
{
    if (error == EROFS)
        return "the folder '" + folder + "' lies on a file system mounted read-only: save the file into another folder";
    struct stat f {};
    const std::string owner = ::stat(folder.c_str(), &f) == 0 ? SaveDetail::UserName(f.st_uid) : std::string("its owner");
    return "a save writes the new file beside the earlier one in the folder '" + folder +
           "' first (so that a save cut off midway leaves the earlier file whole), and " + SaveDetail::UserName(::geteuid()) +
           " may not write that folder" + (fileExists ? " (only the file itself)" : "") + ": ask " + owner +
           ", its owner, for write access to the folder, or save the file into a folder you may write";
}

} // namespace

std::string ExplainWriteError(const std::string& file, int error)
{
    // The folder as the user finds it (a writer's relative name, "..", links): its real path.
    std::string folder = SaveDetail::FolderOf(file);
    if (error == ENOSPC || error == EDQUOT || error == EIO) {
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            folder = real;
            std::free(real);
        }
    }
    return SaveDetail::WhenTheDiskIsFull(folder, error);
}

int SaveFile(const std::string& target, std::string_view bytes, const SafeSave::Options& options, const char** failedStep,
             std::string* why)
{
    SafeSave save(target, options);
    int error = save.Error();
    if (error == 0)
        error = save.Write(bytes);
    if (error == 0)
        error = save.Commit();
    if (failedStep)
        *failedStep = error ? save.FailedStep() : "";
    if (why)
        *why = save.Explanation();   // on success, what a save written in place left beside the file, if anything
    return error;
}

ReadCheck CheckBeforeRead(const std::string& file, unsigned waitMilliseconds)
{
    using namespace SaveDetail;
    ReadCheck check;
    std::string final;
    if (FollowLinks(file, final) != 0)
        return check;
    const Checked checked = CheckTheFile(final, -1, waitMilliseconds);
    check.error = checked.error;
    check.answer = checked.answer;
    check.notes = checked.notes;
    return check;
}

int PrepareToRead(const std::string& file, std::string* why, unsigned waitMilliseconds)
{
    ReadCheck check = CheckBeforeRead(file, waitMilliseconds);
    if (why)
        *why = std::move(check.notes);
    return check.error;
}

std::string InPlaceMarkName(const std::string& fileName)
{
    return SaveDetail::NameOf(SaveDetail::InPlaceMarkOf("/" + fileName));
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

SafeSave::SafeSave(std::string target, int refused) : m_target(std::move(target)), m_error(refused), m_done(true) {}

SafeSave::SafeSave(std::string target, Options options, const std::vector<std::string>* scanned)
    : m_target(std::move(target)), m_appends(options.startWithTheEarlierContent), m_lockWait(options.lockWaitMilliseconds)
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
    if (exists && (!S_ISREG(st.st_mode) || (!m_appends && IsOwnTemporary(st)))) {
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
        // From the copy to the commit no other save of the file runs: it waits here.
        if ((m_error = TakeTheLock(st, exists)) != 0)
            return;
        if (exists && !S_ISREG(st.st_mode)) {
            Unlock();
            m_error = EISDIR;
            return;
        }
    }
    if (exists && (m_error = KnowTheEarlierFile(st)) != 0) {
        Unlock();
        return;
    }
    const std::string folder = FolderOf(m_final);
    // What saves of the name that ended before they finished left: their temporaries go (unless
    // the writer keeps them for recovery), and a file they were writing in place takes back the
    // earlier content they kept beside it.
    // (A copy without its mark is never put back: the mark comes before the copy and goes after
    // it, so such a copy is not what a save left for the file.)
    if ((m_error = MakeWholeAfterACutOffSave(exists)) != 0) {
        Unlock();
        return;
    }
    const bool removeTemporaries = options.leftovers == Options::Leftovers::RemovedByTheNextSave;
    (void)RemoveLeftovers(m_final, scanned ? *scanned : TaggedNames(folder, false), removeTemporaries);
    // While it is written the temporary is the owner's only when the earlier file was private.
    const unsigned mode = m_replaces ? ((m_mode & 0777) | 0600) : (options.newFileMode & 0777);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tag = MakeTag(kTagStart, static_cast<long>(::getpid()), ++g_counter);
        const std::string candidate = (folder == "/" ? "" : folder) + "/" + TemporaryName(name, tag, options.tag);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            m_error = errno;
            if (m_error == EACCES || m_error == EPERM || m_error == EROFS)
                m_why = FolderNotWritable(folder, m_error, exists);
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
        KeepAsOwnTemporary(m_device, m_inode, true);
        return;
    }
    m_error = EEXIST;
    Unlock();
}

SafeSave::SafeSave(SafeSave&& other) noexcept
    : m_target(std::move(other.m_target)), m_final(std::move(other.m_final)), m_path(std::move(other.m_path)),
      m_error(other.m_error), m_inPlace(other.m_inPlace), m_replaces(other.m_replaces), m_done(other.m_done),
      m_appends(other.m_appends), m_renameRefused(other.m_renameRefused), m_writeInPlace(other.m_writeInPlace),
      m_failedStep(other.m_failedStep), m_why(std::move(other.m_why)), m_lockWait(other.m_lockWait),
      m_unseen(other.m_unseen), m_mode(other.m_mode), m_owner(other.m_owner), m_group(other.m_group),
      m_device(other.m_device), m_inode(other.m_inode), m_earlierDevice(other.m_earlierDevice),
      m_earlierInode(other.m_earlierInode), m_earlierSize(other.m_earlierSize), m_lock(std::exchange(other.m_lock, -1)),
      m_lockFile(std::move(other.m_lockFile)), m_lockDevice(other.m_lockDevice), m_lockInode(other.m_lockInode)
{
    other.m_done = true;
}

SafeSave::~SafeSave()
{
    Discard();
}

// The earlier file under the name (its status): one the calling thread may not write is refused,
// as its own open would be; where the new file could not take the earlier one's place (a sticky
// folder) or its owner and group, the commit writes in place over a copy of the earlier content,
// which the saver must be able to read, else the save is refused before anything is written.
int SafeSave::KnowTheEarlierFile(const struct stat& st)
{
    using namespace SaveDetail;
    // The effective rights of the calling thread, as its own open of the file would meet them.
    if (::faccessat(AT_FDCWD, m_final.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS)
            m_why = FileNotWritable(m_final, st, error);
        return error;
    }
    m_replaces = true;
    m_mode = st.st_mode & 07777;
    m_owner = st.st_uid;
    m_group = st.st_gid;
    m_earlierDevice = st.st_dev;
    m_earlierInode = st.st_ino;
    m_renameRefused = StickyFolderRefuses(m_final, st) != 0;
    m_unseen = WhatTheSaverCannotSee(m_final);
    const bool ownerKept = MayGiveOwnerAndGroup(st);
    if ((m_renameRefused || m_unseen != kSeesAll || !ownerKept) && ::faccessat(AT_FDCWD, m_final.c_str(), R_OK, AT_EACCESS) != 0) {
        m_failedStep = kKeepAccess;
        const std::string because =
            m_unseen == kNotListed     ? "its file system does not say which access list and attributes it carries"
            : m_unseen == kServerLists ? "its file system keeps access lists of its own (NFS, SMB) that a new file would not get"
            : m_renameRefused          ? "it lies in a sticky folder, where a new file may not take its place"
            : !ownerKept               ? "it is " + UserName(st.st_uid) + "'s, and a new file would be " + UserName(::geteuid()) + "'s"
                                       : "it may carry attributes that " + UserName(::geteuid()) + " cannot see (trusted.*, security.*)";
        m_why = "'" + m_final + "' would have to be written over in place (" + because +
                "), which needs a copy of its earlier content beside it until the new content is whole, and " +
                UserName(::geteuid()) + " may not read it: ask its owner for read access, or save it under another name";
        return EACCES;
    }
    return 0;
}

// A save of the name that wrote it in place and was cut off (its mark beside the file): the
// earlier content goes back under the name's lock before this save begins. 0, or the errno with
// m_why (a file torn that cannot be made whole, a save of another machine): refused.
int SafeSave::MakeWholeAfterACutOffSave(bool exists)
{
    using namespace SaveDetail;
    if (!exists)
        return 0;
    const Checked checked = CheckTheFile(m_final, m_lock, m_lockWait);
    if (checked.error)
        m_why = checked.notes;
    return checked.error;
}

std::string SafeSave::Why(int error) const
{
    return Win32Save::Reason(error) + (m_why.empty() ? std::string() : ": " + m_why);
}

std::string SafeSave::Failure(int error) const
{
    return std::string("could not ") + (m_failedStep ? m_failedStep : "write") + " it: " + Why(error);
}

int SafeSave::TakeTheLock(struct stat& st, bool& exists)
{
    SaveDetail::NameLock lock;
    if (const int error = SaveDetail::LockTheName(m_final, lock, st, exists, m_lockWait, &m_why)) {
        // The lock is taken through a descriptor opened for writing on the file, or on the name's
        // lock file beside it while there is none: a refusal of that open has the save's causes.
        if (m_why.empty()) {
            if (error == EACCES || error == EPERM || error == EROFS)
                m_why = exists ? FileNotWritable(m_final, st, error) : FolderNotWritable(SaveDetail::FolderOf(m_final), error, false);
            else if (error == EDEADLK)
                m_why = "this program is saving '" + m_final +
                        "' already (an append or a save of several files that has not finished): let that save finish first";
            else
                m_why = SaveDetail::WhenTheDiskIsFull(SaveDetail::FolderOf(m_final), error);
        }
        return error;
    }
    m_lock = lock.fd;
    m_lockFile = std::move(lock.lockFile);
    m_lockDevice = lock.device;
    m_lockInode = lock.inode;
    return 0;
}

void SafeSave::Unlock() noexcept
{
    SaveDetail::NameLock lock{m_lock, std::move(m_lockFile), m_lockDevice, m_lockInode};
    SaveDetail::ReleaseLock(lock);
    m_lock = -1;
    m_lockFile.clear();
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
    Win32Test::ShareAnswers answers;
    int error = SaveDetail::ShareAnswersFor(m_path, answers) && answers.full && !bytes.empty() ? EIO : SaveDetail::WriteAll(fd, bytes);
    // The disk may take the bytes while the writer goes on (the next file of an export).
    if (error == 0 && !m_inPlace)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0 && error == 0) {
        error = errno;
        m_failedStep = "close";
    }
    if (error) {
        if (m_why.empty() && !m_inPlace)
            m_why = SaveDetail::WhenTheDiskIsFull(SaveDetail::FolderOf(m_final), error);
        Discard();
    }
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

// The lock of the name for the commit (an appending save holds it since it began): what lies under
// the name now is what the new file replaces. When the attributes were given before (a SaveSet
// gives all its files theirs before it takes any lock) and the file under the name is another one
// now, they are given again. 0 or the errno (the save discarded).
int SafeSave::LockForTheCommit(bool attributesGiven)
{
    if (m_error)
        return m_error;
    if (m_done)
        return EINVAL;
    if (m_inPlace || m_lock >= 0)
        return 0;
    m_failedStep = m_replaces ? "replace" : "create";
    struct stat st {};
    bool exists = false;
    int error = TakeTheLock(st, exists);
    const bool earlier = error == 0 && exists && S_ISREG(st.st_mode);
    if (error == 0 && attributesGiven &&
        (earlier ? m_replaces && SaveDetail::SameFile(st, m_earlierDevice, m_earlierInode) : !m_replaces))
        return 0;
    m_replaces = false;
    m_renameRefused = false;
    m_writeInPlace = false;
    if (error == 0 && earlier) {
        m_failedStep = "replace";
        error = KnowTheEarlierFile(st);
    }
    if (error == 0 && attributesGiven)
        if ((error = GiveTheEarlierFilesAttributes()) == 0)
            error = MakeDurable(false);
    if (error) {
        const char* step = m_failedStep;
        Discard();
        m_failedStep = step;
    }
    return error;
}

// The first step of a commit: the temporary is still this save's file and gets the earlier file's
// owner, group, permissions and extended attributes (its access list among them); where it cannot
// take them all, or not the earlier file's place, the commit will write in place instead. Its
// writeback starts. 0 or the errno (the save discarded).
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
    m_writeInPlace = false;
    if (m_replaces) {
        // A file whose attributes the saver cannot all see or give keeps them only when written
        // in place.
        m_writeInPlace = m_renameRefused || m_unseen != kSeesAll;
        if (!m_writeInPlace) {
            // Owner and group, then the attributes, then the permissions: a change of owner or
            // group clears the set-id bits, and an access list sets the group's. Each read back.
            GiveOwnerAndGroup(m_path, fd, st, m_owner, m_group);
            struct stat given {};
            bool kept = ::fstat(fd, &given) == 0 && given.st_uid == m_owner && given.st_gid == m_group &&
                        GiveExtendedAttributes(m_final, m_path, fd);
            (void)::fchmod(fd, m_mode);
            kept = kept && ::fstat(fd, &given) == 0 && (given.st_mode & 07777) == m_mode;
            m_writeInPlace = !kept;
        }
        if (m_writeInPlace && ::faccessat(AT_FDCWD, m_final.c_str(), R_OK, AT_EACCESS) != 0) {
            ::close(fd);
            Discard();
            m_failedStep = kKeepAccess;
            return EACCES;
        }
    }
    if (!m_writeInPlace)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (::close(fd) != 0) {
        const int error = errno;
        Discard();
        return error;
    }
    return 0;
}

// The file's bytes reach the disk (fsync), or only its data reaches the disk, for a journal's
// commit to make durable together with the rest (`dataOnly`). A file written in place is made
// durable there. 0 or the errno (the save discarded).
int SafeSave::MakeDurable(bool dataOnly)
{
    if (m_writeInPlace)
        return 0;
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

// The file takes the target's name (replacing an earlier file, or only a free name), or its
// content goes over the earlier file's in place. 0 or the errno (the save discarded, the target as
// it was).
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
    if (m_writeInPlace && !replace) {
        Discard();
        return EEXIST;
    }
    if (const int error = m_writeInPlace ? WriteInPlace() : Rename(m_path, m_final, replace)) {
        Discard();
        return error;
    }
    m_done = true;
    KeepAsOwnTemporary(m_device, m_inode, false);
    if (m_writeInPlace)
        ::unlink(m_path.c_str());   // its content lies in the file itself now
    Unlock();
    return 0;
}

int SafeSave::WriteInPlace()
{
    if (m_lock < 0)
        return EAGAIN;
    return SaveDetail::WriteOverKeepingACopy(m_final, m_lock, m_path, m_why);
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
    int error = LockForTheCommit(false);
    if (error == 0)
        error = GiveTheEarlierFilesAttributes();
    if (error == 0)
        error = MakeDurable(false);
    if (error == 0)
        error = TakeTheName(replace);
    if (error) {
        // A full disk is said whatever else the step said (a copy of the earlier content that
        // did not fit, for a save written in place).
        const std::string full = SaveDetail::WhenTheDiskIsFull(SaveDetail::FolderOf(m_final), error);
        if (!full.empty() && m_why.find(full) == std::string::npos)
            m_why = m_why.empty() ? full : m_why + "; " + full;
        return error;
    }
    if (!m_writeInPlace)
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
    SaveDetail::KeepAsOwnTemporary(m_device, m_inode, false);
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
    if (SaveDetail::FollowLinks(target, final) == 0) {
        // A second save of a file the set saves already, either of them appending, would wait for
        // the first one's lock, which this set holds: refused instead.
        const bool twice = std::any_of(m_saves.begin(), m_saves.end(), [&](const SafeSave& save) {
            return !save.m_final.empty() && save.m_final == final && (save.m_appends || options.startWithTheEarlierContent);
        });
        if (twice) {
            m_saves.push_back(SafeSave(std::move(target), EDEADLK));
            return m_saves.back();
        }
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
    // on the disk before); elsewhere each file is fsynced. The attributes come from the files under
    // the names now; each name's lock is taken when the file takes the name (so the set holds one
    // descriptor at a time besides its appends'), and a file replaced meanwhile gives its own.
    for (std::size_t i = 0; i < m_saves.size(); ++i) {
        SafeSave& save = m_saves[i];
        if (save.InPlace())
            continue;
        if (save.m_lock < 0) {
            struct stat st {};
            save.m_replaces = false;
            save.m_renameRefused = false;
            save.m_failedStep = "replace";
            if (::stat(save.m_final.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                if (const int error = save.KnowTheEarlierFile(st))
                    return fail(i, error);
        }
        if (const int error = save.GiveTheEarlierFilesAttributes())
            return fail(i, error);
    }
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
        int error = save.LockForTheCommit(true);
        if (error == 0)
            error = save.TakeTheName(replace);
        if (error) {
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

void Win32Test::AnswerAsAShare(const std::string& folder, const ShareAnswers& answers)
{
    using namespace Win32Save::SaveDetail;
    std::lock_guard lock(g_shareMutex);
    g_shareFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    g_share = answers;
    g_shareActive = !folder.empty();
}

void Win32Test::OnInPlaceWritten(std::function<void()> hook)
{
    Win32Save::SaveDetail::g_inPlaceWritten = std::move(hook);
}
