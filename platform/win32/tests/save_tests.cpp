// The save beside the target: what lies under the target's name before, during and after a save,
// for every kind of target and every way a save ends.
#include "save_test_support.h"
#include "test_support.h"

#include <filefaults.h>
#include <share.h>
#include <win32save.h>

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Win32Save::SafeSave;
using Win32Tests::ScratchFolder;

namespace {

namespace fs = std::filesystem;
using SaveTestSupport::ModeOf;
using SaveTestSupport::Names;
using SaveTestSupport::Read;
using SaveTestSupport::Write;

unsigned Umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

TEST(SafeSave, ANewFileTakesItsNameOnlyWhenCommitted)
{
    ScratchFolder scratch;
    const std::string target = scratch / "spot.msa";
    SafeSave save(target);
    ASSERT_EQ(save.Error(), 0);
    EXPECT_FALSE(save.ReplacesAFile());
    EXPECT_NE(save.Path(), target);
    EXPECT_EQ(fs::path(save.Path()).parent_path(), scratch.Path()) << "written beside the target";
    EXPECT_EQ(fs::path(save.Path()).filename().string().rfind("spot.msa.saving-", 0), 0u) << save.Path();
    Write(save.Path(), "new");
    EXPECT_FALSE(fs::exists(target)) << "nothing under the name before the file is whole";
    ASSERT_EQ(save.Commit(), 0);
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"spot.msa"});
    EXPECT_EQ(ModeOf(target), 0666u & ~Umask());
}

TEST(SafeSave, AReplacedFileStaysUntilTheCommitAndKeepsItsMode)
{
    ScratchFolder scratch;
    const std::string target = scratch / "scan.ser";
    Write(target, "earlier");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    SafeSave save(target);
    ASSERT_EQ(save.Error(), 0);
    EXPECT_TRUE(save.ReplacesAFile());
    Write(save.Path(), "the new file");
    EXPECT_EQ(Read(target), "earlier");
    ASSERT_EQ(save.Commit(), 0);
    EXPECT_EQ(Read(target), "the new file");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"scan.ser"});
}

TEST(SafeSave, ASaveThatEndsWithoutACommitLeavesTheTargetAsItWas)
{
    ScratchFolder scratch;
    const std::string target = scratch / "scan.tsf";
    Write(target, "earlier");
    {
        SafeSave save(target);
        ASSERT_EQ(save.Error(), 0);
        Write(save.Path(), "half of the new");
    }
    EXPECT_EQ(Read(target), "earlier");
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"scan.tsf"});
}

// Each way a commit can be refused: the target untouched, the temporary gone.
TEST(SafeSave, ARefusedCommitRemovesTheTemporaryAndKeepsTheTarget)
{
    struct Row {
        const char* name;
        int expected;
        void (*meanwhile)(const std::string& target);
        bool ifNew;
    };
    const Row rows[] = {
        {"the rename refused", EACCES, [](const std::string&) { Win32Test::FailRenames("", 1); }, false},
        {"the target made read-only meanwhile", EACCES, [](const std::string& target) { ::chmod(target.c_str(), 0444); },
         false},
        {"the name taken meanwhile (commit if new)", EEXIST, [](const std::string& target) { Write(target, "another"); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string target = scratch / "image.tif";
        if (!row.ifNew)
            Write(target, "earlier");
        Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
        SafeSave save(target);
        ASSERT_EQ(save.Error(), 0);
        Write(save.Path(), "new");
        row.meanwhile(target);
        EXPECT_EQ(row.ifNew ? save.CommitIfNew() : save.Commit(), row.expected);
        Win32Test::ClearRenameFailures();
        EXPECT_EQ(Read(target), row.ifNew ? "another" : "earlier");
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"image.tif"});
        ::chmod(target.c_str(), 0644);
    }
}

TEST(SafeSave, AReadOnlyTargetOrFolderIsRefusedAsTheWritersOwnOpenWouldBe)
{
    ScratchFolder scratch;
    const std::string target = scratch / "frames.mrc";
    Write(target, "earlier");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
    {
        SafeSave save(target);
        EXPECT_EQ(save.Error(), EACCES);
        EXPECT_EQ(save.Commit(), EACCES);
    }
    EXPECT_EQ(Read(target), "earlier");
    EXPECT_EQ(ModeOf(target), 0444u) << "never replaced by a writable file";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    {
        // A writable file in a read-only folder: no temporary can be made beside it.
        Win32Testing::ScopedReadOnlyFolder readOnly(scratch.Path());
        ASSERT_TRUE(readOnly.Refuses());
        SafeSave save(target);
        EXPECT_EQ(save.Error(), EACCES);
    }
    EXPECT_EQ(Read(target), "earlier");
    EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"frames.mrc"});
}

