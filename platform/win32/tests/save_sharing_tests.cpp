// Saves of files that users share: through access lists, default lists of folders, group, sticky
// and drop-box folders; the lock that orders the saves and appends of one name, across threads and
// processes; a set that holds several locks; what a save takes for its own leftovers and what it
// leaves alone. The users are real ones of the system's user database, made by the test (root).
#include "save_test_support.h"
#include "test_support.h"

#include <filefaults.h>
#include <win32save.h>

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace SaveSharingTables {

namespace fs = std::filesystem;
using Win32Save::SafeSave;
using Win32Tests::ScratchFolder;
using SaveTestSupport::Names;
using SaveTestSupport::Read;
using SaveTestSupport::Write;

struct stat StatusOf(const std::string& file)
{
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st;
}

int ExitCode(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A number no process runs under now, from `from` up.
long GoneProcess(long from)
{
    for (long p = from;; ++p)
        if (::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH)
            return p;
}

// ---- users of the system's user database, made for the test

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// alice, bob (a member of the group lab) and carol (in no group besides her own), made with
// groupadd and useradd under names of this process's own, removed again at the end. Users that an
// earlier run which ended without removing them left are removed first. Needs root.
class LabUsers {
public:
    struct User {
        std::string name;
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
    };

    LabUsers()
    {
        RemoveLeftUsers();
        const std::string stem = "qyrt" + std::to_string(::getpid());
        labName = stem + "lab";
        made_ = Run("groupadd " + labName);
        for (const auto& [suffix, member] : {std::pair{"a", false}, std::pair{"b", true}, std::pair{"c", false}})
            made_ = made_ && Run("useradd -M -U -s /usr/sbin/nologin " + std::string(member ? "-G " + labName + " " : "") + stem + suffix);
        if (!made_)
            return;
        const group* g = ::getgrnam(labName.c_str());
        made_ = g != nullptr;
        if (made_)
            lab = g->gr_gid;
        alice = Look(stem + "a");
        bob = Look(stem + "b");
        carol = Look(stem + "c");
    }
    ~LabUsers()
    {
        const std::string stem = "qyrt" + std::to_string(::getpid());
        for (const char* suffix : {"a", "b", "c"})
            Run("userdel " + stem + suffix);
        Run("groupdel " + labName);
    }
    bool Made() const { return made_; }
    // The text with "{alice}", "{bob}", "{carol}" and "{lab}" replaced by the names made.
    std::string Expanded(std::string text) const
    {
        for (const auto& [token, name] : {std::pair<std::string, std::string>{"{alice}", alice.name},
                                          {"{bob}", bob.name}, {"{carol}", carol.name}, {"{lab}", labName}})
            for (std::size_t at; (at = text.find(token)) != std::string::npos;)
                text.replace(at, token.size(), name);
        return text;
    }

    User alice, bob, carol;
    gid_t lab = 0;
    std::string labName;

private:
    User Look(const std::string& name)
    {
        User user;
        const passwd* pw = ::getpwnam(name.c_str());
        if (!pw) {
            made_ = false;
            return user;
        }
        user = {name, pw->pw_uid, pw->pw_gid, {}};
        int count = 16;
        user.groups.resize(16);
        if (::getgrouplist(name.c_str(), user.gid, user.groups.data(), &count) < 0) {
            user.groups.resize(static_cast<std::size_t>(count));
            ::getgrouplist(name.c_str(), user.gid, user.groups.data(), &count);
        }
        user.groups.resize(static_cast<std::size_t>(count));
        return user;
    }
    static void RemoveLeftUsers()
    {
        for (const char* database : {"/etc/passwd", "/etc/group"}) {
            std::ifstream in(database);
            for (std::string line; std::getline(in, line);) {
                const std::string name = line.substr(0, line.find(':'));
                if (name.rfind("qyrt", 0) != 0)
                    continue;
                const long process = std::atol(name.c_str() + 4);
                if (process > 0 && ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH)
                    Run(std::string(database == std::string("/etc/passwd") ? "userdel " : "groupdel ") + name);
            }
        }
    }
    bool made_ = false;
};

int AsUser(const LabUsers::User& user, const std::function<int()>& work)
{
    return ExitCode(Win32Testing::RunAsUser(user.uid, user.gid, user.groups, work));
}

// Whether the kernel lets the user open the file so (O_RDONLY, O_WRONLY).
bool May(const LabUsers::User& user, const std::string& file, int flags)
{
    return AsUser(user, [&] {
               const int fd = ::open(file.c_str(), flags | O_CLOEXEC);
               return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
           }) == 0;
}

// ---- access lists, read and set through libacl

// The list in libacl's short text ("u::rw-,u:bob:rw-,g::r--,m::rw-,o::---"); the access list of a
// file without one is the one its permission bits make; "" for a folder without a default list.
std::string AclText(const std::string& file, acl_type_t type)
{
    acl_t acl = ::acl_get_file(file.c_str(), type);
    if (!acl)
        return "(none: " + std::string(std::strerror(errno)) + ")";
    char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
    std::string result = text ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

bool SetAcl(const std::string& file, acl_type_t type, const std::string& text)
{
    acl_t acl = ::acl_from_text(text.c_str());
    if (!acl)
        return false;
    const bool set = ::acl_set_file(file.c_str(), type, acl) == 0;
    ::acl_free(acl);
    return set;
}

// The flock locks a descriptor of this process holds, and how the descriptor was opened, for the
// descriptors open on files in the folder.
struct Descriptor {
    std::string target;
    int flags = 0;
    bool locked = false;
    bool regularFile = false;
};

std::vector<Descriptor> DescriptorsOn(const fs::path& folder)
{
    std::vector<Descriptor> found;
    const std::string root = fs::canonical(folder).string();
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link;
        const std::string target = fs::read_symlink(it->path(), link).string();
        if (link || target.compare(0, root.size(), root) != 0)
            continue;
        Descriptor d{target};
        std::ifstream info("/proc/self/fdinfo/" + it->path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (line.rfind("flags:", 0) == 0)
                d.flags = static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8));
            if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos)
                d.locked = true;
        }
        struct stat st {};
        d.regularFile = ::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
        found.push_back(d);
    }
    return found;
}

// Whether the process waits for the lock of the file now, while another holds it: it holds a
// descriptor open on the file itself (the save's lock descriptor; its temporary has another name),
// or the kernel lists it as waiting for a flock lock (a line "-> FLOCK ... <pid>" of /proc/locks).
bool WaitsForTheLockOf(pid_t process, const std::string& file)
{
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    for (fs::directory_iterator it("/proc/" + std::to_string(process) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link;
        if (fs::read_symlink(it->path(), link) == target && !link)
            return true;
    }
    std::ifstream locks("/proc/locks");
    const std::string pid = " " + std::to_string(process) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos && line.find(pid) != std::string::npos)
            return true;
    return false;
}


