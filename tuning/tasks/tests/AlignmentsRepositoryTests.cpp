// The alignments repository under a test drive root.
#include "AlignmentTestSupport.h"

#include "Qyr/Prismo/Tasks/Basic/AlignmentsRepository.h"

#include <filefaults.h>
#include <killedsave.h>

#include <sys/stat.h>

#include <stdexcept>

namespace AlignmentsRepositoryTests {

using AlignmentTestSupport::AlignmentTest;
using Qyr::Prismo::Tasks::Basic::AlignmentsRepository;
namespace fs = std::filesystem;

class Repository : public AlignmentTest {
protected:
    AlignmentsRepository repository_;
};

TEST_F(Repository, FamilyFolders)
{
    const std::vector<std::pair<int, std::string>> families = {{0, "Pyrrin"}, {1, "Colosk"}, {2, "Pyrrin"}, {7, "Pyrrin"}};
    for (const auto& [family, word] : families) {
        Instrument().Configuration().SetProductFamily(family);
        EXPECT_EQ(Win32Text::FromUtf8("C:\\" + word + "\\Alg\\a.alg"), repository_.GetAbsolutePathToAlignmentFile(L"a"))
            << family;
        const auto folder = Folder(word);
        repository_.WriteContent(L"f" + std::to_wstring(family), L"x");
        EXPECT_TRUE(fs::exists(folder / ("f" + std::to_string(family) + ".alg"))) << family;
    }
    EXPECT_FALSE(fs::exists(Folder("Colosk") / "f0.alg"));
}

TEST_F(Repository, ListingTakesExactlyTheAlgExtension)
{
    const auto folder = Folder();
    WriteBytes(folder / "a.alg", "");
    WriteBytes(folder / "b.ALG", "");
    WriteBytes(folder / "c.alg.bak", "");
    fs::create_directory(folder / "d.alg");
    auto names = repository_.GetAvailableAlignments();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"d"}), names);

    try {
        repository_.ReadContent(L"A");   // only a.alg exists: case counts
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ("Alignment A does not exist", e.what());
    }
}

TEST_F(Repository, AMissingFolderIsNotCreated)
{
    const auto folder = Folder("Pyrrin", /*make=*/false);
    EXPECT_TRUE(repository_.GetAvailableAlignments().empty());
    try {
        repository_.ReadContent(L"x");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ("Alignment x does not exist", e.what());
    }
    try {
        repository_.WriteContent(L"x", L"content");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(" writing failed. See log file for additional information."))
            << e.what();
    }
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Repository, ContentOnDiskAndBack)
{
    const auto folder = Folder();
    // Line feeds become CRLF; bytes 0x80-0xFF are the characters of the same number; a lone
    // carriage return stays.
    const std::wstring content = L"; head\n[x]\nv=\u00e9\u00ff\u0080\rend";
    repository_.WriteContent(L"a", content);
    EXPECT_EQ(std::string("; head\r\n[x]\r\nv=\xe9\xff\x80\rend"), ReadBytes(folder / "a.alg"));
    EXPECT_EQ(content, repository_.ReadContent(L"a"));

    repository_.WriteContent(L"a", L"");   // replaces, empty stays empty
    EXPECT_EQ("", ReadBytes(folder / "a.alg"));
    EXPECT_EQ(std::vector<std::string>{"a.alg"}, Entries(folder)) << "no temporary file is left";
}

TEST_F(Repository, FilesOverTheSizeLimitAreRefused)
{
    const auto folder = Folder();
    const std::string atLimit = "[x]\r\n" + std::string(AlignmentsRepository::MaxFileBytes - 5, 'v');
    WriteBytes(folder / "at.alg", atLimit);
    const std::wstring read = repository_.ReadContent(L"at");
    EXPECT_EQ(read.size(), AlignmentsRepository::MaxFileBytes - 1);   // the CRLF read as one line feed
    EXPECT_EQ(read.substr(0, 4), L"[x]\n");
    WriteBytes(folder / "over.alg", atLimit + "v");
    try {
        repository_.ReadContent(L"over");
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("over.alg could not be read or failed during reading."))
            << e.what();
    }
}