// An append takes the name's lock before anything else: through a descriptor opened for writing on
// the file, or on the name's lock file beside it while there is none. A refusal there says its
// cause and what to do, as the save's own refusals do, and leaves nothing beside the file.
TEST(SafeSave, ARefusedAppendSaysWhoMayNotWriteTheFileOrItsFolder)
{
    struct Row {
        const char* name;
        bool earlierFile;    // a file lies under the name
        bool fileReadOnly;   // it is 0444
        bool folderReadOnly;
        std::vector<std::string> said;   // what the explanation holds (the folder or file as "%")
    };
    const Row rows[] = {
        {"a new file in a folder that may not be written", false, false, true, {"the folder '%'", "may not write that folder", "for write access"}},
        {"a read-only file", true, true, false, {" may not write '%'", "mode 0444", "ask its owner for write access"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string target = scratch / "quantification.csv";
        if (row.earlierFile) {
            Write(target, "earlier\n");
            ASSERT_EQ(::chmod(target.c_str(), row.fileReadOnly ? 0444 : 0644), 0);
        }
        const std::string named = row.folderReadOnly ? scratch.Path().string() : target;
        {
            Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
            std::unique_ptr<Win32Testing::ScopedReadOnlyFolder> readOnly;
            if (row.folderReadOnly) {
                readOnly = std::make_unique<Win32Testing::ScopedReadOnlyFolder>(scratch.Path());
                ASSERT_TRUE(readOnly->Refuses());
            }
            SafeSave save(target, {.startWithTheEarlierContent = true});
            EXPECT_EQ(save.Error(), EACCES);
            for (std::string part : row.said) {
                if (const auto at = part.find('%'); at != std::string::npos)
                    part.replace(at, 1, named);
                EXPECT_NE(save.Explanation().find(part), std::string::npos) << "'" << part << "' in: " << save.Failure(save.Error());
            }
            EXPECT_NE(save.Failure(save.Error()).find("Permission denied: "), std::string::npos) << save.Failure(save.Error());
        }
        EXPECT_EQ(Names(scratch.Path()), row.earlierFile ? std::set<std::string>{"quantification.csv"} : std::set<std::string>{});
        if (row.earlierFile) {
            EXPECT_EQ(Read(target), "earlier\n");
            ::chmod(target.c_str(), 0644);
        }
    }
}

// A writer that writes the file under a save's Path() itself (its own stream) asks the helper what
// caused a failed write: a full disk and a used-up quota always, an I/O error only where the
// folder's file system has no space left (a full share); anything else has no more to say.
TEST(SafeSave, AWritersOwnFailedWriteIsExplainedWhereTheDiskIsFull)
{
    ScratchFolder scratch;
    const std::string file = scratch / "scan.ser.saving-1-1-00000000";
    const std::string folder = scratch.Path().string();
    struct Row {
        int error;
        bool fullShare;
        const char* said;   // "" : nothing to add
    };
    const Row rows[] = {
        {ENOSPC, false, "is full: make room on it"},
        {EDQUOT, false, "disk quota on the file system of '"},
        {EIO, true, "is full (the share answered with an I/O error): make room on it"},
        {EIO, false, ""},
        {EACCES, true, ""},
        {EFBIG, true, ""},
        {0, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(std::strerror(row.error)) + (row.fullShare ? " on a full share" : ""));
        if (row.fullShare)
            Win32Test::AnswerAsAShare(folder, {.attributesUnsupported = false, .groupChangesRefused = false,
                                               .refusedAttribute = {}, .full = true});
        const std::string why = Win32Save::ExplainWriteError(file, row.error);
        Win32Test::AnswerAsAShare("");
        if (*row.said == '\0') {
            EXPECT_EQ(why, "");
            continue;
        }
        EXPECT_NE(why.find(row.said), std::string::npos) << why;
        EXPECT_NE(why.find("'" + folder + "'"), std::string::npos) << "names the folder: " << why;
        EXPECT_EQ(why.find(".saving-"), std::string::npos) << "never the temporary: " << why;
    }
    // A writer's name that takes a way round ("..") still names the folder where the disk is.
    fs::create_directories(scratch.Path() / "sub");
    const std::string why = Win32Save::ExplainWriteError((scratch.Path() / "sub" / ".." / "scan.ser").string(), ENOSPC);
    EXPECT_NE(why.find("the disk that holds '" + folder + "' is full"), std::string::npos) << why;
}

TEST(SafeSave, AnyNameThatFitsGetsATemporaryThatFits)
{
    for (const std::size_t length : {std::size_t(247), std::size_t(255)}) {
        SCOPED_TRACE(length);
        ScratchFolder scratch;
        const std::string name = std::string(length - 4, 'n') + ".msa";
        const std::string target = scratch / name;
        for (const char* content : {"first", "second"}) {
            SafeSave save(target);
            ASSERT_EQ(save.Error(), 0);
            EXPECT_LE(fs::path(save.Path()).filename().string().size(), 255u);
            Write(save.Path(), content);
            ASSERT_EQ(save.Commit(), 0);
            EXPECT_EQ(Read(target), content);
        }
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{name});
    }
    ScratchFolder scratch;
    SafeSave tooLong(scratch / std::string(256, 'n'));
    EXPECT_EQ(tooLong.Error(), ENAMETOOLONG);
}

TEST(SafeSave, TheTemporaryNameIsTheTargetsShortenedAtACharacterBoundary)
{
    using Win32Save::TemporaryName;
    const std::string tag = ".saving-4711-1";
    EXPECT_EQ(TemporaryName("scan.ser", tag, SafeSave::Tag::AfterTheName), "scan.ser.saving-4711-1");
    EXPECT_EQ(TemporaryName("Run 7 HAADF.tif", tag, SafeSave::Tag::BeforeTheExtension), "Run 7 HAADF.saving-4711-1.tif");
    EXPECT_EQ(TemporaryName("noextension", tag, SafeSave::Tag::BeforeTheExtension), "noextension.saving-4711-1");
    EXPECT_EQ(TemporaryName(".hidden", tag, SafeSave::Tag::BeforeTheExtension), ".hidden.saving-4711-1");
    const std::string long247 = std::string(243, 'a') + ".msa";
    EXPECT_EQ(TemporaryName(long247, tag, SafeSave::Tag::AfterTheName), std::string(241, 'a') + tag);
    EXPECT_EQ(TemporaryName(long247, tag, SafeSave::Tag::BeforeTheExtension), std::string(237, 'a') + tag + ".msa");
    // Two-byte characters where the cut would fall inside one: it falls before it.
    std::string wide;
    for (int i = 0; i < 125; ++i)
        wide += "\xC3\xA9";
    const std::string cut = TemporaryName(wide, tag, SafeSave::Tag::AfterTheName);
    EXPECT_EQ(cut.size(), 240u + tag.size());
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(0, cut.size() - tag.size()).size() % 2, 0u) << cut;
    EXPECT_EQ(cut.substr(cut.size() - tag.size()), tag);
}