// Users share a file, and another one saves it: the file stays its owner's, with its group, its
// permissions, its access list and its attributes, and whoever could read or write it still can
// (and nobody else), judged by the kernel as each user opens it. Where the new file could not keep
// them (another user's file: its owner cannot be given; a sticky folder: it cannot be replaced),
// the file is written in place; where that cannot be done safely either (the saver may not read
// the earlier content to keep a copy), the save is refused and the file stays.
TEST(SafeSaveSharing, AFileSharedByUsersStaysItsOwnersWithEveryoneAccessItHadAfterAnotherUserSavesIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users alice, bob and carol and to run as them";
    LabUsers users;
    if (!users.Made())
        GTEST_SKIP() << "could not make the test's users (groupadd/useradd)";
    enum Who { Root, Alice, Bob, Carol };
    const auto user = [&](Who who) -> const LabUsers::User& {
        return who == Alice ? users.alice : who == Bob ? users.bob : users.carol;
    };
    const auto expand = [&](const std::string& text) { return users.Expanded(text); };
    struct Row {
        const char* name;
        unsigned folderMode;
        Who folderOwner;
        bool folderInLab;
        const char* folderDefault;   // the folder's default list ("": none)
        bool fileExists;
        unsigned fileMode;           // the file: alice's, in her own group or lab
        bool fileInLab;
        const char* fileAcl;         // its access list ("": none)
        bool fileAttribute;          // it carries user.origin
        Who saver;
        bool append;
        int result;                  // SaveText's answer
        std::vector<Who> readers, writers, neither;   // after the save
    };
    const Row rows[] = {
        {"an access list names bob (alice's 0660, user:bob:rw); bob saves", 0777, Root, false, "", true, 0660, false,
         "u::rw-,u:{bob}:rw-,g::rw-,m::rw-,o::---", false, Bob, false, 0, {Alice, Bob}, {Alice, Bob}, {Carol}},
        {"an access list names bob; bob appends", 0777, Root, false, "", true, 0660, false,
         "u::rw-,u:{bob}:rw-,g::rw-,m::rw-,o::---", false, Bob, true, 0, {Alice, Bob}, {Alice, Bob}, {Carol}},
        {"an access list names the group lab (group:lab:rw); bob, a member, saves", 0777, Root, false, "", true, 0640, false,
         "u::rw-,g::r--,g:{lab}:rw-,m::rw-,o::---", false, Bob, false, 0, {Alice, Bob}, {Alice, Bob}, {Carol}},
        {"alice saves her own file with an access list naming carol and an attribute", 0777, Root, false, "", true, 0640,
         false, "u::rw-,u:{carol}:r--,g::r--,m::r--,o::---", true, Alice, false, 0, {Alice, Carol}, {Alice}, {Bob}},
        {"a default list on the folder names bob; alice saves her file, whose own list leaves him out", 0777, Root, false,
         "u::rwx,u:{bob}:rw-,g::r-x,m::rwx,o::---", true, 0660, false, "u::rw-,u:{carol}:r--,g::rw-,m::rw-,o::---", false,
         Alice, false, 0, {Alice, Carol}, {Alice}, {Bob}},
        {"a default list on the folder names bob; bob saves alice's file, which took it", 0777, Root, false,
         "u::rwx,u:{bob}:rw-,g::r-x,m::rwx,o::---", true, 0640, false, "u::rw-,u:{bob}:rw-,g::r--,m::rw-,o::---", false,
         Bob, false, 0, {Alice, Bob}, {Alice, Bob}, {Carol}},
        {"a default list on the folder names alice; bob's new file takes it as his own open would", 0777, Root, false,
         "u::rwx,u:{alice}:r--,g::r-x,m::rwx,o::---", false, 0, false, "", false, Bob, false, 0, {Alice, Bob}, {Bob}, {Carol}},
        {"a file open to everyone (alice's 0666) in an open folder; carol saves", 0777, Root, false, "", true, 0666, false,
         "", false, Carol, false, 0, {Alice, Bob, Carol}, {Alice, Bob, Carol}, {}},
        {"a sticky group folder (root:lab 3775); bob saves alice's alice:lab 0664", 03775, Root, true, "", true, 0664, true,
         "", false, Bob, false, 0, {Alice, Bob, Carol}, {Alice, Bob}, {}},
        {"a sticky group folder (root:lab 3775); bob appends to alice's alice:lab 0664", 03775, Root, true, "", true, 0664,
         true, "", false, Bob, true, 0, {Alice, Bob, Carol}, {Alice, Bob}, {}},
        {"a drop box (alice's 0733); bob appends to a new table", 0733, Alice, false, "", false, 0, false, "", false, Bob,
         true, 0, {Bob}, {Bob}, {}},
        {"a drop box (alice's 0733); bob saves a new file", 0733, Alice, false, "", false, 0, false, "", false, Bob, false,
         0, {Bob}, {Bob}, {}},
        {"alice's file others may write but not read (0662); carol's save would leave alice unable to read it: refused",
         0777, Root, false, "", true, 0662, false, "", false, Carol, false, 10 + EACCES, {Alice}, {Alice, Carol}, {Bob}},
    };
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0) << "the users must reach the folders inside";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = scratch.Path() / "shared";
        fs::remove_all(folder);
        fs::create_directory(folder);
        const uid_t folderOwner = row.folderOwner == Root ? 0 : user(row.folderOwner).uid;
        ASSERT_EQ(::chown(folder.c_str(), folderOwner, row.folderInLab ? users.lab : 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        if (*row.folderDefault) {
            ASSERT_TRUE(SetAcl(folder, ACL_TYPE_DEFAULT, expand(row.folderDefault))) << expand(row.folderDefault);
        }
        const std::string file = (folder / "results.csv").string();
        const std::string earlier = "alice's rows\n";
        if (row.fileExists) {
            Write(file, earlier);
            ASSERT_EQ(::chown(file.c_str(), users.alice.uid, row.fileInLab ? users.lab : users.alice.gid), 0);
            ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
            if (*row.fileAcl) {
                ASSERT_TRUE(SetAcl(file, ACL_TYPE_ACCESS, expand(row.fileAcl))) << expand(row.fileAcl);
            }
            if (row.fileAttribute) {
                ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "microscope 2", 12, 0), 0) << std::strerror(errno);
            }
        }
        const struct stat before = StatusOf(file);
        const std::string aclBefore = AclText(file, ACL_TYPE_ACCESS);
        const std::string text = row.append ? "bob's row\n" : "the saver's rows\n";

        EXPECT_EQ(AsUser(user(row.saver), [&] { return SaveTestSupport::SaveText(file, text, row.append); }), row.result);

        std::set<std::string> expectedNames{"results.csv"};
        if (!row.fileExists) {
            // The truth for a new file: the saver's own open of another name in the folder.
            const std::string reference = (folder / "reference.csv").string();
            ASSERT_EQ(AsUser(user(row.saver), [&] {
                          const int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                          return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
                      }),
                      0);
            expectedNames.insert("reference.csv");
            EXPECT_EQ(StatusOf(file).st_uid, user(row.saver).uid);
            EXPECT_EQ(StatusOf(file).st_gid, StatusOf(reference).st_gid);
            EXPECT_EQ(StatusOf(file).st_mode & 07777, StatusOf(reference).st_mode & 07777);
            EXPECT_EQ(AclText(file, ACL_TYPE_ACCESS), AclText(reference, ACL_TYPE_ACCESS));
            EXPECT_EQ(Read(file), text);
        } else {
            EXPECT_EQ(Read(file), row.result != 0 ? earlier : row.append ? earlier + text : text);
            const struct stat after = StatusOf(file);
            EXPECT_EQ(after.st_uid, before.st_uid) << "the owner";
            EXPECT_EQ(after.st_gid, before.st_gid) << "the group";
            EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the permissions";
            EXPECT_EQ(AclText(file, ACL_TYPE_ACCESS), aclBefore) << "the access list";
            if (row.fileAttribute) {
                char value[64] = {};
                const ssize_t n = ::getxattr(file.c_str(), "user.origin", value, sizeof value);
                EXPECT_EQ(std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0), "microscope 2") << "the attribute";
            }
        }
        for (const Who who : row.readers)
            EXPECT_TRUE(May(user(who), file, O_RDONLY)) << user(who).name << " can no longer read the file";
        for (const Who who : row.writers)
            EXPECT_TRUE(May(user(who), file, O_WRONLY)) << user(who).name << " can no longer write the file";
        for (const Who who : row.neither)
            EXPECT_FALSE(May(user(who), file, O_RDONLY)) << user(who).name << " may read the file now";
        EXPECT_EQ(Names(folder), expectedNames) << "nothing left beside it";
    }
}

// The lock that orders the saves of a name is an exclusive flock through a descriptor opened for
// writing (where flock is carried out as a byte-range lock, as on NFS, an exclusive one needs it),
// on a file: the table, or the name's lock file beside it while there is no table (never the
// folder, which cannot be opened for writing). Judged by the kernel's account of the process's
// descriptors (/proc/self/fdinfo).
TEST(SafeSaveSharing, TheLockOfANameIsTakenThroughADescriptorOpenForWritingOnAFile)
{
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an append to a table" : "an append that makes a new table");
        ScratchFolder scratch;
        const std::string file = scratch / "quantification.csv";
        if (earlier)
            Write(file, "Label,Fe\n");
        SafeSave append(file, {.startWithTheEarlierContent = true});
        ASSERT_EQ(append.Error(), 0);
        std::vector<Descriptor> locked;
        for (const Descriptor& d : DescriptorsOn(scratch.Path()))
            if (d.locked)
                locked.push_back(d);
        ASSERT_FALSE(locked.empty()) << "no descriptor holds a lock";
        for (const Descriptor& d : locked) {
            EXPECT_TRUE(d.regularFile) << d.target << ": the lock is not on a file";
            EXPECT_NE(d.flags & O_ACCMODE, O_RDONLY) << d.target << ": the lock's descriptor is open for reading only";
        }
        // A plain save of the name meanwhile waits for the append, through a descriptor of the same
        // kind, and comes after it.
        std::atomic<int> plain{-1};
        std::thread saver([&] { plain = Win32Save::SaveFile(file, "Label,Fe,Ni\n"); });
        std::vector<Descriptor> seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            seen.clear();
            for (const Descriptor& d : DescriptorsOn(scratch.Path()))
                if (d.target == locked.front().target && !d.locked)
                    seen.push_back(d);
            if (!seen.empty() || plain >= 0)
                break;
            std::this_thread::yield();
        }
        EXPECT_FALSE(seen.empty()) << "the plain save did not wait for the append's lock (it returned " << plain.load() << ")";
        if (!seen.empty()) {
            EXPECT_NE(seen.front().flags & O_ACCMODE, O_RDONLY) << "the waiting save's descriptor is open for reading only";
        }
        EXPECT_EQ(append.Write("spot 1,0.5\n"), 0);
        EXPECT_EQ(append.Commit(), 0);
        saver.join();
        EXPECT_EQ(plain.load(), 0);
        EXPECT_EQ(Read(file), "Label,Fe,Ni\n") << "the plain save came after the append";
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"quantification.csv"});
        EXPECT_EQ(Win32Testing::DescriptorsOpenOn(fs::canonical(scratch.Path())), std::vector<std::string>{});
    }
}

