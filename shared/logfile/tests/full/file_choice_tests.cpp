// Which file a writer gets: shared loggers, alternative names, folders, expansion.
#include "log_test_support.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/stat.h>

namespace File_choice_testsLocal {

using namespace Qyr::Logging::FileLogWriter;
using LogTests::ReadLines;
using LogTests::ScratchFolder;
using LogTests::Wide;

// Covers both writer kinds within one process: a shareable writer with the same path joins the
// existing file, while a non-shareable one moves on to the next free name.
TEST(FileChoice, ShareableWritersJoinOneFileNonShareableOnesGetAlternatives)
{
    ScratchFolder scratch;
    std::string path = scratch / "X.log";
    {
        TextLogWriter a(Wide(path).c_str(), 1 << 20, 3, L"%v");
        TextLogWriter b(Wide(path).c_str(), 1 << 20, 3, L"[%l] %v");   // joins: the first pattern stays
        EXPECT_STREQ(a.GetFile(), b.GetFile());
        a.Write(1, 1, L"a", L"1");
        b.Write(1, 1, L"b", L"2");
    }
    // The second record has no level in brackets in front, although its writer asked for "[%l]
    // %v". The braces above end both writers before the file is read.
    EXPECT_EQ((std::vector<std::string>{"State changes\ta\t1", "State changes\tb\t2"}), ReadLines(path));

    std::string other = scratch / "Y.log";
    // Both writers stay alive to the end of the test. The first one still holds Y.log when the
    // second is constructed, and that is what pushes the second to Y_0.log.
    NonShareableTextLogWriter first(Wide(other).c_str(), 1 << 20, 3, L"%v");
    NonShareableTextLogWriter second(Wide(other).c_str(), 1 << 20, 3, L"%v");
    EXPECT_EQ(other, first.GetFile());
    EXPECT_EQ(scratch / "Y_0.log", second.GetFile());
    second.Write(1, 1, L"s", L"second");
    EXPECT_EQ(std::vector<std::string>{"State changes\ts\tsecond"}, ReadLines(scratch / "Y_0.log"));
}

TEST(FileChoice, AnotherProcessHoldingThePathGetsTheFirstAlternative)
{
    ScratchFolder scratch;
    std::string path = scratch / "Tune.log";
    // Must outlive the child run below, or the child would find the name free. The writer is of
    // the shareable kind, so the test also shows that sharing stops at the process boundary.
    TextLogWriter mine(Wide(path).c_str(), 1 << 20, 3, nullptr);
    auto child = LogTests::RunChild({"which", path});
    ASSERT_EQ(0, child.exitCode);
    EXPECT_EQ(scratch / "Tune_0.log\n", child.output);
}

TEST(FileChoice, AlternativeNamesSplitAtTheExtension)
{
    struct Case {
        const char* name;
        const char* file;
        const char* alternative;
    };
    // The "_0" goes in front of the last dot of the file name itself. Tune.old.log is split before
    // ".log", a dot in a folder name is passed over, and a dot at the very start of the name does
    // not begin an extension, so .tune becomes .tune_0.
    const Case cases[] = {
        {"extension", "Tune.log", "Tune_0.log"},
        {"no extension", "Tune", "Tune_0"},
        {"dot only in a folder name", "Log.d/Tune", "Log.d/Tune_0"},
        {"hidden file", ".tune", ".tune_0"},
        {"two dots", "Tune.old.log", "Tune.old_0.log"},
    };
    ScratchFolder scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = scratch / c.file;
        // Is there just to occupy the plain name, so that the second writer has to show its
        // alternative.
        NonShareableTextLogWriter first(Wide(path).c_str(), 1 << 20, 0, nullptr);
        NonShareableTextLogWriter second(Wide(path).c_str(), 1 << 20, 0, nullptr);
        EXPECT_EQ(scratch / c.alternative, second.GetFile());
    }
}

TEST(FileChoice, ParentFoldersAreCreatedNotWorldWritable)
{
    ScratchFolder scratch;
    std::string path = scratch / "Logs/A/B/Tune.log";
    // With the mask cleared, the folders show exactly the permissions the library asks for. Under
    // a common mask of 022 a request for 0777 would also end up as 0755, and the check could not
    // tell the two apart.
    mode_t old = umask(0);
    {
        TextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, nullptr);
    }
    // Put back before the assertions, because a failing ASSERT leaves the function at once and the
    // mask belongs to the whole process.
    umask(old);
    for (const char* folder : {"Logs", "Logs/A", "Logs/A/B"}) {
        struct stat st {};
        ASSERT_EQ(0, stat((scratch / folder).c_str(), &st)) << folder;
        // The mask drops the file type bits, which st_mode carries next to the permissions.
        EXPECT_EQ(0755u, st.st_mode & 0777) << folder;
    }
    // Windows separators name the same folders.
    std::string windowsPath = (scratch / "Win") + "\\Sub\\Tune.log";
    TextLogWriter writer(Wide(windowsPath).c_str(), 1 << 20, 3, nullptr);
    struct stat st {};
    EXPECT_EQ(0, stat((scratch / "Win/Sub/Tune.log").c_str(), &st));
}

TEST(FileChoice, ClearErrorsForUnusablePaths)
{
    ScratchFolder scratch;
    // A regular file placed where the first case needs a folder, so that "plain/sub" cannot be
    // created.
    std::ofstream(scratch / "plain") << "a file, not a folder";
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    // Each message quotes the path exactly as it was given. For "dir/" the trailing slash alone
    // rules it out as a file name; no such folder is made beforehand.
    const Case cases[] = {
        {"parent is a file", scratch / "plain/sub/Tune.log",
         "failed to create parent directory for file '" + (scratch / "plain/sub/Tune.log") + "'"},
        {"empty path", "", "log file path '' does not name a file"},
        {"a folder", scratch / "dir/", "log file path '" + (scratch / "dir/") + "' does not name a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TextLogWriter writer(Wide(c.path).c_str(), 1 << 20, 3, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

TEST(FileChoice, EnvironmentVariablesInThePathAreExpanded)
{
    ScratchFolder scratch;
    // Set before the writer is constructed, since the constructor is what expands the path.
    // GetFile then returns the expanded name, not the text with the percent signs.
    setenv("QYR_LOGFILE_TEST_DIR", scratch.Path().c_str(), 1);
    TextLogWriter writer(L"%QYR_LOGFILE_TEST_DIR%/expanded.log", 1 << 20, 3, nullptr);
    EXPECT_EQ(scratch / "expanded.log", writer.GetFile());
    unsetenv("QYR_LOGFILE_TEST_DIR");
}

TEST(FileChoice, ADestroyedNonShareableWriterFreesItsFile)
{
    ScratchFolder scratch;
    std::string path = scratch / "Z.log";
    {
        NonShareableTextLogWriter first(Wide(path).c_str(), 1 << 20, 3, nullptr);
    }
    NonShareableTextLogWriter again(Wide(path).c_str(), 1 << 20, 3, nullptr);
    // Getting Z.log rather than Z_0.log proves that the first writer's destructor released the
    // name.
    EXPECT_EQ(path, again.GetFile());
}

} // namespace File_choice_testsLocal