TEST(SafeSave, ALinkKeepsLeadingToTheFileItSavedAndADeviceIsWrittenThrough)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Path() / "data");
    const std::string file = scratch / "data/real.emsa";
    Write(file, "earlier");
    const std::string link = scratch / "link.emsa";
    fs::create_symlink(file, link);
    {
        SafeSave save(link);
        ASSERT_EQ(save.Error(), 0);
        EXPECT_EQ(fs::path(save.Path()).parent_path(), scratch.Path() / "data") << "beside the file, not the link";
        Write(save.Path(), "new");
        ASSERT_EQ(save.Commit(), 0);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(link), "new");
    EXPECT_EQ(Names(scratch.Path() / "data"), std::set<std::string>{"real.emsa"});

    const std::string full = Win32Testing::FullDiskName(scratch.Path(), "full.msa");
    ASSERT_FALSE(full.empty());
    SafeSave device(full);
    EXPECT_EQ(device.Error(), 0);
    EXPECT_TRUE(device.InPlace());
    EXPECT_EQ(device.Path(), full);
    EXPECT_EQ(device.Commit(), 0);

    SafeSave folder(scratch / "data");
    EXPECT_EQ(folder.Error(), EISDIR);
}

TEST(SafeSave, AFolderRemovedWhileTheFileIsWrittenFailsTheCommit)
{
    ScratchFolder scratch;
    fs::create_directories(scratch.Path() / "out");
    SafeSave save(scratch / "out/scan.frs");
    ASSERT_EQ(save.Error(), 0);
    Write(save.Path(), "new");
    EXPECT_TRUE(save.StillNamed());
    fs::remove_all(scratch.Path() / "out");
    EXPECT_FALSE(save.StillNamed());
    EXPECT_EQ(save.Commit(), ENOENT);
    EXPECT_FALSE(fs::exists(scratch.Path() / "out"));
}