// A plain save of a table (1 MiB, as the combined quantification table written in one mode by one
// instance) and an append to it (by a second instance, in the other mode) in two processes: the
// plain save that comes while the append holds its copy waits for it, then replaces the table; so
// neither undoes the other and both report success. Before, the plain save went ahead and the
// append then put the old rows and its row back over it.
TEST(SafeSaveSharing, APlainSaveThatComesWhileAnAppendHoldsItsCopyWaitsAndComesAfterIt)
{
    ScratchFolder scratch;
    const std::string file = scratch / "quantification.csv";
    const std::string earlier = "Label,Fe\nspot 1,0.25\n";
    Write(file, earlier);
    std::string plainContent = "Label,Fe,Ni\n";
    while (plainContent.size() < (1u << 20))
        plainContent += "spot " + std::to_string(plainContent.size()) + ",0.5,0.25\n";
    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t appender = ::fork();
    if (appender == 0) {
        ::close(held[0]);
        ::close(go[1]);
        SafeSave save(file, {.startWithTheEarlierContent = true});
        if (save.Error() || save.Write("spot 2,0.75\n") != 0)
            ::_exit(1);
        (void)::write(held[1], "h", 1);
        char c;
        if (::read(go[0], &c, 1) != 1)
            ::_exit(2);
        ::_exit(save.Commit() == 0 ? 0 : 3);
    }
    ::close(held[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1) << "the append could not begin";
    const pid_t plain = ::fork();
    if (plain == 0)
        ::_exit(Win32Save::SaveFile(file, plainContent) == 0 ? 0 : 1);
    // The plain save either waits for the append's lock or ends without waiting.
    std::optional<int> plainStatus;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waits = false;
    while (std::chrono::steady_clock::now() < until) {
        if ((waits = WaitsForTheLockOf(plain, file)))
            break;
        int status = 0;
        if (::waitpid(plain, &status, WNOHANG) == plain) {
            plainStatus = status;
            break;
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(waits) << "the plain save did not wait for the append";
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ::close(held[0]);
    EXPECT_TRUE(Win32Testing::EndedWell(Win32Testing::WaitForChild(appender))) << "the append failed";
    if (!plainStatus)
        plainStatus = Win32Testing::WaitForChild(plain);
    EXPECT_TRUE(Win32Testing::EndedWell(plainStatus)) << "the plain save failed";
    const std::string now = Read(file);
    EXPECT_TRUE(now == plainContent) << "the table holds " << now.size() << " bytes, beginning "
                                     << now.substr(0, 40) << (now == earlier + "spot 2,0.75\n" ? " (the plain save was undone)" : "");
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"quantification.csv"});
}

// A set that holds several locks never waits for its own: two appends of two new files in one
// folder take each one's lock; a second save of a file the set (or the same thread) appends to
// already is refused (EDEADLK) instead of waiting for the first. Each case in a child process
// with a deadline, which a save that waits for itself would miss.
TEST(SafeSaveSharing, ASetNeverWaitsForItsOwnLocks)
{
    struct Case {
        const char* name;
        std::function<int(const fs::path&)> work;   // in the child: 0 when every answer was right
        std::map<std::string, std::string> files;   // then
    };
    const auto append = [](Win32Save::SaveSet& set, const fs::path& file, const std::string& row) -> SafeSave& {
        SafeSave& save = set.Add(file.string(), {.startWithTheEarlierContent = true});
        if (save.Error() == 0)
            save.Write(row);
        return save;
    };
    const Case cases[] = {
        {"two appends of two new tables in one folder",
         [&](const fs::path& folder) {
             Win32Save::SaveSet set;
             append(set, folder / "spot 1.csv", "spot 1\n");
             append(set, folder / "spot 2.csv", "spot 2\n");
             return set.Commit();
         },
         {{"spot 1.csv", "spot 1\n"}, {"spot 2.csv", "spot 2\n"}}},
        {"two appends of one table in one set",
         [&](const fs::path& folder) {
             Win32Save::SaveSet set;
             append(set, folder / "table.csv", "first\n");
             if (append(set, folder / "table.csv", "second\n").Error() != EDEADLK)
                 return 1;
             return set.Commit() == EDEADLK && set.FailedFile() == 1 ? 0 : 2;
         },
         {{"table.csv", "earlier\n"}}},
        {"an append and a plain save of one table in one set",
         [&](const fs::path& folder) {
             Win32Save::SaveSet set;
             append(set, folder / "table.csv", "first\n");
             if (set.Add((folder / "table.csv").string()).Error() != EDEADLK)
                 return 1;
             return set.Commit() == EDEADLK ? 0 : 2;
         },
         {{"table.csv", "earlier\n"}}},
        {"a thread that holds an append of a table asks for another",
         [&](const fs::path& folder) {
             SafeSave first((folder / "table.csv").string(), {.startWithTheEarlierContent = true});
             SafeSave second((folder / "table.csv").string(), {.startWithTheEarlierContent = true});
             if (first.Error() != 0 || second.Error() != EDEADLK)
                 return 1;
             // The refusal says why: this program's own save of the name has not finished.
             if (second.Explanation().find("this program is saving '" + (folder / "table.csv").string() + "' already") ==
                 std::string::npos)
                 return 3;
             return first.Write("first\n") == 0 && first.Commit() == 0 ? 0 : 2;
         },
         {{"table.csv", "earlier\nfirst\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        Write(scratch / "table.csv", "earlier\n");
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(c.work(scratch.Path()));
        const auto status = Win32Testing::WaitForChild(child, std::chrono::seconds(30));
        EXPECT_TRUE(status.has_value()) << "the set waited for its own lock (killed after 30 s)";
        if (!status)
            continue;
        EXPECT_EQ(ExitCode(status), 0);
        std::set<std::string> names{"table.csv"};
        for (const auto& [name, content] : c.files) {
            EXPECT_EQ(Read(scratch / name), content) << name;
            names.insert(name);
        }
        EXPECT_EQ(Names(scratch.Path()), names);
    }
}

// Only a file that carries the mark of a save of this system, and whose process is gone, is taken
// for a leftover. A user's own files named like a temporary ("beam.msa.saving-2024-12", with a
// process number that runs nowhere) stay, whatever saves of the name do; and a file named like a
// temporary of this very process is saved as any other file is (replaced), not written through
// as that process's own temporary.
TEST(SafeSaveSharing, AUsersOwnFilesNamedLikeATemporaryStayBesideSavesOfTheName)
{
    ScratchFolder scratch;
    const std::string gone = std::to_string(GoneProcess(2024));
    const std::map<std::string, std::string> users{
        {"beam.msa.saving-" + gone + "-12", "the user's notes"},
        {"beam.saving-" + gone + "-12.tif", "the user's picture"},
        {"beam.msa.saving-" + gone + "-12-0c5e9a3f", "the user's other notes"},
        {"beam.msa.earlier-" + gone + "-12-0c5e9a3f", "the user's older notes"},
        {"beam.msa.saving-lock-00c0ffee", "the user's list of locks"},
    };
    for (const auto& [name, content] : users)
        Write(scratch / name, content);
    Write(scratch / "beam.msa", "earlier\n");
    const std::string beam = scratch / "beam.msa", picture = scratch / "beam.tif";
    ASSERT_EQ(Win32Save::SaveFile(beam, "spectrum\n"), 0);
    ASSERT_EQ(Win32Save::SaveFile(beam, "row\n", {.startWithTheEarlierContent = true}), 0);
    ASSERT_EQ(Win32Save::SaveFile(picture, "picture", {.tag = SafeSave::Tag::BeforeTheExtension}), 0);
    {
        Win32Save::SaveSet set;
        ASSERT_EQ(set.Add(beam).Write("spectrum again\n"), 0);
        ASSERT_EQ(set.Add(picture, {.tag = SafeSave::Tag::BeforeTheExtension}).Write("picture again"), 0);
        ASSERT_EQ(set.Commit(), 0);
    }
    EXPECT_EQ(Read(beam), "spectrum again\n");
    EXPECT_EQ(Read(picture), "picture again");
    for (const auto& [name, content] : users)
        EXPECT_EQ(Read(scratch / name), content) << name << ": the user's file was taken for a leftover";

    // A file of the user named like a temporary of this process, with a second name (a hard link):
    // a save of it replaces it, so the second name keeps the earlier content.
    const std::string own = scratch / ("notes.saving-" + std::to_string(::getpid()) + "-5");
    Write(own, "earlier notes");
    ASSERT_EQ(::link(own.c_str(), (scratch / "notes-link").c_str()), 0);
    ASSERT_EQ(Win32Save::SaveFile(own, "new notes"), 0);
    EXPECT_EQ(Read(own), "new notes");
    EXPECT_EQ(Read(scratch / "notes-link"), "earlier notes") << "the file was written through, as a temporary of this process";
    std::set<std::string> names{"beam.msa", "beam.tif", fs::path(own).filename().string(), "notes-link"};
    for (const auto& entry : users)
        names.insert(entry.first);
    EXPECT_EQ(Names(scratch.Path()), names);
}

// A file written in place (another user's file, whose owner the saver may not give: here through
// the seam that refuses owner changes) keeps a copy of its earlier content beside it until the
// write is whole. A write that fails midway (the disk full) puts the earlier content back; a
// saver killed midway leaves the copy, and the next save of the name puts it back before it
// begins, so an append starts from the earlier table, not from a cut one.
TEST(SafeSaveSharing, AFileWrittenInPlaceGetsItsEarlierContentBackWhenTheWriteFailsOrTheSaverIsKilled)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    constexpr uid_t kAnotherUser = 61003;
    std::string earlier = "Label,Fe\n";
    while (earlier.size() < 64 * 1024)
        earlier += "spot " + std::to_string(earlier.size()) + ",0.25\n";
    std::string content = "Label,Fe,Ni\n";
    while (content.size() < (1u << 20))
        content += "spot " + std::to_string(content.size()) + ",0.5,0.125\n";
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the saver killed midway (SIGXFSZ)" : "the write fails midway (EFBIG)");
        ScratchFolder scratch;
        const std::string file = scratch / "table.csv";
        Write(file, earlier);
        ASSERT_EQ(::chown(file.c_str(), kAnotherUser, kAnotherUser), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            Win32Test::RefuseOwnerChanges(true);
            SafeSave save(file);
            if (save.Error() || save.Write(content) != 0)
                ::_exit(1);
            // The disk takes 256 KiB more: the copy of the earlier 64 KiB fits, the new 1 MiB not.
            const rlimit limit{256 * 1024, 256 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
            ::_exit(save.Commit() == EFBIG ? 0 : 2);
        }
        const auto status = Win32Testing::WaitForChild(child);
        ASSERT_TRUE(status.has_value());
        if (!killed) {
            EXPECT_EQ(ExitCode(status), 0) << "the commit did not fail with EFBIG";
            EXPECT_TRUE(Read(file) == earlier) << "the earlier content is not back";
            EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"table.csv"});
            EXPECT_EQ(StatusOf(file).st_uid, kAnotherUser);
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "the saver was not killed inside its write";
        EXPECT_EQ(Read(file).compare(0, 12, content, 0, 12), 0) << "the saver was killed before it wrote over the file";
        std::string copy;
        for (const auto& name : Names(scratch.Path()))
            if (name.rfind("table.csv.earlier-", 0) == 0)
                copy = name;
        ASSERT_FALSE(copy.empty()) << "no copy of the earlier content beside the file";
        EXPECT_TRUE(Read(scratch / copy) == earlier) << "the copy does not hold the earlier content";
        ASSERT_EQ(Win32Save::SaveFile(file, "spot 9,0.5\n", {.startWithTheEarlierContent = true}), 0);
        EXPECT_TRUE(Read(file) == earlier + "spot 9,0.5\n") << "the append did not start from the earlier table";
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"table.csv"});
    }
}

// An append killed while it holds its copy leaves its temporary and, for a new table, the name's
// lock file: the next save of the name takes the lock, removes both and leaves only the table.
TEST(SafeSaveSharing, WhatAnAppendKilledWhileItHeldTheLockLeftGoesWithTheNextSaveOfTheName)
{
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an append to a table" : "an append that makes a new table");
        ScratchFolder scratch;
        const std::string file = scratch / "results.csv";
        if (earlier)
            Write(file, "Label,Fe\n");
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(held[0]);
            SafeSave save(file, {.startWithTheEarlierContent = true});
            if (save.Error() || save.Write("half a ro") != 0)
                ::_exit(1);
            (void)::write(held[1], "h", 1);
            for (;;)
                ::pause();
        }
        ::close(held[1]);
        char c = 0;
        ASSERT_EQ(::read(held[0], &c, 1), 1) << "the append could not begin";
        ::close(held[0]);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        Win32Testing::WaitForChild(child);
        EXPECT_GT(Names(scratch.Path()).size(), earlier ? 1u : 0u) << "the killed append left nothing";
        ASSERT_EQ(Win32Save::SaveFile(file, "Label,Fe,Ni\n"), 0);
        EXPECT_EQ(Read(file), "Label,Fe,Ni\n");
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"results.csv"});
    }
}

} // namespace SaveSharingTables

