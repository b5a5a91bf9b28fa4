// The save beside the target: what lies under the target's name before, during and after a save,
// for every kind of target and every way a save ends.
#include "test_support.h"

#include <filefaults.h>
#include <share.h>
#include <win32save.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

using Win32Save::SafeSave;
using Win32Tests::ScratchFolder;

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

unsigned ModeOf(const std::string& file)
{
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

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
    // A device is written through: /dev/full refuses the bytes, and says so.
    ScratchFolder scratch;
    const std::string full = Win32Testing::FullDiskName(scratch.Path(), "full.csv");
    ASSERT_FALSE(full.empty());
    const char* step = "?";
    EXPECT_EQ(Win32Save::SaveFile(full, "bytes", {}, &step), ENOSPC);
    EXPECT_STREQ(step, "write");
    EXPECT_EQ(Win32Save::Failure(step, ENOSPC), "could not write it: No space left on device");
}