// A writer that appends: the temporary starts as the earlier file, the earlier file stays whole
// until the commit, and a failed append (the copy or the new bytes meeting a full disk) leaves it
// as it was, nothing beside it.
TEST(SafeSave, AnAppendStartsFromTheEarlierFileAndAFailedOneKeepsItWhole)
{
    const std::string earlier = "Date/time,A\n2026-01-01 10:00:00,1\n";   // 35 bytes
    const std::string row = "2026-01-01 10:00:01,2\n";                  // 22 bytes
    const SafeSave::Options appending{.startWithTheEarlierContent = true};
    {
        ScratchFolder scratch;
        const std::string target = scratch / "run.csv";
        Write(target, earlier);
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        SafeSave save(target, appending);
        ASSERT_EQ(save.Error(), 0);
        EXPECT_EQ(Read(save.Path()), earlier) << "the temporary starts as the earlier file";
        ASSERT_EQ(save.Write(row), 0);
        EXPECT_EQ(Read(target), earlier) << "the earlier file stays until the commit";
        ASSERT_EQ(save.Commit(), 0);
        EXPECT_EQ(Read(target), earlier + row);
        EXPECT_EQ(ModeOf(target), 0640u);
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"run.csv"});
    }
    {
        // No earlier file: the new file starts empty.
        ScratchFolder scratch;
        const std::string target = scratch / "run.csv";
        EXPECT_EQ(Win32Save::SaveFile(target, row, appending), 0);
        EXPECT_EQ(Read(target), row);
    }
    struct Row {
        const char* name;
        std::uint64_t limit;   // the size every file of the process may reach
        bool refusedAtOnce;    // the copy of the earlier file does not fit: the save is refused
    };
    for (const Row& fault : {Row{"the disk fills inside the new row", 45, false},
                             Row{"the disk fills inside the copy of the earlier file", 20, true},
                             Row{"the disk is full", 0, true}}) {
        SCOPED_TRACE(fault.name);
        ScratchFolder scratch;
        const std::string target = scratch / "run.csv";
        Write(target, earlier);
        int error = 0;
        const char* step = "";
        {
            Win32Testing::ScopedFileSizeLimit limit(fault.limit);
            ASSERT_TRUE(limit.Active());
            SafeSave save(target, appending);
            EXPECT_EQ(save.Error() != 0, fault.refusedAtOnce) << save.Error();
            error = save.Error() ? save.Error() : save.Write(row);
            step = save.FailedStep();
        }
        EXPECT_EQ(error, EFBIG);
        EXPECT_STREQ(step, fault.refusedAtOnce ? "open" : "write");
        EXPECT_EQ(Read(target), earlier);
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"run.csv"});
    }
    {
        // An earlier file the process may not read cannot be appended to: refused, kept.
        ScratchFolder scratch;
        const std::string target = scratch / "run.csv";
        Write(target, earlier);
        ASSERT_EQ(::chmod(target.c_str(), 0200), 0);
        Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
        SafeSave save(target, appending);
        EXPECT_EQ(save.Error(), EACCES);
        ::chmod(target.c_str(), 0600);
        EXPECT_EQ(Read(target), earlier);
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"run.csv"});
    }
}

// The whole save of bytes at hand: what it leaves and what it says failed, for each way it ends.
TEST(SafeSave, SaveFileWritesTheWholeFileOrLeavesTheEarlierOneAndSaysWhatFailed)
{
    struct Row {
        const char* name;
        int expected;
        const char* step;
        bool readOnly;
        bool failRename;
        std::uint64_t limit;   // 0: none
    };
    const Row rows[] = {
        {"a save that succeeds", 0, "", false, false, 0},
        {"a read-only earlier file", EACCES, "open", true, false, 0},
        {"the disk fills inside the new file", EFBIG, "write", false, false, 4},
        {"the rename refused", EACCES, "replace", false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string target = scratch / "plot.csv";
        Write(target, "earlier");
        ASSERT_EQ(::chmod(target.c_str(), row.readOnly ? 0444 : 0640), 0);
        const char* step = "?";
        int error = 0;
        {
            Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
            std::optional<Win32Testing::ScopedFileSizeLimit> limit;
            if (row.limit)
                limit.emplace(row.limit);
            if (row.failRename)
                Win32Test::FailRenames("", 1);
            error = Win32Save::SaveFile(target, "the new file", {}, &step);
            Win32Test::ClearRenameFailures();
        }
        EXPECT_EQ(error, row.expected);
        EXPECT_STREQ(step, row.step);
        EXPECT_EQ(Read(target), row.expected ? "earlier" : "the new file");
        EXPECT_EQ(ModeOf(target), row.readOnly ? 0444u : 0640u);
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"plot.csv"});
        ::chmod(target.c_str(), 0644);
    }
    // A share whose disk is full answers a write with an I/O error (as sshfs does): the save says
    // the disk is full and what to do, and the earlier file stays.
    {
        ScratchFolder scratch;
        const std::string target = scratch / "plot.csv";
        Write(target, "earlier");
        Win32Test::AnswerAsAShare(scratch.Path().string(), {.attributesUnsupported = false, .groupChangesRefused = false,
                                                            .refusedAttribute = {}, .full = true});
        const char* step = "?";
        std::string why;
        const int error = Win32Save::SaveFile(target, "the new file", {}, &step, &why);
        Win32Test::AnswerAsAShare("");
        EXPECT_EQ(error, EIO);
        EXPECT_STREQ(step, "write");
        EXPECT_NE(why.find("the disk that holds '" + scratch.Path().string() + "' is full"), std::string::npos) << why;
        EXPECT_NE(why.find("make room on it"), std::string::npos) << why;
        EXPECT_EQ(Read(target), "earlier");
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"plot.csv"});
    }
    // A device is written through: /dev/full refuses the bytes, and says so. Where the machine's
    // /dev/full may not be written by this user (0644 for a plain user), there is nothing to try.
    if (::access("/dev/full", W_OK) != 0) {
        const std::string skipped = std::string("/dev/full may not be written by this user here (") + std::strerror(errno) +
                                    "): the row of a device that is full from its first byte is skipped";
        RecordProperty("skipped_row", skipped);
        std::cout << "[ SKIPPED ROW ] " << skipped << std::endl;
        return;
    }
    ScratchFolder scratch;
    const std::string full = Win32Testing::FullDiskName(scratch.Path(), "full.csv");
    ASSERT_FALSE(full.empty());
    const char* step = "?";
    EXPECT_EQ(Win32Save::SaveFile(full, "bytes", {}, &step), ENOSPC);
    EXPECT_STREQ(step, "write");
    EXPECT_EQ(Win32Save::Failure(step, ENOSPC), "could not write it: No space left on device");
}