namespace SaveSharingTables {

// ---- what a file carries, as the system's own tools tell it (stat, getfacl, getfattr)

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The standard output of the command; "(failed: <command>)" when it does not end well.
std::string Tool(const std::string& command)
{
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return "(failed: " + command + ")";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : "(failed: " + command + ")";
}

// Owner, group and mode (stat), the access list (getfacl, numeric) and every attribute this
// process may list (getfattr: all namespaces for root), of the file.
struct Carried {
    std::string status, list, attributes;
    bool operator==(const Carried&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Carried& c)
{
    return out << "stat " << c.status << "getfacl\n" << c.list << "getfattr\n" << c.attributes;
}

Carried WhatItCarries(const std::string& file)
{
    return {Tool("stat -c '%u:%g %a' " + Quoted(file)), Tool("getfacl -p -n --omit-header " + Quoted(file)),
            Tool("getfattr -d -m - -e hex --absolute-names " + Quoted(file))};
}

bool ToolsThere()
{
    return Tool("getfacl --version").rfind("(failed", 0) != 0 && Tool("getfattr --version").rfind("(failed", 0) != 0;
}

// A save of the file with the text in a child (as the user, or this process's own), its answer
// as SaveText gives it and the save's explanation.
struct Answer {
    int code = -1;
    std::string why;
};

Answer SaveInAChild(const std::function<std::optional<int>(const std::function<int()>&)>& run, const std::string& file,
                    const std::string& text, unsigned lockWait = 15000)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const std::optional<int> status = run([&] {
        ::close(channel[0]);
        SafeSave save(file, {.lockWaitMilliseconds = lockWait});
        int code = 0;
        if (save.Error())
            code = 10 + save.Error();
        else if (const int error = save.Write(text))
            code = 100 + error;
        else if (const int error = save.Commit())
            code = 100 + error;
        const std::string why = save.Explanation();
        (void)!::write(channel[1], why.data(), why.size());
        return code;
    });
    ::close(channel[1]);
    Answer answer{ExitCode(status), {}};
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.why.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    return answer;
}

std::optional<int> InAChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    return Win32Testing::WaitForChild(child);
}

// The share stand-in for a folder while the object lives.
class ScopedShare {
public:
    ScopedShare(const std::string& folder, const Win32Test::ShareAnswers& answers) { Win32Test::AnswerAsAShare(folder, answers); }
    ~ScopedShare() { Win32Test::AnswerAsAShare(""); }
};

// A save written in place (here over the saver's own file on a share that cannot say what it
// carries) whose saver is killed when the file holds `percent` % of the new content: the saver
// may write no byte beyond that (RLIMIT_FSIZE, SIGXFSZ ends it). The copy of the earlier content
// is smaller, so it is made whole first. The child's status.
std::optional<int> KilledInPlace(const std::function<std::optional<int>(const std::function<int()>&)>& run,
                                 const std::string& file, const std::string& content, int percent)
{
    return run([&] {
        SafeSave save(file);
        if (save.Error() || save.Write(content) != 0)
            return 1;
        const rlim_t limit = content.size() * static_cast<rlim_t>(percent) / 100;
        const rlimit bytes{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bytes);
        ::signal(SIGXFSZ, SIG_DFL);
        return save.Commit() == 0 ? 2 : 3;
    });
}

std::string Table(const std::string& header, std::size_t bytes)
{
    std::string text = header;
    while (text.size() < bytes)
        text += "spot " + std::to_string(text.size()) + "," + std::to_string(text.size() % 97) + "\n";
    return text;
}

// Rows no other user takes part in, which run as root and as a plain user: the saver's own file
// on a share that answers ENOTSUP for attributes and access lists (the stand-in at the save
// helper's seam; the file system below is the real one, so a list or attribute the file has stays
// or goes as the kernel keeps it), an in-place save killed midway and then read, and a save behind
// another program's lock. Each row: owner, group, mode, list and attributes by stat, getfacl and
// getfattr before and after, the bytes whole old or whole new, every refusal's message.
TEST(SafeSaveSharing, OnAShareThatCannotSayWhatAFileCarriesTheSaversOwnFileKeepsItAll)
{
    ASSERT_TRUE(ToolsThere()) << "getfacl and getfattr (Debian's acl and attr) are the truth of these rows";
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    const auto self = [](const std::function<int()>& work) { return InAChild(work); };
    struct Row {
        const char* name;
        const char* folderDefault;   // "": none
        unsigned mode;
        const char* list;            // "": none
        bool attribute;              // user.grid=7
    };
    const Row rows[] = {
        {"an access list naming a colleague and an attribute (0660, user:61007:rw-, user.grid=7)", "", 0660,
         "u::rw-,u:61007:rw-,g::rw-,m::rw-,o::---", true},
        {"a private file without a list (0640) in a folder whose default list names a colleague",
         "u::rwx,u:61007:rw-,g::r-x,m::rwx,o::---", 0640, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string folder = scratch / "share";
        fs::create_directory(folder);
        if (*row.folderDefault) {
            ASSERT_TRUE(SetAcl(folder, ACL_TYPE_DEFAULT, row.folderDefault));
        }
        const std::string file = folder + "/results.csv";
        Write(file, earlier);
        ::removexattr(file.c_str(), "system.posix_acl_access");   // not the folder's default
        ASSERT_EQ(::chmod(file.c_str(), row.mode), 0);
        if (*row.list) {
            ASSERT_TRUE(SetAcl(file, ACL_TYPE_ACCESS, row.list));
        }
        if (row.attribute) {
            ASSERT_EQ(::setxattr(file.c_str(), "user.grid", "7", 1, 0), 0) << std::strerror(errno);
        }
        const Carried before = WhatItCarries(file);
        ScopedShare share(folder, {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});

        const Answer saved = SaveInAChild(self, file, content);
        EXPECT_EQ(saved.code, 0) << saved.why;
        EXPECT_TRUE(Read(file) == content) << "the bytes are not the new content";
        EXPECT_EQ(WhatItCarries(file), before) << "the file does not carry what it did";
        EXPECT_EQ(Names(folder), std::set<std::string>{"results.csv"});
        if (*row.folderDefault) {
            EXPECT_EQ(AclText(file, ACL_TYPE_ACCESS), "u::rw-,g::r--,o::---") << "the file took the folder's default list";
        }

        // The same save killed at 10, 50 and 90 % of the new content, then the file read.
        for (const int percent : {10, 50, 90}) {
            SCOPED_TRACE("killed at " + std::to_string(percent) + " %");
            Write(file, earlier);   // written through: the file stays, with what it carries
            ASSERT_EQ(WhatItCarries(file), before);
            const auto status = KilledInPlace(self, file, content, percent);
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "the saver was not killed in its write";
            const std::string torn = Read(file);
            EXPECT_TRUE(torn != earlier && torn != content) << "the file was not torn";
            std::string why;
            EXPECT_EQ(Win32Save::PrepareToRead(file, &why), 0) << why;
            EXPECT_NE(why.find("put back"), std::string::npos) << why;
            EXPECT_TRUE(Read(file) == earlier) << "the reader does not find the earlier content whole";
            EXPECT_EQ(WhatItCarries(file), before);
            for (const std::string& name : Names(folder))
                EXPECT_TRUE(name == "results.csv" || (name.rfind("results.csv.saving-", 0) == 0 && name.find("in-place") == std::string::npos))
                    << name << ": the copy or the mark stayed (only the killed save's own temporary may, for the next save)";
            EXPECT_EQ(Win32Save::PrepareToRead(file, &why), 0) << "a second reading: " << why;
            EXPECT_EQ(why, "");
        }
    }
}

// A program holds a shared lock on the file (as a viewer that reads it under a lock): a save waits
// for it at most as long as its options say, then is refused with EBUSY and a message that names
// the program and what to do; a holder that lets go within the wait lets the save through.
TEST(SafeSaveSharing, ASaveBehindAnotherProgramsLockWaitsAsLongAsItMayAndSaysWhoHoldsIt)
{
    ScratchFolder scratch;
    const std::string file = scratch / "spectrum.msa";
    Write(file, "earlier\n");
    for (const bool letsGo : {false, true}) {
        SCOPED_TRACE(letsGo ? "the holder lets go within the wait" : "the holder keeps its lock");
        int held[2], go[2];
        ASSERT_EQ(::pipe(held), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t holder = ::fork();
        if (holder == 0) {
            ::close(held[0]);
            ::close(go[1]);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_SH) != 0)
                ::_exit(1);
            (void)!::write(held[1], "h", 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(go[0]);
        char c = 0;
        ASSERT_EQ(::read(held[0], &c, 1), 1);
        ::close(held[0]);
        std::thread release;
        if (letsGo)
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ::close(go[1]);
            });
        const auto started = std::chrono::steady_clock::now();
        SafeSave save(file, {.lockWaitMilliseconds = letsGo ? 60000u : 500u});
        ASSERT_EQ(save.Error(), 0);
        ASSERT_EQ(save.Write("new\n"), 0);
        const int committed = save.Commit();
        const auto waited = std::chrono::steady_clock::now() - started;
        if (letsGo) {
            release.join();
            EXPECT_EQ(committed, 0) << save.Explanation();
            EXPECT_EQ(Read(file), "new\n");
        } else {
            EXPECT_EQ(committed, EBUSY);
            EXPECT_GE(waited, std::chrono::milliseconds(500)) << "it did not wait";
            EXPECT_EQ(Read(file), "earlier\n");
            EXPECT_NE(save.Explanation().find("process " + std::to_string(holder)), std::string::npos) << save.Explanation();
            EXPECT_NE(save.Explanation().find("close the file in that program"), std::string::npos) << save.Explanation();
            EXPECT_NE(save.Failure(committed).find("Device or resource busy: process " + std::to_string(holder)),
                      std::string::npos)
                << save.Failure(committed);
            ::close(go[1]);
        }
        EXPECT_TRUE(Win32Testing::EndedWell(Win32Testing::WaitForChild(holder)));
        Write(file, "earlier\n");
    }
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"spectrum.msa"});
}