TEST_F(Repository, LastAlignmentName)
{
    const auto folder = Folder();
    EXPECT_EQ(L"", repository_.GetLastAlignmentName());
    WriteBytes(folder / "stored.alg", "x");
    repository_.PersistAlignmentFileWithName(L"stored");
    EXPECT_EQ("stored", ReadBytes(folder / "last_alignment.txt"));
    EXPECT_EQ(L"stored", repository_.GetLastAlignmentName());
    try {
        repository_.PersistAlignmentFileWithName(L"missing");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ("Alignment missing does not exist", e.what());
    }
    EXPECT_EQ(L"stored", repository_.GetLastAlignmentName());
}

TEST_F(Repository, RefusesNamesThatLeaveTheFolder)
{
    const auto folder = Folder();
    const std::vector<std::wstring> refused = {L"",       L".",   L"..",  L"../outside", L"a/b",
                                               L"a\\b",  L"C:x", L"/abs", std::wstring(L"a\0b", 3), L"x:stream"};
    for (const auto& name : refused) {
        SCOPED_TRACE(Win32Text::ToUtf8(name));
        EXPECT_THROW(repository_.WriteContent(name, L"planted"), std::invalid_argument);
        EXPECT_THROW(repository_.GetAbsolutePathToAlignmentFile(name), std::invalid_argument);
        EXPECT_THROW(repository_.ReadContent(name), std::exception);
        EXPECT_THROW(repository_.PersistAlignmentFileWithName(name), std::exception);
    }
    EXPECT_TRUE(Entries(folder).empty());
    EXPECT_FALSE(fs::exists(scratch_.Path() / "c" / "Pyrrin" / "outside.alg"));
}

TEST_F(Repository, AnInterruptedWriteLeavesThePreviousFileWhole)
{
    const auto folder = Folder();
    repository_.WriteContent(L"a", L"previous\n");
    // A character one byte cannot hold stops the write half way through the new content.
    const std::wstring broken = std::wstring(5000, L'n') + L"\u0100" + L"tail";
    try {
        repository_.WriteContent(L"a", broken);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(" writing failed. See log file for additional information."));
    }
    EXPECT_EQ("previous\r\n", ReadBytes(folder / "a.alg"));
    EXPECT_EQ(std::vector<std::string>{"a.alg"}, Entries(folder)) << "the temporary file is gone";
}