// ---- shared folders: a colleague's file, a group, a sticky folder

namespace SaveSharing {

constexpr uid_t kAlice = 61001, kBob = 61002;
constexpr gid_t kLab = 61000, kBobsOwn = 61002;

struct Owner {
    uid_t uid;
    gid_t gid;
};

Owner OwnerOf(const std::string& file)
{
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

using SaveTestSupport::SaveText;

int ExitCode(const std::optional<int>& status)
{
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

} // namespace SaveSharing

// Two users the test makes up (numbers only: alice 61001, bob 61002, both in the group lab 61000;
// no entry in the user database is made), each a child process that gave up root. Needs root to
// become them; the row with the owner change refused by the seam below runs as any user.
TEST(SafeSave, AColleaguesFileInASharedFolderStaysHersToWriteAfterAnotherMemberSavesIt)
{
    using namespace SaveSharing;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as two users the test makes up; the seam row "
                        "(AReplacedFileKeepsItsGroupWhenTheOwnerCannotBeGiven) runs without it";
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0) << "the users must reach the folders inside";
    struct Row {
        const char* name;
        unsigned folderMode;
        gid_t folderGroup;
        int bobsSave;        // SaveText's answer for bob's save
        bool groupKept;      // the file is still in lab, so alice may write it
    };
    const Row rows[] = {
        {"a group folder (root:lab 0775)", 0775, kLab, 0, true},
        {"a group folder whose new files take its group (root:lab 2775)", 02775, kLab, 0, true},
        // The rename over alice's file would be refused: the file is written in place.
        {"a sticky shared folder (root:root 1777)", 01777, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = scratch.Path() / "lab";
        fs::remove_all(folder);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), 0, row.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
        const std::string file = (folder / "results.csv").string();
        Write(file, "alice's rows\n");
        ASSERT_EQ(::chown(file.c_str(), kAlice, kLab), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);

        const int bob = ExitCode(Win32Testing::RunAsUser(kBob, kBobsOwn, {kLab}, [&] { return SaveText(file, "bob's rows\n"); }));
        EXPECT_EQ(bob, row.bobsSave);
        EXPECT_EQ(Read(file), row.bobsSave == 0 ? "bob's rows\n" : "alice's rows\n");
        EXPECT_EQ(OwnerOf(file).uid, kAlice) << "the file's owner (bob may not give it: the file is written in place)";
        EXPECT_EQ(OwnerOf(file).gid, kLab) << "the file's group";
        EXPECT_EQ(ModeOf(file), 0664u);
        EXPECT_EQ(Names(folder), std::set<std::string>{"results.csv"}) << "nothing left beside it";
        const int alice = ExitCode(Win32Testing::RunAsUser(kAlice, kAlice, {kLab}, [&] { return SaveText(file, "alice's again\n"); }));
        EXPECT_EQ(alice, 0) << "alice could not save her file again";
        EXPECT_EQ(Read(file), "alice's again\n");
    }
    // A saver that may give the owner (root here) keeps owner and group.
    const std::string file = scratch / "lab/results.csv";
    ASSERT_EQ(::chown(file.c_str(), kAlice, kLab), 0);
    ASSERT_EQ(SaveSharing::SaveText(file, "root's rows\n"), 0);
    EXPECT_EQ(OwnerOf(file).uid, kAlice);
    EXPECT_EQ(OwnerOf(file).gid, kLab);
}

// The same through the seam: the owner change refused as for a saver without the privilege, the
// group (one the saver may give: any as root, else one of its supplementary groups) kept.
TEST(SafeSave, AReplacedFileKeepsItsGroupWhenTheOwnerCannotBeGiven)
{
    using namespace SaveSharing;
    gid_t group = kLab;
    uid_t owner = kAlice;
    if (::geteuid() != 0) {
        owner = ::geteuid();
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
        if (other == groups.end())
            GTEST_SKIP() << "the user is in no group besides its own: no group to keep";
        group = *other;
    }
    ScratchFolder scratch;
    const std::string file = scratch / "results.csv";
    Write(file, "earlier\n");
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    Win32Test::RefuseOwnerChanges(true);
    const int error = Win32Save::SaveFile(file, "new\n");
    Win32Test::RefuseOwnerChanges(false);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Read(file), "new\n");
    EXPECT_EQ(OwnerOf(file).gid, group) << "the group, which the saver may give, was not given";
    EXPECT_EQ(ModeOf(file), 0664u);
}