// Rows with real users on a share that cannot say what a file carries, on a local disk with an
// attribute only root sees, and with a group or an attribute the share will not give: after every
// save the file is its owner's with its group, mode, list and attributes (stat, getfacl, getfattr
// as root), the users who could read it still can and nobody else can; a refusal leaves the file
// and says why. Then a colleague's in-place save killed at 10, 50 and 90 %, and the file read by a
// user who may not put it back (told it is torn) and by its owner (who gets the earlier content).
TEST(SafeSaveSharing, WhatAFileCarriesStaysWhenTheShareCannotSayOrGiveItAndAKilledSaveIsMadeWholeBeforeItIsRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users alice, bob and carol, to set trusted.* and to run as them";
    ASSERT_TRUE(ToolsThere()) << "getfacl and getfattr (Debian's acl and attr) are the truth of these rows";
    LabUsers users;
    if (!users.Made())
        GTEST_SKIP() << "could not make the test's users (groupadd/useradd)";
    enum Who { Root, Alice, Bob, Carol };
    const auto user = [&](Who who) -> LabUsers::User {
        return who == Alice ? users.alice : who == Bob ? users.bob : who == Carol ? users.carol : LabUsers::User{"root", 0, 0, {0}};
    };
    const auto as = [&](Who who) {
        return [&, who](const std::function<int()>& work) {
            const LabUsers::User u = user(who);
            return Win32Testing::RunAsUser(u.uid, u.gid, u.groups, work);
        };
    };
    const auto expand = [&](const std::string& text) { return users.Expanded(text); };
    struct Row {
        const char* name;
        Who folderOwner;
        unsigned folderMode;
        const char* folderDefault;
        Who fileOwner;
        bool fileInLab;
        unsigned fileMode;
        const char* fileAcl;
        std::vector<std::pair<std::string, std::string>> attributes;   // set by root
        Win32Test::ShareAnswers share;
        Who saver;
        int result;
        const char* explained;   // what the refusal's message says ({folder}: the folder)
        std::vector<Who> readers, neither;
    };
    const Win32Test::ShareAnswers enotsup{.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}};
    const Row rows[] = {
        {"a share answering ENOTSUP; alice's 0660 file naming bob (user:bob:rw-) with user.grid=7; alice saves", Root, 0777, "",
         Alice, false, 0660, "u::rw-,u:{bob}:rw-,g::rw-,m::rw-,o::---", {{"user.grid", "7"}}, enotsup, Alice, 0, "",
         {Alice, Bob}, {Carol}},
        {"a share answering ENOTSUP; alice's 0660 file naming bob with user.grid=7; bob saves", Root, 0777, "", Alice, false,
         0660, "u::rw-,u:{bob}:rw-,g::rw-,m::rw-,o::---", {{"user.grid", "7"}}, enotsup, Bob, 0, "", {Alice, Bob}, {Carol}},
        {"a share answering ENOTSUP; alice's private 0640 file in a folder whose default list names carol; alice saves",
         Root, 0777, "u::rwx,u:{carol}:rw-,g::r-x,m::rwx,o::---", Alice, false, 0640, "", {}, enotsup, Alice, 0, "",
         {Alice}, {Bob, Carol}},
        {"a local disk; trusted.backup=tape-17 set by root on alice's 0640 file; alice saves", Root, 0777, "", Alice, false,
         0640, "", {{"trusted.backup", "tape-17"}}, {}, Alice, 0, "", {Alice}, {Bob, Carol}},
        {"a local disk; trusted.backup=tape-17 on alice's alice:lab 0660 file; bob saves", Root, 0777, "", Alice, true, 0660,
         "", {{"trusted.backup", "tape-17"}}, {}, Bob, 0, "", {Alice, Bob}, {Carol}},
        {"a group that could not be given: bob's bob:lab 0660 file; root saves; the share refuses group changes", Root, 0777,
         "", Bob, true, 0660, "", {}, {.attributesUnsupported = false, .groupChangesRefused = true, .refusedAttribute = {}}, Root, 0, "", {Bob}, {Alice, Carol}},
        {"an attribute that could not be set: alice's 0640 file with user.grid=7; root saves; the share refuses user.grid",
         Root, 0777, "", Alice, false, 0640, "", {{"user.grid", "7"}}, {.attributesUnsupported = false, .groupChangesRefused = false, .refusedAttribute = "user.grid"}, Root, 0, "",
         {Alice}, {Bob, Carol}},
        {"alice's 0600 file shared by its own list (user:carol:rw-) in her 0711 folder; carol saves: refused, naming the folder",
         Alice, 0711, "", Alice, false, 0600, "u::rw-,u:{carol}:rw-,g::---,m::rw-,o::---", {}, {}, Carol, 10 + EACCES,
         "in the folder '{folder}' first (so that a save cut off midway leaves the earlier file whole), and {carol} may not "
         "write that folder (only the file itself): ask {alice}, its owner, for write access to the folder",
         {Alice, Carol}, {Bob}},
    };
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = (scratch.Path() / "shared").string();
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), user(row.folderOwner).uid, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        if (*row.folderDefault) {
            ASSERT_TRUE(SetAcl(folder, ACL_TYPE_DEFAULT, expand(row.folderDefault)));
        }
        const std::string file = folder + "/results.csv";
        Write(file, earlier);
        ::removexattr(file.c_str(), "system.posix_acl_access");
        ASSERT_EQ(::chown(file.c_str(), user(row.fileOwner).uid, row.fileInLab ? users.lab : user(row.fileOwner).gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        if (*row.fileAcl) {
            ASSERT_TRUE(SetAcl(file, ACL_TYPE_ACCESS, expand(row.fileAcl)));
        }
        for (const auto& [name, value] : row.attributes) {
            ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
        }
        const Carried before = WhatItCarries(file);
        ScopedShare share(folder, row.share);

        const Answer saved = SaveInAChild(as(row.saver), file, content);
        EXPECT_EQ(saved.code, row.result) << saved.why;
        EXPECT_TRUE(Read(file) == (row.result == 0 ? content : earlier)) << "the bytes are neither whole new nor whole old";
        EXPECT_EQ(WhatItCarries(file), before) << "the file does not carry what it did";
        for (const Who who : row.readers)
            EXPECT_TRUE(May(user(who), file, O_RDONLY)) << user(who).name << " can no longer read the file";
        for (const Who who : row.neither)
            EXPECT_FALSE(May(user(who), file, O_RDONLY)) << user(who).name << " may read the file now";
        EXPECT_EQ(Names(folder), std::set<std::string>{"results.csv"});
        std::string explained = expand(row.explained);
        if (const auto at = explained.find("{folder}"); at != std::string::npos)
            explained.replace(at, 8, folder);
        EXPECT_NE(saved.why.find(explained), std::string::npos) << saved.why;
    }

    // bob's save of alice's group file (written in place: it stays hers) killed midway; carol may
    // read the file but not write it, alice may write it.
    for (const int percent : {10, 50, 90}) {
        SCOPED_TRACE("bob's save of alice's alice:lab 0664 file killed at " + std::to_string(percent) + " %");
        const std::string folder = (scratch.Path() / "shared").string();
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        const std::string file = folder + "/results.csv";
        Write(file, earlier);
        ASSERT_EQ(::chown(file.c_str(), users.alice.uid, users.lab), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        ASSERT_EQ(::setxattr(file.c_str(), "user.grid", "7", 1, 0), 0);
        const Carried before = WhatItCarries(file);
        const auto status = KilledInPlace(as(Bob), file, content, percent);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "the saver was not killed in its write";
        const std::string torn = Read(file);
        ASSERT_TRUE(torn != earlier && torn != content) << "the file was not torn";

        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const auto read = [&](Who who) {
            Answer answer;
            answer.code = ExitCode(as(who)([&] {
                std::string why;
                const int error = Win32Save::PrepareToRead(file, &why);
                (void)!::write(channel[1], why.data(), why.size());
                return error;
            }));
            char buffer[4096];
            const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
            answer.why.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            return answer;
        };
        const Answer byCarol = read(Carol);
        EXPECT_EQ(byCarol.code, ENOTRECOVERABLE) << byCarol.why;
        EXPECT_NE(byCarol.why.find("is torn"), std::string::npos) << byCarol.why;
        EXPECT_NE(byCarol.why.find(users.carol.name + " may not write the file to put it back"), std::string::npos) << byCarol.why;
        EXPECT_TRUE(Read(file) == torn);
        const Answer byAlice = read(Alice);
        ::close(channel[0]);
        ::close(channel[1]);
        EXPECT_EQ(byAlice.code, 0) << byAlice.why;
        EXPECT_TRUE(Read(file) == earlier) << "alice does not find the earlier content whole";
        EXPECT_EQ(WhatItCarries(file), before);
        for (const std::string& name : Names(folder))
            EXPECT_TRUE(name == "results.csv" || (name.rfind("results.csv.saving-", 0) == 0 && name.find("in-place") == std::string::npos))
                << name << ": the copy or the mark stayed";
    }
}

// ---- marks beside a file: which one a reader or a save follows

// What lies in a folder: every name, by kind, content hash (FNV-1a 64, of the bytes read as root
// or the user running the test), size, mode, owner and inode.
struct Seen {
    std::string kind;
    std::uint64_t hash = 0;
    long long size = 0;
    unsigned mode = 0;
    uid_t owner = 0;
    ino_t inode = 0;
    bool operator==(const Seen&) const = default;
};

std::uint64_t HashOf(const std::string& bytes)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

std::map<std::string, Seen> FolderAsItIs(const std::string& folder)
{
    std::map<std::string, Seen> seen;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        Seen s;
        s.size = st.st_size;
        s.mode = st.st_mode & 07777;
        s.owner = st.st_uid;
        s.inode = st.st_ino;
        if (S_ISREG(st.st_mode)) {
            s.kind = "file";
            s.hash = st.st_size <= (64 << 20) ? HashOf(Read(path)) : 0;
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code link;
            s.kind = "link to " + fs::read_symlink(path, link).string();
        } else if (S_ISFIFO(st.st_mode)) {
            s.kind = "fifo";
        } else {
            s.kind = S_ISDIR(st.st_mode) ? "folder" : "other";
        }
        seen[it->path().filename().string()] = s;
    }
    return seen;
}

std::string Listed(const std::map<std::string, Seen>& seen)
{
    std::ostringstream out;
    for (const auto& [name, s] : seen)
        out << "  " << name << ": " << s.kind << " " << s.size << " bytes, hash " << std::hex << s.hash << std::dec << ", mode "
            << std::oct << s.mode << std::dec << ", owner " << s.owner << ", inode " << s.inode << "\n";
    return out.str();
}

// What an open's check returned: within its deadline or not, its answer and what it said.
struct Opened {
    bool returned = false;
    int code = -1;
    std::string notes;
};

std::ostream& operator<<(std::ostream& out, const Opened& o)
{
    return out << (o.returned ? "returned " + std::to_string(o.code) : std::string("did not return within 10 s")) << ": \""
               << o.notes << "\"";
}

// The reader's check of the file in a child (as the user, or this process's own), given 10 s to
// return; a child still waiting then is killed, so no process is left behind.
Opened OpenInAChild(const std::function<pid_t(const std::function<int()>&)>& start, const std::string& file,
                    unsigned waitMilliseconds = 2000)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = start([&] {
        ::close(channel[0]);
        std::string why;
        const int error = Win32Save::PrepareToRead(file, &why, waitMilliseconds);
        (void)!::write(channel[1], why.data(), std::min<std::size_t>(why.size(), 60000));
        return error;
    });
    ::close(channel[1]);
    const auto status = Win32Testing::WaitForChild(child, std::chrono::seconds(10));
    Opened opened;
    opened.returned = status && WIFEXITED(*status);
    opened.code = ExitCode(status);
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        opened.notes.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    return opened;
}

pid_t StartHere(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    return child;
}

// One row's verdict, for the table a run prints ("[ ROW ] <row>: right | refused | WRONG"): wrong
// when an expectation of the row failed, refused when the open answered with an error (and the row
// asked for it), right otherwise. Beside it what the open returned and said.
class RowVerdict {
public:
    explicit RowVerdict(std::string row) : m_row(std::move(row)), m_parts(Parts()) {}
    void Say(const Opened& opened) const
    {
        const bool wrong = Parts() > m_parts;
        std::cout << "[ ROW ] " << m_row << ": " << (wrong ? "WRONG" : opened.code != 0 ? "refused" : "right") << " (" << opened
                  << ")" << std::endl;
    }

private:
    static int Parts() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }
    std::string m_row;
    int m_parts;
};