// Saving again never destroys what was stored: not on a disk that cannot hold the new file (the
// last alignment's name included), not over an alignment file made read-only (refused, not
// replaced); and an alignment name as long as a file name may be is stored and replaced.
TEST_F(Repository, ASaveAgainKeepsWhatWasStoredUntilTheNewFileIsWhole)
{
    const auto folder = Folder();
    repository_.WriteContent(L"a", L"previous\n");
    WriteBytes(folder / "stored.alg", "x");
    repository_.PersistAlignmentFileWithName(L"stored");
    WriteBytes(folder / "another.alg", "y");
    {
        // Room for a few bytes only: neither new file fits.
        Win32Testing::ScopedFileSizeLimit disk(4);
        ASSERT_TRUE(disk.Active());
        EXPECT_THROW(repository_.WriteContent(L"a", L"the new content\n"), std::runtime_error);
        EXPECT_THROW(repository_.PersistAlignmentFileWithName(L"another"), std::runtime_error);
    }
    EXPECT_EQ("previous\r\n", ReadBytes(folder / "a.alg"));
    EXPECT_EQ(L"stored", repository_.GetLastAlignmentName());

    ASSERT_EQ(::chmod((folder / "a.alg").c_str(), 0444), 0);
    {
        Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
        EXPECT_THROW(repository_.WriteContent(L"a", L"over a read-only file\n"), std::runtime_error);
    }
    EXPECT_EQ("previous\r\n", ReadBytes(folder / "a.alg"));
    struct stat st {};
    ASSERT_EQ(::stat((folder / "a.alg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u) << "the read-only file was replaced";
    ::chmod((folder / "a.alg").c_str(), 0644);

    const std::wstring longName(251, L'n');   // "<name>.alg": 255 bytes
    repository_.WriteContent(longName, L"first\n");
    repository_.WriteContent(longName, L"second\n");
    EXPECT_EQ(repository_.ReadContent(longName), L"second\n");
    EXPECT_EQ((std::vector<std::string>{"a.alg", "another.alg", "last_alignment.txt", std::string(251, 'n') + ".alg", "stored.alg"}),
              Entries(folder))
        << "no temporary file is left";
}

// A colleague's save of an alignment file (or of the last alignment's name) in the shared folder
// that wrote it in place and was killed midway: the repository reads the whole earlier file (put
// back, and said in the log), or refuses it where the earlier content cannot be put back (a
// reader who may not write the file); never the torn bytes.
TEST_F(Repository, AFileWhoseSaveInPlaceWasKilledIsReadAsTheEarlierFileOrRefused)
{
    const auto folder = Folder();
    struct Row {
        const char* file;
        int percent;      // of the later content written when the save is killed
        bool mayWrite;    // the reader may write the file (and so put it back)
    };
    const Row rows[] = {{"a.alg", 10, true},  {"a.alg", 50, true},  {"a.alg", 90, true},
                        {"last_alignment.txt", 50, true}, {"a.alg", 50, false}, {"last_alignment.txt", 90, false}};
    std::string later;
    for (int i = 0; later.size() < 30000; ++i)
        later += "Setting" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " killed at " + std::to_string(row.percent) + " %" + (row.mayWrite ? "" : ", read-only"));
        const bool last = std::string(row.file) == "last_alignment.txt";
        // The earlier file as the repository wrote it, and its text read back: known here.
        const std::wstring earlierText = last ? L"a" : L"earlier alignment\nsecond line\n";
        const std::string earlierBytes = last ? "a" : "earlier alignment\r\nsecond line\r\n";
        if (last) {
            repository_.WriteContent(L"a", L"x\n");
            repository_.PersistAlignmentFileWithName(L"a");
        } else {
            repository_.WriteContent(L"a", earlierText);
        }
        const fs::path file = folder / row.file;
        ASSERT_EQ(ReadBytes(file), earlierBytes);
        ASSERT_TRUE(Win32Testing::KillASaveInPlace(file, later, later.size() * static_cast<std::size_t>(row.percent) / 100))
            << "the save was not killed in its write";
        const std::string torn = ReadBytes(file);
        ASSERT_TRUE(torn != earlierBytes && torn != later) << "the save did not tear the file";
        const auto read = [&] { return last ? repository_.GetLastAlignmentName() : repository_.ReadContent(L"a"); };
        if (!row.mayWrite) {
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            {
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                try {
                    const std::wstring text = read();
                    ADD_FAILURE() << "the torn file was read (" << text.size() << " characters)";
                } catch (const std::runtime_error& e) {
                    EXPECT_NE(std::string(e.what()).find(" could not be read or failed during reading. See log file"), std::string::npos)
                        << e.what();
                }
            }
            const auto errors = log_->Texts(AlignmentTestSupport::Logging::Error);
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& t) { return t.find("torn") != std::string::npos; }))
                << "the log does not say that the file is torn";
            EXPECT_EQ(ReadBytes(file), torn) << "a refused reader changed the file";
            ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        }
        // A reader who may write the file puts the earlier content back and reads it.
        const std::wstring text = read();
        EXPECT_TRUE(text == earlierText) << "read " << text.size() << " characters, not the earlier file's " << earlierText.size();
        EXPECT_TRUE(ReadBytes(file) == earlierBytes) << "the earlier content is not back";
        const auto warnings = log_->Texts(AlignmentTestSupport::Logging::Warning);
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& t) { return t.find("put back") != std::string::npos; }))
            << "the put-back is not said";
        for (const auto& name : Entries(folder))
            EXPECT_TRUE(name.find(".saving-in-place") == std::string::npos && name.find(".earlier-") == std::string::npos)
                << name << " is left beside the file";
        // The save's temporary that the killed process left goes with the next save.
        repository_.WriteContent(L"a", L"x\n");
    }
}

TEST_F(Repository, LogsUnderItsCategory)
{
    Folder();
    repository_.WriteContent(L"a", L"x");
    const auto lines = log_->Lines();
    const std::vector<std::string> expected = {">>Qyr::Prismo::Tasks::Basic::AlignmentsRepository::WriteContent",
                                               ">>`anonymous-namespace'::GetAlignmentPath",
                                               "<<`anonymous-namespace'::CopyFileBetweenPaths"};
    for (const auto& text : expected) {
        auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == text; });
        ASSERT_NE(lines.end(), it) << text;
        EXPECT_EQ(L"Prismo_Algorithms.AlignmentsRepository", it->source);
    }
}

} // namespace AlignmentsRepositoryTests