// ---- appends: every row of every writer, whoever appends at the same time

namespace SaveAppends {

std::string Row(int writer, int i)
{
    return "writer " + std::to_string(writer) + " row " + std::to_string(i) + "\n";
}

int AppendRows(const std::string& file, int writer, int rows)
{
    for (int i = 0; i < rows; ++i)
        if (Win32Save::SaveFile(file, Row(writer, i), {.startWithTheEarlierContent = true}) != 0)
            return 1;
    return 0;
}

// What is wrong with the file: a row missing, twice or cut, or one nobody wrote.
std::string EveryRowOnce(const std::string& text, const std::string& header, int writers, int rows)
{
    if (text.compare(0, header.size(), header) != 0)
        return "the header is gone";
    std::multiset<std::string> got;
    std::istringstream lines(text.substr(header.size()));
    for (std::string line; std::getline(lines, line);)
        got.insert(line + "\n");
    std::set<std::string> expected;
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < rows; ++i)
            expected.insert(Row(w, i));
    std::string problem;
    for (const auto& row : expected)
        if (got.count(row) != 1)
            problem += std::to_string(got.count(row)) + " times: " + row;
    for (const auto& row : got)
        if (!expected.count(row))
            problem += "not written: " + row;
    if (!problem.empty())
        problem = std::to_string(got.size()) + " rows of " + std::to_string(expected.size()) + "\n" + problem.substr(0, 400);
    return problem;
}

} // namespace SaveAppends

TEST(SafeSave, AppendsFromTwoThreadsOrTwoProcessesKeepEveryRow)
{
    using namespace SaveAppends;
    struct Case {
        const char* name;
        bool processes;
        int rows;                // each writer's
        const char* header;      // the earlier file ("": none yet)
    };
    for (const Case& c : {Case{"two threads, the file made by the first append", false, 200, ""},
                          Case{"two threads appending to an earlier table", false, 200, "Date/time,A\n"},
                          Case{"two processes appending to an earlier table", true, 50, "Date/time,A\n"},
                          Case{"two processes, the file made by the first append", true, 50, ""}}) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string file = scratch / "run.csv";
        if (*c.header)
            Write(file, c.header);
        if (c.processes) {
            std::vector<pid_t> children;
            for (int w = 0; w < 2; ++w) {
                const pid_t child = ::fork();
                if (child == 0)
                    ::_exit(AppendRows(file, w, c.rows));
                children.push_back(child);
            }
            for (const pid_t child : children)
                EXPECT_TRUE(Win32Testing::EndedWell(Win32Testing::WaitForChild(child))) << "an append failed";
        } else {
            int failed[2] = {0, 0};
            std::thread first([&] { failed[0] = AppendRows(file, 0, c.rows); });
            std::thread second([&] { failed[1] = AppendRows(file, 1, c.rows); });
            first.join();
            second.join();
            EXPECT_EQ(failed[0] + failed[1], 0) << "an append failed";
        }
        EXPECT_EQ(EveryRowOnce(Read(file), c.header, 2, c.rows), "");
        EXPECT_EQ(Names(scratch.Path()), std::set<std::string>{"run.csv"});
        EXPECT_EQ(Win32Testing::DescriptorsOpenOn(fs::canonical(scratch.Path())), std::vector<std::string>{});
    }
}

// ---- what a save that never finished leaves, and the next save of the name