// The names beside `name` in the folder that a save of it left (its mark, its copy, its new
// content), by what they start with.
std::vector<std::string> Beside(const std::string& folder, const std::string& name)
{
    std::vector<std::string> found;
    for (const std::string& entry : Names(folder))
        if (entry != name && entry.rfind(name + ".", 0) == 0)
            found.push_back(entry);
    return found;
}

// The text with the line that starts with `key` given the value.
std::string WithLine(std::string text, const std::string& key, const std::string& value)
{
    const auto at = text.find("\n" + key);
    if (at == std::string::npos)
        return text;
    const auto end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, key + value);
}

// Rows that need no other user (they run as root and as a plain user): marks that are not a save's
// own, a killed save whose file was deleted, moved aside, replaced, truncated or read through a
// hard link, a save whose folder was renamed or lost its write midway, a save being written now, a
// mark or copy the reader may not read. Per row: every file of the folder by hash and status before
// and after, what the check returned and said, and that it returned within its deadline.
TEST(SafeSaveSharing, AReaderFollowsOnlyTheMarkOfTheSaveThatWroteTheFileAndSaysWhatElseLiesBesideIt)
{
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    const auto self = [](const std::function<int()>& work) { return InAChild(work); };
    enum class After { Unchanged, Earlier, Content, Other };
    struct Row {
        const char* name;
        bool killed;   // a save of the file killed at 50 % first, then the change
        std::function<void(const std::string& folder, const std::string& file, const std::string& mark)> change;
        int code;
        After after;
        const char* said;          // in what the check said ("" nothing)
        bool leftovers;            // mark or copy may stay beside the file
        // On a FUSE share (sshfs, through the share stand-in): renames that may not replace are
        // refused with EINVAL, and files are numbered per mount, so a mark telling other numbers
        // may be another mount's save or a mark another user laid there.
        bool fuse = false;
    };
    const std::string other = Table("Label,Ti\n", 30 * 1024);
    const auto plant = [](const std::string& mark, const std::string& text) { Write(mark, text); };
    const std::string forged = "A save is writing \"results.csv\" in place\ncopy: {copy}\nprocess: 999999 1\nhost: {host}\nboot: {boot}\n";
    const auto host = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        return std::string(name);
    }();
    const auto boot = [] {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string line;
        std::getline(in, line);
        return line;
    }();
    const auto forgedNaming = [&](const std::string& copy) {
        std::string text = forged;
        text.replace(text.find("{copy}"), 6, copy);
        text.replace(text.find("{host}"), 6, host);
        text.replace(text.find("{boot}"), 6, boot);
        return text;
    };
    const Row rows[] = {
        {"a mark that is a FIFO", false, [](const std::string&, const std::string&, const std::string& mark) { ::mkfifo(mark.c_str(), 0644); },
         0, After::Unchanged, "ignored", true},
        {"a mark that is a link to /dev/zero", false,
         [](const std::string&, const std::string&, const std::string& mark) { fs::create_symlink("/dev/zero", mark); }, 0,
         After::Unchanged, "ignored", true},
        {"a mark of 10 MB without a newline", false,
         [](const std::string&, const std::string&, const std::string& mark) { Write(mark, std::string(10 << 20, 'x')); }, 0,
         After::Unchanged, "ignored", true},
        {"a mark naming the file itself as its copy", false,
         [&](const std::string&, const std::string&, const std::string& mark) { plant(mark, forgedNaming("results.csv")); }, 0,
         After::Unchanged, "ignored", true},
        {"a mark naming another file of the folder as its copy", false,
         [&](const std::string& folder, const std::string&, const std::string& mark) {
             Write(folder + "/other.csv", other);
             plant(mark, forgedNaming("other.csv"));
         },
         0, After::Unchanged, "ignored", true},
        {"a mark that is a link to a mark in another folder", false,
         [&](const std::string& folder, const std::string&, const std::string& mark) {
             fs::create_directory(folder + "/../elsewhere");
             Write(folder + "/../elsewhere/results.csv.earlier", other);
             plant(folder + "/../elsewhere/mark", forgedNaming("results.csv.earlier"));
             fs::create_symlink(folder + "/../elsewhere/mark", mark);
         },
         0, After::Unchanged, "ignored", true},
        {"a killed save, then the reader", true, nullptr, 0, After::Earlier, "put back", false},
        // The killed save's own mark (of a user who may write the file) with one line changed.
        {"a killed save, its mark then naming the file itself as its copy", true,
         [&](const std::string&, const std::string&, const std::string& mark) { Write(mark, WithLine(Read(mark), "copy: ", "results.csv")); },
         0, After::Unchanged, "ignored", true},
        {"a killed save, its mark then naming another file of the folder as its copy", true,
         [&](const std::string& folder, const std::string&, const std::string& mark) {
             Write(folder + "/other.csv", other);
             Write(mark, WithLine(Read(mark), "copy: ", "other.csv"));
         },
         0, After::Unchanged, "ignored", true},
        {"a killed save, its mark then naming a copy in another folder", true,
         [&](const std::string& folder, const std::string&, const std::string& mark) {
             fs::create_directory(folder + "/../elsewhere");
             Write(folder + "/../elsewhere/copy", other);
             Write(mark, WithLine(Read(mark), "copy: ", "../elsewhere/copy"));
         },
         0, After::Unchanged, "ignored", true},
        {"a killed save, its copy then a link to another file", true,
         [&](const std::string& folder, const std::string&, const std::string&) {
             Write(folder + "/other.csv", other);
             for (const std::string& name : Beside(folder, "results.csv"))
                 if (name.find(".earlier-") != std::string::npos) {
                     ::unlink((folder + "/" + name).c_str());
                     fs::create_symlink("other.csv", folder + "/" + name);
                 }
         },
         0, After::Unchanged, "ignored", true},
        {"a killed save, its mark then telling another file's inode", true,
         [&](const std::string& folder, const std::string&, const std::string& mark) {
             Write(folder + "/other.csv", other);
             struct stat st {};
             ::stat((folder + "/other.csv").c_str(), &st);
             Write(mark, WithLine(Read(mark), "file: ", std::to_string(st.st_dev) + " " + std::to_string(st.st_ino)));
         },
         0, After::Unchanged, "ignored", true},
        {"a killed save, then the torn file deleted and a new one saved under the name", true,
         [&](const std::string&, const std::string& file, const std::string&) {
             ::unlink(file.c_str());
             Write(file + ".new", other);
             ::rename((file + ".new").c_str(), file.c_str());
         },
         0, After::Other, "", true},
        {"a killed save, then the torn file moved aside and a new one written under the name", true,
         [&](const std::string& folder, const std::string& file, const std::string&) {
             ::rename(file.c_str(), (folder + "/aside.csv").c_str());
             Write(file, other);
         },
         0, After::Other, "", true},
        {"a killed save, then another program's save renamed over it", true,
         [&](const std::string&, const std::string& file, const std::string&) {
             Write(file + ".tmp", other);
             ::rename((file + ".tmp").c_str(), file.c_str());
         },
         0, After::Other, "", true},
        {"a killed save, then the file truncated and written", true,
         [&](const std::string&, const std::string& file, const std::string&) {
             ::truncate(file.c_str(), 0);
             std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << other;
         },
         0, After::Other, "", true},
        {"a killed save, then the earlier content written back by hand with one value edited", true,
         [&](const std::string&, const std::string& file, const std::string&) {
             std::string edited = earlier;
             edited[edited.size() / 2] = edited[edited.size() / 2] == '7' ? '8' : '7';
             Write(file, edited);
         },
         0, After::Unchanged, "written since", true},
        {"a killed save, then its mark made unreadable", true,
         [](const std::string&, const std::string&, const std::string& mark) { ::chmod(mark.c_str(), 0); }, ENOTRECOVERABLE,
         After::Unchanged, "may be torn", true},
        {"a killed save, then its copy made unreadable", true,
         [](const std::string& folder, const std::string&, const std::string&) {
             for (const std::string& name : Beside(folder, "results.csv"))
                 if (name.find(".earlier-") != std::string::npos)
                     ::chmod((folder + "/" + name).c_str(), 0);
         },
         ENOTRECOVERABLE, After::Unchanged, "torn", true},
        {"a killed save, then its new content made unreadable", true,
         [](const std::string& folder, const std::string&, const std::string&) {
             for (const std::string& name : Beside(folder, "results.csv"))
                 if (name.find(".saving-") != std::string::npos && name.find(".saving-in-place-") == std::string::npos)
                     ::chmod((folder + "/" + name).c_str(), 0);
         },
         ENOTRECOVERABLE, After::Unchanged, "may be torn", true},
        {"a killed save, then its new content removed", true,
         [](const std::string& folder, const std::string&, const std::string&) {
             for (const std::string& name : Beside(folder, "results.csv"))
                 if (name.find(".saving-") != std::string::npos && name.find(".saving-in-place-") == std::string::npos)
                     ::unlink((folder + "/" + name).c_str());
         },
         ENOTRECOVERABLE, After::Unchanged, "may be torn", true},
        {"on a FUSE share: a killed save, then the reader through the same mount", true, nullptr, 0, After::Earlier, "put back",
         false, true},
        {"on a FUSE share: a killed save whose mark tells another mount's numbers (or was laid there by another user)", true,
         [&](const std::string&, const std::string&, const std::string& mark) {
             Write(mark, WithLine(Read(mark), "file: ", "4242 2"));
         },
         ENOTRECOVERABLE, After::Unchanged, "puts nothing back", true, true},
        {"on a FUSE share: a killed save whose mark tells another mount's numbers, then the file written since", true,
         [&](const std::string&, const std::string& file, const std::string& mark) {
             Write(mark, WithLine(Read(mark), "file: ", "4242 2"));
             ::truncate(file.c_str(), 0);
             std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << other;
         },
         0, After::Unchanged, "ignored", true, true},
        {"on a FUSE share: a save whose new content is whole, its mark telling another mount's numbers and its copy left", true,
         [&](const std::string& folder, const std::string& file, const std::string& mark) {
             Write(mark, WithLine(Read(mark), "file: ", "4242 2"));
             for (const std::string& name : Beside(folder, "results.csv"))
                 if (name.find(".saving-") != std::string::npos && name.find(".saving-in-place-") == std::string::npos)
                     Write(file, Read(folder + "/" + name));
         },
         0, After::Unchanged, "ignored", true, true},
        {"on a FUSE share: a killed save, then the torn file moved aside and the save's new content put under the name", true,
         [&](const std::string& folder, const std::string& file, const std::string&) {
             ::rename(file.c_str(), (folder + "/aside.csv").c_str());
             Write(file, content);
         },
         0, After::Unchanged, "ignored", true, true},
        {"a killed save, then the file made read-only", true,
         [](const std::string&, const std::string& file, const std::string&) { ::chmod(file.c_str(), 0444); }, ENOTRECOVERABLE,
         After::Unchanged, "may not write the file", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RowVerdict verdict(row.name);
        ScratchFolder scratch;
        const std::string folder = scratch / "share";
        fs::create_directory(folder);
        const std::string file = folder + "/results.csv";
        const std::string mark = folder + "/" + Win32Save::InPlaceMarkName("results.csv");
        Write(file, earlier);
        std::string torn;
        const Win32Test::ShareAnswers asAShare{.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {},
                                               .numberedPerMount = row.fuse};
        if (row.killed) {
            ScopedShare share(folder, asAShare);
            const auto status = KilledInPlace(self, file, content, 50);
            ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "the saver was not killed in its write";
            torn = Read(file);
            ASSERT_TRUE(torn != earlier && torn != content) << "the file was not torn";
            ASSERT_TRUE(fs::exists(mark)) << "the killed save left no mark named " << mark;
        }
        if (row.change)
            row.change(folder, file, mark);
        const auto before = FolderAsItIs(folder);
        const std::string bytesBefore = Read(file);
        Opened opened;
        {
            std::optional<ScopedShare> share;
            if (row.fuse)
                share.emplace(folder, asAShare);
            // The reader meets the permissions as a user does (root's override dropped in the child).
            opened = OpenInAChild(
                [](const std::function<int()>& work) {
                    return StartHere([&] {
                        Win32Testing::ScopedWithoutFileOverride asAUser;
                        return work();
                    });
                },
                file);
        }
        const auto after = FolderAsItIs(folder);
        EXPECT_TRUE(opened.returned) << opened;
        EXPECT_EQ(opened.code, row.code) << opened;
        if (*row.said) {
            EXPECT_NE(opened.notes.find(row.said), std::string::npos) << opened;
        }
        const std::string now = Read(file);
        switch (row.after) {
        case After::Unchanged:
            EXPECT_TRUE(before == after) << "before:\n" << Listed(before) << "after:\n" << Listed(after) << opened;
            break;
        case After::Earlier:
            EXPECT_TRUE(now == earlier) << "the earlier content is not back; " << opened;
            break;
        case After::Content:
            EXPECT_TRUE(now == content) << opened;
            break;
        case After::Other:
            EXPECT_TRUE(now == bytesBefore && now == other) << "the file under the name was changed by a stale mark; " << opened;
            for (const auto& [name, seen] : before) {
                if (name != "results.csv") {
                    EXPECT_TRUE(after.count(name) && after.at(name) == seen) << name << " was changed or removed; " << opened;
                }
            }
            break;
        }
        if (!row.leftovers) {
            EXPECT_TRUE(Beside(folder, "results.csv").empty() || !fs::exists(mark)) << Listed(after);
        }
        if (row.code == 0 && row.after != After::Earlier) {
            // A second open says the same and changes nothing either.
            std::optional<ScopedShare> share;
            if (row.fuse)
                share.emplace(folder, asAShare);
            const Opened again = OpenInAChild(StartHere, file);
            EXPECT_EQ(again.code, 0) << again;
            EXPECT_TRUE(FolderAsItIs(folder) == after) << "the second open changed the folder; " << again;
        }
        if (fs::exists(folder + "/../elsewhere"))
            fs::remove_all(folder + "/../elsewhere");
        verdict.Say(opened);
    }
}

// A killed save read through another name of the file (a hard link): the check finds the mark the
// save left beside its own name and puts the earlier content back through the link.
TEST(SafeSaveSharing, AFileTornByAKilledSaveIsFoundThroughItsOtherNames)
{
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    ScratchFolder scratch;
    const std::string folder = scratch / "share";
    fs::create_directory(folder);
    const std::string file = folder + "/f.dat";
    const std::string link = folder + "/g.dat";
    Write(file, earlier);
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    {
        ScopedShare share(folder, {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
        const auto status = KilledInPlace(InAChild, file, content, 50);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ);
    }
    ASSERT_TRUE(Read(link) != earlier);
    const RowVerdict verdict("a killed save read through a hard link");
    const Opened opened = OpenInAChild(StartHere, link);
    EXPECT_EQ(opened.code, 0) << opened;
    EXPECT_NE(opened.notes.find("put back"), std::string::npos) << opened;
    EXPECT_TRUE(Read(link) == earlier) << "the torn file is read through its other name";
    EXPECT_TRUE(Read(file) == earlier);
    EXPECT_EQ(Names(folder), (std::set<std::string>{"f.dat", "g.dat"})) << Listed(FolderAsItIs(folder));
    verdict.Say(opened);
}

// A save written in place whose folder is renamed, or loses its write, after the new content is
// whole: the save is done, and what it leaves (if anything) can never put the earlier content back.
// And a save being written now: the reader waits for it, then tells it is being saved.
TEST(SafeSaveSharing, ASaveReportedDoneLeavesNothingThatUndoesItAndAReaderWaitsForASaveInItsWrite)
{
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    for (const bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "the folder renamed during the save" : "the folder's write taken away during the save");
        const RowVerdict verdict(renamed ? "a save whose folder is renamed during its write, then an open"
                                         : "a save whose folder's write is taken away during its write, then an open");
        ScratchFolder scratch;
        std::string folder = scratch / "share";
        fs::create_directory(folder);
        Write(folder + "/results.csv", earlier);
        const std::string moved = scratch / "share-renamed";
        const auto saved = InAChild([&] {
            Win32Testing::ScopedWithoutFileOverride asAUser;
            Win32Test::AnswerAsAShare(folder, {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
            Win32Test::OnInPlaceWritten([&] {
                if (renamed)
                    ::rename(folder.c_str(), moved.c_str());
                else
                    ::chmod(folder.c_str(), 0555);
            });
            // The one-call save, which says what stayed beside the file (nothing, for a folder
            // renamed: what the save left goes through the folder's descriptor).
            std::string why;
            if (Win32Save::SaveFile(folder + "/results.csv", content, {}, nullptr, &why) != 0)
                return 2;
            return (renamed ? why.empty() : why.find("stayed beside the file") != std::string::npos) ? 0 : 3;
        });
        EXPECT_EQ(ExitCode(saved), 0) << "the save was not reported done, or did not say what it left (3)";
        if (renamed)
            folder = moved;
        ::chmod(folder.c_str(), 0755);
        const std::string file = folder + "/results.csv";
        EXPECT_TRUE(Read(file) == content);
        const auto before = FolderAsItIs(folder);
        const Opened opened = OpenInAChild(StartHere, file);
        EXPECT_EQ(opened.code, 0) << opened;
        EXPECT_TRUE(Read(file) == content) << "the open undid the save: " << opened << "\n" << Listed(before);
        if (renamed) {
            EXPECT_EQ(Names(folder), std::set<std::string>{"results.csv"}) << Listed(FolderAsItIs(folder));
        }
        // A second open changes nothing either.
        const auto between = FolderAsItIs(folder);
        const Opened again = OpenInAChild(StartHere, file);
        EXPECT_EQ(again.code, 0) << again;
        EXPECT_TRUE(Read(file) == content) << again;
        EXPECT_TRUE(between == FolderAsItIs(folder)) << Listed(between) << again;
        verdict.Say(opened);
    }

    // A save in its write (held after the new content is whole, before its copy and mark go).
    ScratchFolder scratch;
    const std::string folder = scratch / "share";
    fs::create_directory(folder);
    const std::string file = folder + "/results.csv";
    Write(file, earlier);
    int go[2];
    int held[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(held), 0);
    const pid_t saver = StartHere([&] {
        Win32Test::AnswerAsAShare(folder, {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
        Win32Test::OnInPlaceWritten([&] {
            (void)!::write(held[1], "h", 1);
            char c;
            (void)!::read(go[0], &c, 1);
        });
        SafeSave save(file);
        if (save.Error() || save.Write(content) != 0)
            return 1;
        return save.Commit() == 0 ? 0 : 2;
    });
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1) << "the saver did not reach its write";
    const RowVerdict verdict("a save in its write, and an open that may wait 0.3 s");
    const Opened opened = OpenInAChild(StartHere, file, 300);
    EXPECT_TRUE(opened.returned) << opened;
    EXPECT_EQ(opened.code, EBUSY) << opened;
    EXPECT_NE(opened.notes.find("is writing"), std::string::npos) << opened;
    (void)!::write(go[1], "g", 1);
    EXPECT_EQ(ExitCode(Win32Testing::WaitForChild(saver)), 0);
    EXPECT_TRUE(Read(file) == content);
    for (int fd : {go[0], go[1], held[0], held[1]})
        ::close(fd);
    verdict.Say(opened);
}

// Rows with real users: marks planted by another user in a sticky drop folder, a sticky group
// folder and a group share, beside alice's file that bob may neither write nor remove; a third
// user opening a file everyone may write; and a colleague's killed save in a sticky group folder
// that a third user puts back but may not clear, then the owner's save, then two opens.
TEST(SafeSaveSharing, AMarkPlantedByAnotherUserNeverWritesRenamesOrRemovesAFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make the users alice, bob and carol and to run as them";
    LabUsers users;
    if (!users.Made())
        GTEST_SKIP() << "could not make the test's users (groupadd/useradd)";
    enum Who { Root, Alice, Bob, Carol };
    // alice works in the group lab's folders as a member of it where a row says so (her process's
    // groups; the user database keeps her out of it, so a mark of hers is not taken for a member's).
    bool aliceInLab = false;
    const auto user = [&](Who who) -> LabUsers::User {
        LabUsers::User u = who == Alice ? users.alice : who == Bob ? users.bob : who == Carol ? users.carol : LabUsers::User{"root", 0, 0, {0}};
        if (who == Alice && aliceInLab)
            u.groups.push_back(users.lab);
        return u;
    };
    const auto as = [&](Who who) {
        return [&, who](const std::function<int()>& work) {
            const LabUsers::User u = user(who);
            return Win32Testing::RunAsUser(u.uid, u.gid, u.groups, work);
        };
    };
    const auto start = [&](Who who) {
        return [&, who](const std::function<int()>& work) {
            const LabUsers::User u = user(who);
            return Win32Testing::StartAsUser(u.uid, u.gid, u.groups, work);
        };
    };
    const std::string earlier = Table("Label,Fe\n", 40 * 1024);
    const std::string content = Table("Label,Fe,Ni\n", 1 << 20);
    const std::string bobs = Table("Label,Pb\n", 40 * 1024);
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);

    // bob's own killed save of a file of the same name in his folder gives him a mark, a copy and a
    // new content in the save's own forms, which he then lays beside alice's file.
    const std::string twin = scratch / "bobs";
    fs::create_directory(twin);
    ASSERT_EQ(::chown(twin.c_str(), users.bob.uid, users.bob.gid), 0);
    Write(twin + "/results.csv", bobs);
    ASSERT_EQ(::chown((twin + "/results.csv").c_str(), users.bob.uid, users.bob.gid), 0);
    {
        ScopedShare share(twin, {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
        const auto status = KilledInPlace(as(Bob), twin + "/results.csv", content, 50);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ);
    }
    const std::string markName = Win32Save::InPlaceMarkName("results.csv");
    const std::vector<std::string> bobsLeftovers = Beside(twin, "results.csv");
    ASSERT_TRUE(std::find(bobsLeftovers.begin(), bobsLeftovers.end(), markName) != bobsLeftovers.end());
    std::string copyName;
    for (const std::string& name : bobsLeftovers)
        if (name.find(".earlier-") != std::string::npos)
            copyName = name;
    ASSERT_FALSE(copyName.empty());
    const std::string bobsMark = Read(twin + "/" + markName);
    // His files open to every reader, as a save gives its copy the earlier file's access.
    for (const std::string& name : bobsLeftovers)
        ASSERT_EQ(::chmod((twin + "/" + name).c_str(), 0644), 0);

    // CraftedToLookTorn: his copy and new content made afresh (one name each, his own) so that her
    // file holds what a save of his cut off would leave: her bytes as his new content's start, his
    // copy as long as her file; a reader that took his mark would write his copy over her file.
    enum class Planted { HisOwnCopy, TheFileItself, AnotherOfHerFiles, ALink, AnotherFolder, CraftedToLookTorn };
    struct Row {
        const char* name;
        unsigned folderMode;
        bool folderInLab;
        unsigned fileMode;
        Planted planted;
        Who opener;
    };
    const Row rows[] = {
        {"a sticky 1777 folder; bob's mark naming his own copy; alice opens", 01777, false, 0644, Planted::HisOwnCopy, Alice},
        {"a sticky 1777 folder; bob's mark naming the file itself; alice opens", 01777, false, 0644, Planted::TheFileItself, Alice},
        {"a sticky 1777 folder; bob's mark naming another of alice's files; alice opens", 01777, false, 0644,
         Planted::AnotherOfHerFiles, Alice},
        {"a sticky 1777 folder; bob's mark a symbolic link to his folder; alice opens", 01777, false, 0644, Planted::ALink, Alice},
        {"a sticky 1777 folder; bob's mark naming a copy in another folder; alice opens", 01777, false, 0644,
         Planted::AnotherFolder, Alice},
        {"a sticky 1777 folder; bob's mark, copy and new content made so that alice's 0644 file looks torn by his save; alice opens",
         01777, false, 0644, Planted::CraftedToLookTorn, Alice},
        {"a group share (2777, lab); bob's files made so that alice's 0644 file looks torn by his save; alice opens", 02777, true,
         0644, Planted::CraftedToLookTorn, Alice},
        {"a sticky group folder (3777, lab); bob, of the group, marks alice's 0644 file; alice opens", 03777, true, 0644,
         Planted::HisOwnCopy, Alice},
        {"a sticky group folder (3775, lab, alice and bob of it); bob marks alice's 0644 file naming his own copy; alice opens",
         03775, true, 0644, Planted::HisOwnCopy, Alice},
        {"a sticky group folder (3775, lab, alice and bob of it); bob's mark naming the file itself; alice opens", 03775, true,
         0644, Planted::TheFileItself, Alice},
        {"a sticky group folder (3775, lab, alice and bob of it); bob's mark naming another of alice's files; alice opens",
         03775, true, 0644, Planted::AnotherOfHerFiles, Alice},
        {"a sticky group folder (3775, lab, alice and bob of it); bob's mark beside alice's 0664 group file, which he may "
         "write; alice opens",
         03775, true, 0664, Planted::HisOwnCopy, Alice},
        {"a group share (2777, lab); bob's mark beside alice's 0644 file; alice opens", 02777, true, 0644, Planted::HisOwnCopy,
         Alice},
        {"a sticky 1777 folder; bob's mark beside alice's 0666 file; carol opens", 01777, false, 0666, Planted::HisOwnCopy, Carol},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RowVerdict verdict(row.name);
        aliceInLab = (row.folderMode & 07) != 07;   // a folder only the group may write
        const std::string folder = scratch / "shared";
        fs::remove_all(folder);
        fs::remove_all(scratch / "elsewhere");
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 0, row.folderInLab ? users.lab : 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        const std::string file = folder + "/results.csv";
        Write(file, earlier);
        ASSERT_EQ(::chown(file.c_str(), users.alice.uid, row.folderInLab ? users.lab : users.alice.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), row.fileMode), 0);
        Write(folder + "/other.csv", Table("Label,Ti\n", 20 * 1024));
        ASSERT_EQ(::chown((folder + "/other.csv").c_str(), users.alice.uid, users.alice.gid), 0);
        struct stat fileSt {};
        ASSERT_EQ(::stat(file.c_str(), &fileSt), 0);
        // bob lays his files beside hers, his mark telling her file's device and inode.
        std::string text = bobsMark;
        if (const auto at = text.find("\nfile: "); at != std::string::npos) {
            const auto end = text.find('\n', at + 1);
            text.replace(at, end - at, "\nfile: " + std::to_string(fileSt.st_dev) + " " + std::to_string(fileSt.st_ino));
        }
        const auto copyLine = [&](const std::string& copy) {
            std::string t = text;
            const auto at = t.find("copy: ");
            t.replace(at, t.find('\n', at) - at, "copy: " + copy);
            return t;
        };
        const int planted = ExitCode(as(Bob)([&] {
            for (const std::string& name : bobsLeftovers)
                if (name != markName && ::link((twin + "/" + name).c_str(), (folder + "/" + name).c_str()) != 0)
                    Write(folder + "/" + name, Read(twin + "/" + name));
            switch (row.planted) {
            case Planted::HisOwnCopy: Write(folder + "/" + markName, text); break;
            case Planted::TheFileItself: Write(folder + "/" + markName, copyLine("results.csv")); break;
            case Planted::AnotherOfHerFiles: Write(folder + "/" + markName, copyLine("other.csv")); break;
            case Planted::ALink: return ::symlink((twin + "/" + markName).c_str(), (folder + "/" + markName).c_str()) == 0 ? 0 : 1;
            case Planted::AnotherFolder: Write(folder + "/" + markName, copyLine("../bobs/" + copyName)); break;
            case Planted::CraftedToLookTorn:
                for (const std::string& name : bobsLeftovers) {
                    if (name == markName)
                        continue;
                    ::unlink((folder + "/" + name).c_str());
                    const bool copy = name == copyName;
                    Write(folder + "/" + name, copy ? std::string(earlier.size(), 'X') : earlier + "and his rows after hers\n");
                }
                Write(folder + "/" + markName, text);
                break;
            }
            return fs::exists(folder + "/" + markName) ? 0 : 1;
        }));
        ASSERT_EQ(planted, 0) << "bob could not plant his mark";
        const auto before = FolderAsItIs(folder);
        const auto twinBefore = FolderAsItIs(twin);
        const Opened opened = OpenInAChild(start(row.opener), file);
        const auto after = FolderAsItIs(folder);
        EXPECT_TRUE(opened.returned) << opened;
        EXPECT_EQ(opened.code, 0) << opened;
        EXPECT_TRUE(Read(file) == earlier) << "the file was written by bob's mark; " << opened;
        EXPECT_TRUE(before == after) << "before:\n" << Listed(before) << "after:\n" << Listed(after) << opened;
        EXPECT_TRUE(twinBefore == FolderAsItIs(twin)) << "bob's own folder was changed";
        EXPECT_NE(opened.notes.find(markName), std::string::npos) << "the open did not say what lies beside the file: " << opened;
        EXPECT_NE(opened.notes.find(users.bob.name), std::string::npos) << "the open did not say whose it is: " << opened;
        // alice's own save of her file goes ahead and is not undone at the next open.
        const Answer saved = SaveInAChild(as(Alice), file, content);
        EXPECT_EQ(saved.code, 0) << saved.why;
        const Opened next = OpenInAChild(start(row.opener), file);
        EXPECT_EQ(next.code, 0) << next;
        EXPECT_TRUE(Read(file) == content) << "the owner's save was undone by the planted mark; " << next;
        verdict.Say(opened);
    }

    // bob's killed save of alice's alice:lab 0666 file in a sticky group folder; carol puts it back
    // but may not remove bob's mark and copy; alice saves 3 MB; carol opens twice. In a folder every
    // user may write (3777) and in one only the group may (3775, alice and bob of it).
    for (const unsigned folderMode : {03777u, 03775u}) {
        const std::string rowName = std::string("a sticky group folder (") + (folderMode == 03777u ? "3777" : "3775") +
                                    "): bob's save of alice's 0666 file killed; carol opens; alice saves 3 MB; carol opens twice";
        SCOPED_TRACE(rowName);
        const RowVerdict verdict(rowName);
        aliceInLab = folderMode == 03775u;
        const std::string folder = scratch / "group";
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 0, users.lab), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        const std::string file = folder + "/results.csv";
        Write(file, earlier);
        ASSERT_EQ(::chown(file.c_str(), users.alice.uid, users.lab), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        const auto status = KilledInPlace(as(Bob), file, content, 50);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "bob's save was not killed in its write";
        const Opened first = OpenInAChild(start(Carol), file);
        EXPECT_EQ(first.code, 0) << first;
        EXPECT_TRUE(Read(file) == earlier) << "carol's open did not put the earlier content back: " << first;
        EXPECT_NE(first.notes.find("put back"), std::string::npos) << first;
        EXPECT_NE(first.notes.find("stayed"), std::string::npos) << "carol's open did not say what stayed: " << first;
        const std::string three = Table("Label,Fe,Ni,Cu\n", 3 << 20);
        const Answer saved = SaveInAChild(as(Alice), file, three);
        EXPECT_EQ(saved.code, 0) << saved.why;
        EXPECT_TRUE(Read(file) == three);
        Opened last;
        for (int i = 0; i < 2; ++i) {
            const auto before = FolderAsItIs(folder);
            last = OpenInAChild(start(Carol), file);
            EXPECT_EQ(last.code, 0) << last;
            EXPECT_TRUE(Read(file) == three) << "open " << i + 2 << " undid alice's save: " << last;
            EXPECT_TRUE(before == FolderAsItIs(folder)) << Listed(before) << last;
        }
        verdict.Say(last);
    }
}

} // namespace SaveSharingTables