namespace SaveLeftovers {

// A child that makes saves of the files, writes half of a file into each, tells the parent their
// temporaries' names through the pipe and waits to be killed.
pid_t StartSaving(const std::vector<std::pair<std::string, SafeSave::Options>>& files, int pipe[2])
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::close(pipe[0]);
    std::vector<std::unique_ptr<SafeSave>> saves;
    std::string names;
    for (const auto& [file, options] : files) {
        // A file named "…|nested" is saved into the temporary of the save before it.
        const bool nested = file == "|nested";
        saves.push_back(std::make_unique<SafeSave>(nested ? saves.back()->Path() : file, options));
        std::ofstream(saves.back()->Path(), std::ios::binary) << "half of the ne";
        names += fs::path(saves.back()->Path()).filename().string() + "\n";
    }
    (void)::write(pipe[1], names.data(), names.size());
    ::close(pipe[1]);
    for (;;)
        ::pause();
}

std::vector<std::string> ReadNames(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

} // namespace SaveLeftovers

TEST(SafeSave, WhatASaveKilledMidwayLeftIsRemovedByTheNextSaveOfTheNameOnceItsProcessIsGone)
{
    using namespace SaveLeftovers;
    ScratchFolder scratch;
    const std::string spot = scratch / "spot.msa", image = scratch / "Run 7 HAADF.tif", scan = scratch / "scan.ser";
    Write(spot, "earlier");
    Write(scratch / "spot.msa.saving-notes.txt", "the user's own file");
    const SafeSave::Options plain{};
    const SafeSave::Options extensionLast{.tag = SafeSave::Tag::BeforeTheExtension};
    const SafeSave::Options recoverable{.leftovers = SafeSave::Options::Leftovers::KeptForRecovery};

    // One child still saves the spot spectrum; another is killed midway through four saves (one
    // nested in the save before it, as the experiment export's file writer saves into its TIFF).
    int killedPipe[2], livePipe[2];
    ASSERT_EQ(::pipe(livePipe), 0);
    const pid_t live = StartSaving({{spot, plain}}, livePipe);
    ::close(livePipe[1]);
    const std::vector<std::string> living = ReadNames(livePipe[0]);
    ASSERT_EQ(living.size(), 1u);
    ASSERT_EQ(::pipe(killedPipe), 0);
    const pid_t killed = StartSaving({{spot, plain}, {image, extensionLast}, {"|nested", plain}, {scan, recoverable}}, killedPipe);
    // The save nested in the image's writes into its temporary (nothing of its own is left).
    ::close(killedPipe[1]);
    const std::vector<std::string> left = ReadNames(killedPipe[0]);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[2], left[1]);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    const auto status = Win32Testing::WaitForChild(killed);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    for (const auto& name : left)
        EXPECT_TRUE(fs::exists(scratch.Path() / name)) << name;

    // A save of another name touches none of them.
    ASSERT_EQ(Win32Save::SaveFile(scratch / "other.msa", "other"), 0);
    EXPECT_EQ(Names(scratch.Path()).size(), 3u + 3u + living.size());
    // The spot spectrum's next save removes the killed save's temporary, not the living one's.
    ASSERT_EQ(Win32Save::SaveFile(spot, "new"), 0);
    EXPECT_EQ(Read(spot), "new");
    EXPECT_FALSE(fs::exists(scratch.Path() / left[0])) << left[0];
    EXPECT_TRUE(fs::exists(scratch.Path() / living[0])) << "the temporary of a save that still runs was removed";
    // The image's save removes its leftover (the tag before the extension).
    ASSERT_EQ(Win32Save::SaveFile(image, "image"), 0);
    EXPECT_FALSE(fs::exists(scratch.Path() / left[1])) << left[1];
    // A writer that keeps its leftovers for recovery leaves the acquisition's.
    ASSERT_EQ(Win32Save::SaveFile(scan, "scan", recoverable), 0);
    EXPECT_TRUE(fs::exists(scratch.Path() / left[3])) << "the acquisition's leftover, kept for recovery, was removed";
    // Once the other saver is gone too, the next save of the name, in a set, removes its leftover.
    ::kill(live, SIGKILL);
    Win32Testing::WaitForChild(live);
    Win32Save::SaveSet set;
    ASSERT_EQ(set.Add(spot).Write("newer"), 0);
    ASSERT_EQ(set.Commit(), 0);
    EXPECT_EQ(Names(scratch.Path()),
              (std::set<std::string>{"Run 7 HAADF.tif", "other.msa", "scan.ser", left[3], "spot.msa", "spot.msa.saving-notes.txt"}));
}

// ---- several files saved as one export

TEST(SafeSave, ASetOfFilesTakesItsNamesOnlyOnceEveryFileIsWhole)
{
    struct Row {
        const char* name;
        bool ifNew;
        int failAt;          // -1: none
        const char* fault;   // "read-only", "rename", "taken"
        int expected;
    };
    const Row rows[] = {
        {"a set that succeeds", false, -1, "", 0},
        {"a set of new files that succeeds", true, -1, "", 0},
        {"a read-only earlier file among them", false, 3, "read-only", EACCES},
        // Found before any file takes its name (before, the files before it were renamed first).
        {"the fourth earlier file made read-only after it was written", false, 3, "read-only meanwhile", EACCES},
        {"the fourth rename refused", false, 3, "rename", EACCES},
        {"the fourth rename refused, new files only", true, 3, "rename", EACCES},
        {"the fourth name taken meanwhile, new files only", true, 3, "taken", EEXIST},
    };
    // On the test folder's disk and, where there is one, in memory (/dev/shm: no journal, each file
    // is made durable on its own).
    std::vector<fs::path> bases{fs::temp_directory_path()};
    if (fs::is_directory("/dev/shm"))
        bases.push_back("/dev/shm");
    for (const fs::path& base : bases)
        for (Row row : rows) {
            SCOPED_TRACE(base.string() + ": " + row.name);
            // A saver without privilege cannot see trusted.* attributes, and tmpfs cannot tell it
            // that a file has none: there its earlier files are written in place, not renamed
            // over, so a refused rename touches none of them.
            struct statfs fs {};
            constexpr long kTmpfs = 0x01021994;
            if (row.fault == std::string("rename") && !row.ifNew && ::geteuid() != 0 && ::statfs(base.c_str(), &fs) == 0 &&
                static_cast<long>(fs.f_type) == kTmpfs) {
                row.failAt = -1;
                row.expected = 0;
            }
            std::string pattern = (base / "qyr-set-XXXXXX").string();
            ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
            const fs::path root = pattern;
            fs::create_directories(root / "a");
            fs::create_directories(root / "b");
            std::vector<std::string> files;
            for (int i = 0; i < 6; ++i)
                files.push_back((root / (i % 2 ? "b" : "a") / ("frame_" + std::to_string(i) + ".mrc")).string());
            if (!row.ifNew)
                for (const auto& file : files) {
                    Write(file, "earlier");
                    ::chmod(file.c_str(), row.fault == std::string("read-only") && file == files[3] ? 0444 : 0640);
                }
            int result = 0;
            {
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                Win32Save::SaveSet set;
                for (std::size_t i = 0; i < files.size(); ++i) {
                    Win32Save::SafeSave& save = set.Add(files[i]);
                    if (save.Error() == 0)
                        EXPECT_EQ(save.Write("new " + std::to_string(i)), 0);
                }
                for (const auto& file : files)
                    if (row.ifNew)
                        EXPECT_FALSE(fs::exists(file)) << "a file took its name before the set was committed";
                if (row.fault == std::string("rename"))
                    Win32Test::FailRenames(set[3].Path().c_str(), 1);
                if (row.fault == std::string("taken"))
                    Write(files[3], "another's");
                if (row.fault == std::string("read-only meanwhile"))
                    ::chmod(files[3].c_str(), 0444);
                result = row.ifNew ? set.CommitIfNew() : set.Commit();
                Win32Test::ClearRenameFailures();
                if (row.failAt >= 0) {
                    EXPECT_EQ(set.FailedFile(), static_cast<std::size_t>(row.failAt));
                    if (row.fault == std::string("read-only meanwhile"))
                        EXPECT_STREQ(set[set.FailedFile()].FailedStep(), "replace");
                }
            }
            EXPECT_EQ(result, row.expected);
            for (std::size_t i = 0; i < files.size(); ++i) {
                const int index = static_cast<int>(i);
                std::string expected = "new " + std::to_string(i);
                const bool beforeTheNames = row.fault == std::string("read-only") || row.fault == std::string("read-only meanwhile");
                if (row.expected != 0 && (row.ifNew || beforeTheNames || index >= row.failAt))
                    expected = row.ifNew ? "" : "earlier";
                if (row.fault == std::string("taken") && index == 3)
                    expected = "another's";
                if (expected.empty())
                    EXPECT_FALSE(fs::exists(files[i])) << files[i] << ": a file of a failed set of new files stayed";
                else
                    EXPECT_EQ(Read(files[i]), expected) << files[i];
                if (!row.ifNew)
                    EXPECT_EQ(ModeOf(files[i]), index == 3 && beforeTheNames ? 0444u : 0640u) << files[i];
            }
            std::set<std::string> left = Names(root / "a");
            for (const auto& name : Names(root / "b"))
                left.insert(name);
            for (const auto& name : left)
                EXPECT_EQ(name.find(".saving-"), std::string::npos) << "left: " << name;
            EXPECT_EQ(Win32Testing::DescriptorsOpenOn(fs::canonical(root)), std::vector<std::string>{});
            for (const auto& file : files)
                ::chmod(file.c_str(), 0644);
            fs::remove_all(root);
        }
}
