// The diagnostics run folder (modes, CSV table, text log, limits) and its image files, on the
// raw-image library stand-in and a drive root of the test's own.
#include "ImageMeasureSupport.h"
#include "Qyr/Prismo/Infra/Logging/Logger.h"
#include "Qyr/Prismo/Tasks/Basic/DiagnosticDataHandler.h"

#include <ComErrors/HResultException.h>
#include <QyrClock/Clock.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>
#include <atlbase.h>
#include <objbase.h>
// After the COM headers: fcntl.h's LOCK_WRITE would meet their lock types.
#include <filefaults.h>
#include <share.h>

#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace DiagnosticDataTests {

namespace fs = std::filesystem;
namespace Logging = Qyr::Prismo::Infra::Logging;
using namespace Qyr::Prismo::Tasks::Basic;

// Keeps every record's message.
class RecordingWriter : public Logging::ILogWriter {
public:
    // Records can come from threads other than the test's, so the list is changed under the lock.
    // Each wide character is cut down to one char, which is enough for the ASCII texts that the
    // tests look for.
    void Write(Logging::Severity, Logging::Category, const wchar_t*, const wchar_t* message) override
    {
        std::lock_guard lock(mutex);
        std::wstring wide(message);
        messages.emplace_back(wide.begin(), wide.end());
    }
    // Counts messages that contain the text, not occurrences: a message with the text twice adds
    // one. The list is not cleared within a test, so the numbers are running totals, and tests
    // either expect the total or compare with an earlier count.
    int Count(const std::string& text)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& m : messages)
            n += m.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// A file that cannot be opened gives an empty string, the same as an empty file. The failed header
// case below relies on that, since no table may exist yet.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A drive root of its own ("C:\diag" is <root>/c/diag), local time UTC, the system time fixed
// at 2024-05-01 09:30:17, COM initialised and a recording log writer.
class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders. A leftover of the same name is removed before the root is made.
        root = fs::temp_directory_path() / ("diag-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("QYR_DRIVE_ROOT", root.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // With the clock fixed, run folder names, row stamps and image names can be compared as
        // exact text. The clock mode is shared by the process, so TearDown sets it back to real
        // time.
        Qyr::Clock::SetMode(Qyr::Clock::Mode::Simulated);
        Qyr::Clock::SetSystemTime(std::chrono::system_clock::from_time_t(1714555817));   // 2024-05-01 09:30:17 UTC
        log = std::make_shared<RecordingWriter>();
        Logging::AddAdditionalLogWriter(log);
    }
    void TearDown() override
    {
        RecordingWriter* held = log.get();
        // The writer is found by the identity of the object, and the fixture's own pointer keeps
        // that object alive during the search.
        Logging::RemoveAdditionalLogWriter([held](std::shared_ptr<Logging::ILogWriter> w) { return w.get() == held; });
        Qyr::Clock::SetMode(Qyr::Clock::Mode::Real);
        fs::remove_all(root);
        ::CoUninitialize();
    }
    DiagnosticDataSettings Settings(std::int32_t mode, std::int32_t format = DiagnosticImageFormat::Tiff,
                                    std::string directory = "C:\\diag")
    {
        DiagnosticDataSettings settings;
        settings.Mode = mode;
        settings.ImageFormat = format;
        settings.DataDirectory = std::move(directory);
        return settings;
    }
    // The error code overload makes a missing folder look like an empty one instead of throwing.
    // An expected empty set therefore covers both a folder that was not made and one that was
    // deleted.
    std::set<std::string> Listing(const fs::path& folder)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.insert(entry.path().filename().string());
        return names;
    }
    fs::path Dir() { return root / "c" / "diag"; }

    fs::path root;
    std::shared_ptr<RecordingWriter> log;
    // The fixed time in the form used for folders, 17 characters, then an underscore and the task
    // name: 22 characters for "Task". The path limit test counts with this length.
    static constexpr const char* kRun = "2024-05-01_093017_Task";
};

TEST_F(Diagnostics, WhatStaysOnDiskByModeAndStop)
{
    struct Case {
        std::int32_t mode;
        bool stop;
        std::set<std::string> left;
    };
    // Leaving the scope without Stop counts as a failed run. Keep and KeepOnFailure then leave the
    // folder with "_Failed" added, Stop under KeepOnFailure deletes it, and Off leaves nothing
    // either way.
    const Case cases[] = {
        {DiagnosticDataMode::Off, true, {}},
        {DiagnosticDataMode::Off, false, {}},
        {DiagnosticDataMode::Keep, true, {kRun}},
        {DiagnosticDataMode::Keep, false, {std::string(kRun) + "_Failed"}},
        {DiagnosticDataMode::KeepOnFailure, true, {}},
        {DiagnosticDataMode::KeepOnFailure, false, {std::string(kRun) + "_Failed"}},
    };
    for (const Case& c : cases) {
        // The clock stands still, so a folder left by the case before would give this run another
        // name.
        fs::remove_all(Dir());
        {
            DiagnosticDataHandler handler("Task", Settings(c.mode), {"A"}, false);
            handler.WriteData({"1"});
            if (c.stop) {
                handler.Stop();
                EXPECT_THROW(handler.WriteData({"2"}), std::runtime_error);
            }
        }
        EXPECT_EQ(Listing(Dir()), c.left) << c.mode << " " << c.stop;
        // Only the folder gets the "_Failed" ending; the table and the text log inside keep the
        // plain run name.
        for (const std::string& folder : c.left)
            EXPECT_EQ(Listing(Dir() / folder), (std::set<std::string>{std::string(kRun) + ".csv", std::string(kRun) + ".txtlog"}));
    }
}

// The "already stopped" message of WriteData.
std::string Raised(DiagnosticDataHandler& handler)
{
    // An empty result means that WriteData raised nothing, so comparing with the expected text
    // also checks that it did raise.
    try {
        handler.WriteData({});
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST_F(Diagnostics, CsvFileHoldsHeaderAndStampedRowsAsGiven)
{
    {
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep), {"A", "B"}, false);
        handler.WriteData({"1", "2"});
        // The comma inside the first value is written without quotes, so this row comes out as
        // "x,y,3" after its stamp, one field more than the header has.
        handler.WriteData({"x,y", "3"});
        handler.Stop();
        EXPECT_EQ(Raised(handler), "Diagnostic data handler already stopped. Data cannot be written to csv file.");
    }
    EXPECT_EQ(ReadFile(Dir() / kRun / (std::string(kRun) + ".csv")),
              "Date/time,A,B\n2024-05-01 09:30:17,1,2\n2024-05-01 09:30:17,x,y,3\n");
}

TEST_F(Diagnostics, RecordsFromAnyThreadReachTheRunsTextLogWhileItRuns)
{
    {
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep), {"A"}, false);
        std::thread other([] { Logging::Logger::GetInstance()->WriteInfo(L"Test.Thread", std::string("from another thread")); });
        // Joined before Stop, so the record is certain to be logged while the run is still open.
        // The record made after Stop must then be absent from the same file.
        other.join();
        handler.Stop();
    }
    Logging::Logger::GetInstance()->WriteInfo(L"Test.Thread", std::string("after the run"));
    const std::string text = ReadFile(Dir() / kRun / (std::string(kRun) + ".txtlog"));
    EXPECT_NE(text.find("from another thread"), std::string::npos) << text;
    EXPECT_EQ(text.find("after the run"), std::string::npos);

    // KeepOnFailure: the writer goes at Stop, so nothing recreates the deleted folder.
    fs::remove_all(Dir());
    // Stop deletes this run's folder. The record logged afterwards would bring the folder back if
    // the text log's writer were still attached, and the check for the folder would catch it.
    DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::KeepOnFailure), {"A"}, false);
    handler.Stop();
    Logging::Logger::GetInstance()->WriteInfo(L"Test.Thread", std::string("after stop"));
    EXPECT_FALSE(fs::exists(Dir() / kRun));
    handler.Stop();   // nothing left to delete, nothing logged
    EXPECT_EQ(log->Count("Failed while deleting"), 0);
}

TEST_F(Diagnostics, PathLimits)
{
    // 240 characters: no folder; the message at construction, before every row and image.
    const std::string longDirectory = "C:\\" + std::string(237, 'd');
    {
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep, DiagnosticImageFormat::Tiff, longDirectory),
                                      {"A"}, false);
        EXPECT_EQ(log->Count("Pathname too long: "), 1);
        handler.WriteData({"1"});
        EXPECT_EQ(log->Count("Pathname too long: "), 2);
        EXPECT_EQ(log->Count("Path and file name exceed maximum length. Cannot write write data to csv file."), 1);
        std::uint16_t pixel = 1;
        handler.SaveImage(ImageMeasureSupport::ImageOver(1, 1, 1, &pixel, 0, 2, 2), "img");
        EXPECT_EQ(log->Count("Pathname too long: "), 3);
        handler.Stop();
    }
    // No table anywhere (the logging library may make the text log's folder itself).
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".csv") << entry.path();

    // Folder path + run folder name = directory + 1 + 2 * 22 for the task "Task": 226 writes, 227 drops.
    for (auto [length, written] : {std::pair{181, true}, std::pair{182, false}}) {
        // Three characters of the length are the drive prefix. For 181 the sum is 181 + 1 + 44 =
        // 226 and the table is written; for 182 it is 227 and the row is dropped. The folder below
        // the root uses the same count, because "C:\" maps to "c" there.
        const std::string directory = "C:\\" + std::string(static_cast<std::size_t>(length - 3), 'p');
        const fs::path native = root / "c" / std::string(static_cast<std::size_t>(length - 3), 'p');
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep, DiagnosticImageFormat::Tiff, directory), {"A"}, false);
        handler.WriteData({"1"});
        EXPECT_EQ(fs::exists(native / kRun / (std::string(kRun) + ".csv")), written) << length;
        handler.Stop();
    }
    // One message comes from the directory of 240 characters and one from the one of 182; the one
    // of 181 adds none.
    EXPECT_EQ(log->Count("Path and file name exceed maximum length. Cannot write write data to csv file."), 2);
}

TEST_F(Diagnostics, TwoRunsInOneSecondGetFoldersOfTheirOwn)
{
    // Mended: the second run used to share the first one's folder (and KeepOnFailure deleted it).
    DiagnosticDataHandler first("Task", Settings(DiagnosticDataMode::KeepOnFailure), {"A"}, false);
    // Created while the first run is still open and in the same fixed second, so the plain name is
    // taken and this run gets "_2". The ending goes into its file names as well.
    DiagnosticDataHandler second("Task", Settings(DiagnosticDataMode::KeepOnFailure), {"A"}, false);
    first.WriteData({"1"});
    second.WriteData({"2"});
    const std::string secondRun = std::string(kRun) + "_2";
    EXPECT_EQ(Listing(Dir()), (std::set<std::string>{kRun, secondRun}));
    EXPECT_EQ(Listing(Dir() / secondRun), (std::set<std::string>{secondRun + ".csv", secondRun + ".txtlog"}));
    // Deletes the first run's folder only. The second run is still open, and its folder must
    // survive with its own files.
    first.Stop();
    EXPECT_EQ(Listing(Dir()), (std::set<std::string>{secondRun}));
}

TEST_F(Diagnostics, AFolderThatCannotBeCreatedDropsRowsWithoutRaising)
{
    // A plain file in the place of the drive folder makes it impossible to create any folder below
    // it, whatever rights the test runs with.
    std::ofstream(root / "c") << "a file where the drive folder should be";
    DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep), {"A"}, false);
    EXPECT_NO_THROW(handler.WriteData({"1"}));
    // The failure must be logged at least twice over construction and one row, while the caller
    // sees no exception.
    EXPECT_GE(log->Count("Failed to create DiagnosticDataHandler with data directory: C:\\diag/" + std::string(kRun) + ", "), 2);
    handler.Stop();
}

// A row the disk does not take leaves the table as it was (every earlier row whole, never a row
// cut short), is logged with the file and the system's reason, and the next row goes on where the
// table ended; a header the disk did not take is written with the next row.
TEST_F(Diagnostics, AFailedRowLeavesTheTableAsItWasAndIsLogged)
{
    const fs::path csv = Dir() / kRun / (std::string(kRun) + ".csv");
    const std::string header = "Date/time,A,B\n";
    const std::string row1 = "2024-05-01 09:30:17,1,2\n";
    // The part shared by all the failures, up to "could not ". Each row adds its own step and
    // system reason, so the test can count both a given reason and failures of any kind.
    const std::string logged = "Diagnostics data not written to C:\\diag/" + std::string(kRun) + "/" + kRun + ".csv: could not ";
    struct Row {
        const char* name;
        bool headerWritten;   // the table holds its header and a first row before the fault
        const char* reason;
        bool folderReadOnly = false;   // the run's folder may not be written: the log names it and what to do
    };
    // The first word of the reason also picks the fault: "write" sets a file size limit, "open"
    // takes write permission away, and "replace" makes renames fail. A new row has to start with
    // one of these words, or no fault is set up for it unless it asks for the read-only folder.
    for (const Row& row : {Row{"the disk fills inside the row", true, "write it: File too large"},
                           Row{"the disk fills inside the header", false, "write it: File too large"},
                           Row{"a read-only table", true, "open it: Permission denied"},
                           Row{"a read-only run folder", true, "open it: Permission denied: ", true},
                           Row{"the rename into its place refused", true, "replace it: Permission denied"}}) {
        SCOPED_TRACE(row.name);
        fs::remove_all(Dir());
        const std::string reason = row.reason;
        // The log is kept across the rows, and the reason for the read-only table is also the
        // beginning of the one for the read-only folder. Counts taken before the fault keep
        // earlier rows out of the result.
        const int before = log->Count(logged), beforeWithReason = log->Count(logged + reason);
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep), {"A", "B"}, false);
        if (row.headerWritten)
            handler.WriteData({"1", "2"});
        const std::string earlier = row.headerWritten ? header + row1 : "";
        {
            // Each fault is held by an object that exists only if the row needs it. All of them
            // end with this block, before the next row is written, and in reverse order, so the
            // override is back before the folder is made writable again.
            std::optional<Win32Testing::ScopedFileSizeLimit> limit;
            std::optional<Win32Testing::ScopedReadOnlyFolder> readOnly;
            std::optional<Win32Testing::ScopedWithoutFileOverride> asAnOrdinaryUser;
            // The limit allows 10 bytes past the present table. With a header of 14 bytes and a
            // row of 24 that is 38 + 10 = 48, so the next row of 24 would be cut inside. With no
            // table it is 10, less than the header itself.
            if (reason.rfind("write", 0) == 0)
                limit.emplace(earlier.size() + 10);
            if (row.folderReadOnly) {
                readOnly.emplace(Dir() / kRun);
                // A privileged user may write in spite of the permission bits, so that ability is
                // given up for the time of the fault. The assertion after it confirms that the
                // folder really refuses, as the case would prove nothing otherwise.
                asAnOrdinaryUser.emplace();
                ASSERT_TRUE(readOnly->Refuses()) << "the run's folder could not be made read-only";
            } else if (reason.rfind("open", 0) == 0) {
                fs::permissions(csv, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
                asAnOrdinaryUser.emplace();
            }
            if (reason.rfind("replace", 0) == 0)
                Win32Test::FailRenames("", -1);
            EXPECT_NO_THROW(handler.WriteData({"3", "4"}));
            // Called for every row, also for those that set no rename failure, so that a refusal
            // cannot carry over into the following write.
            Win32Test::ClearRenameFailures();
        }
        EXPECT_EQ(ReadFile(csv), earlier) << "the table after the failed row";
        EXPECT_EQ(log->Count(logged + reason), beforeWithReason + 1) << "the failure is logged with the file and its reason";
        // Failures of any kind grew by one as well, so the failed row was logged once and under no
        // second reason.
        EXPECT_EQ(log->Count(logged), before + 1);
        if (row.folderReadOnly) {
            // Here the log gives the folder's real path below the test root, not the "C:\" form
            // used for the file. A total of 1 holds because a single row of the list uses the
            // read-only folder.
            EXPECT_EQ(log->Count("the folder '" + (Dir() / kRun).string() + "'"), 1) << "the log names the folder as the cause";
            EXPECT_EQ(log->Count("may not write that folder"), 1) << "the log says what to do";
        }
        std::error_code ec;   // (no table yet after a failed header)
        fs::permissions(csv, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        handler.WriteData({"5", "6"});
        // After a failed header the table starts with this row, so the header must appear now.
        // Otherwise the earlier content stays and the new row follows directly. The refused row
        // "3,4" is not made up for later.
        EXPECT_EQ(ReadFile(csv), (row.headerWritten ? earlier : header) + "2024-05-01 09:30:17,5,6\n")
            << "the next row goes on where the table ended";
        // Also covers the refused rename: a file prepared to replace the table must not be left
        // behind.
        EXPECT_EQ(Listing(Dir() / kRun), (std::set<std::string>{std::string(kRun) + ".csv", std::string(kRun) + ".txtlog"}))
            << "nothing else is left in the run folder";
        handler.Stop();
    }
}

// Two writers of one table at once (two threads, or two processes: this test program again, as
// DISABLED_DiagnosticsChild): every row stays, and the header comes once, first.
namespace TwoWriters {

constexpr int kRows = 60;

// Each caller builds a writer of its own on the same folder and file name, so the two have only
// the file in common. Any ordering between them has to come from the writer's own handling of that
// file.
void WriteRows(const std::string& folder, int writer, int rows)
{
    CsvFileWriter csv(folder, "shared", {"Writer", "Row"});
    for (int i = 0; i < rows; ++i)
        csv.WriteRow({"w" + std::to_string(writer), std::to_string(i)});
}

// Returns an empty string when all is well and otherwise a description of what is wrong, so that a
// failed comparison prints the missing or repeated rows.
std::string EveryRowOnceUnderOneHeader(const std::string& text, int rows)
{
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != "Date/time,Writer,Row")
        return "the first line is not the header: " + line;
    // A multiset keeps repeats, so a row written twice shows as a count of 2 instead of vanishing.
    std::multiset<std::string> got;
    // Cuts at the first comma: a stamped row ending in ",w0,5" becomes "w0,5". A line without a
    // comma is kept whole, since adding one to the not-found position wraps round to 0.
    while (std::getline(lines, line))
        got.insert(line.substr(line.find(',') + 1));   // the row without its time stamp
    std::string problem;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < rows; ++i) {
            const std::string row = "w" + std::to_string(w) + "," + std::to_string(i);
            if (got.count(row) != 1)
                problem += row + " " + std::to_string(got.count(row)) + " times; ";
        }
    // With 60 rows from each writer the total must be 120. This catches lines that the loop above
    // does not ask for, such as a second header, which shows up here as "Writer,Row".
    if (got.size() != 2u * rows)
        problem += std::to_string(got.size()) + " rows (a header among them: " + std::to_string(got.count("Writer,Row")) + ")";
    return problem;
}

} // namespace TwoWriters

// The DISABLED_ prefix keeps the test out of an ordinary run; the parent starts it by name in a
// new process. It does not use the fixture, so it sets up neither the fixed clock nor the log, and
// the row check drops the stamps anyway.
TEST(DISABLED_DiagnosticsChild, WritesRows)
{
    const char* folder = std::getenv("QYR_DIAGNOSTICS_FOLDER");
    const char* writer = std::getenv("QYR_DIAGNOSTICS_WRITER");
    // Fatal, so the test ends here when a variable is not set, before either pointer is used.
    ASSERT_TRUE(folder && writer);
    TwoWriters::WriteRows(folder, std::atoi(writer), TwoWriters::kRows);
}

TEST_F(Diagnostics, RowsOfTwoWritersOfOneTableAtOnceAllStayUnderOneHeader)
{
    for (const bool processes : {false, true}) {
        SCOPED_TRACE(processes ? "two processes" : "two threads");
        // The two passes use folders of their own, because rows of the first would count as
        // repeats in the second.
        const fs::path folder = root / (processes ? "processes" : "threads");
        fs::create_directories(folder);
        if (processes) {
            std::vector<pid_t> children;
            // Both children are started before the first wait, so that their writing can overlap.
            // Waiting inside this loop would run them one after the other.
            for (int w = 0; w < 2; ++w)
                children.push_back(Win32Testing::StartTestChild(
                    "DISABLED_DiagnosticsChild.WritesRows",
                    {{"QYR_DIAGNOSTICS_FOLDER", folder.string()}, {"QYR_DIAGNOSTICS_WRITER", std::to_string(w)}}));
            for (const pid_t child : children) {
                ASSERT_GT(child, 0);
                EXPECT_TRUE(Win32Testing::EndedWell(Win32Testing::WaitForChild(child, std::chrono::seconds(120))));
            }
        } else {
            std::thread first([&] { TwoWriters::WriteRows(folder.string(), 0, TwoWriters::kRows); });
            std::thread second([&] { TwoWriters::WriteRows(folder.string(), 1, TwoWriters::kRows); });
            first.join();
            second.join();
        }
        // Read only after both writers have ended, so the table is complete by then.
        EXPECT_EQ(TwoWriters::EveryRowOnceUnderOneHeader(ReadFile(folder / "shared.csv"), TwoWriters::kRows), "");
        // Nothing but the table may remain, neither a lock file nor a temporary copy.
        EXPECT_EQ(Listing(folder), std::set<std::string>{"shared.csv"});
    }
}

// ---- image files --------------------------------------------------------------------------------

// A raw image of the library holding `values` (packed), and the MicroscopeImage over it.
struct RawFrame {
    ATL::CComPtr<Pixelbank::IRawImage2> raw;
    // Declared after the raw image and so destroyed before it: the view goes first, then the
    // fixture's reference to the image below it.
    Qyr::Prismo::Unmanaged::MicroscopeImage image;
};

// Copies the values straight into the image's own memory and then puts the microscope image over
// it. The number of values must match the packed size, as the copy does not check it: a colour
// pixel of code 16 takes three bytes, so a 1 x 1 image needs three values.
template <class T>
RawFrame MakeRawFrame(int code, LONG width, LONG height, const std::vector<T>& values)
{
    RawFrame frame;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, GetRawImageBits(code), GetRawImageEncoding(code), &frame.raw), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    EXPECT_EQ(PixelbankStandIn::ReadLayout(frame.raw, layout, &pixels), S_OK);
    std::memcpy(pixels, values.data(), values.size() * sizeof(T));
    frame.image = Qyr::Prismo::Unmanaged::MicroscopeImage(Qyr::Prismo::Unmanaged::FromRawImage(frame.raw),
                                                          Qyr::Prismo::Unmanaged::ImageMetadata{});
    return frame;
}

TEST_F(Diagnostics, ImageNames)
{
    // Neither number is a known format. Each writer then gives an empty path and logs the message
    // once, hence the total of 2.
    for (std::int32_t format : {6, -1}) {
        DiagnosticImageWriter writer("C:\\diag\\run", format, false);
        EXPECT_EQ(writer.BuildPath("Task_1 - Dark"), "");
    }
    EXPECT_EQ(log->Count("Unknown file format supplied, diagnostic data will be unavailable"), 2);
    DiagnosticImageWriter writer("C:\\diag\\run", DiagnosticImageFormat::Tiff, false);
    EXPECT_EQ(writer.BuildPath("Task_1 - Dark"), "C:\\diag\\run/2024-05-01_093017_Task_1 - Dark.tiff");
    // The dot at the end of the name is dropped, so the path does not get two dots before the
    // extension.
    EXPECT_EQ(writer.BuildPath("Task_x."), "C:\\diag\\run/2024-05-01_093017_Task_x.tiff");
    // With a folder of 190 the path without a name is 190 + 1 + 18 + 5 = 214 characters. A name of
    // 30 would make it 244, and it is then left out entirely instead of being shortened.
    const std::string folder190(190, 'f');
    EXPECT_EQ(DiagnosticImageWriter(folder190, DiagnosticImageFormat::Tiff, false).BuildPath(std::string(30, 'n')),
              folder190 + "/2024-05-01_093017_.tiff");
    // Even without a name this path would have 204 + 1 + 18 + 5 = 228 characters, so there is no
    // path at all. The logged text joins folder and file with a backslash, while a returned path
    // uses a slash.
    const std::string folder204(204, 'f');
    EXPECT_EQ(DiagnosticImageWriter(folder204, DiagnosticImageFormat::Tiff, false).BuildPath("n"), "");
    EXPECT_EQ(log->Count("Image file was not saved because pathname is too long: " + folder204 + "\\2024-05-01_093017_.tiff"), 1);
}

// The samples of a TIFF's rows, read with libtiff as elements of T.
template <class T>
std::vector<T> ReadTiff(const fs::path& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    std::vector<T> values;
    // A file that cannot be opened gives no samples, which the comparisons then report as a
    // difference.
    if (!tiff)
        return values;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The length of a row in bytes is divided by the element size, so a colour row has one element
    // per sample: three for a single RGB pixel.
    std::vector<T> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)) / sizeof(T));
    for (uint32_t y = 0; y < height; ++y) {
        TIFFReadScanline(tiff, row.data(), y, 0);
        values.insert(values.end(), row.begin(), row.end());
    }
    TIFFClose(tiff);
    return values;
}

TEST_F(Diagnostics, SavedImagesNormalisedOrAsTheyAre)
{
    RawFrame grey = MakeRawFrame<std::uint16_t>(1, 2, 1, {100, 200});
    RawFrame colour = MakeRawFrame<std::uint8_t>(16, 1, 1, {10, 20, 30});
    RawFrame wide = MakeRawFrame<double>(9, 1, 1, {1.5});
    {
        // The last argument asks for normalised images. The grey values 100 and 200 are then
        // stretched to 0 and 65535, the colour bytes stay as they are, and the image of doubles is
        // refused with a logged message and no exception.
        DiagnosticDataHandler handler("Task", Settings(DiagnosticDataMode::Keep), {"A"}, true);
        handler.SaveImage(grey.image, "grey");
        handler.SaveImage(colour.image, "colour");
        handler.SaveImage(wide.image, "wide");
        handler.Stop();
    }
    const fs::path run = Dir() / kRun;
    EXPECT_EQ(ReadTiff<std::uint16_t>(run / "2024-05-01_093017_Task_grey.tiff"), (std::vector<std::uint16_t>{0, 65535}));
    EXPECT_EQ(ReadTiff<std::uint8_t>(run / "2024-05-01_093017_Task_colour.tiff"), (std::vector<std::uint8_t>{10, 20, 30}));
    EXPECT_FALSE(fs::exists(run / "2024-05-01_093017_Task_wide.tiff"));
    EXPECT_EQ(log->Count("Failed while saving image: wide, Cannot normalize image. Image pixel type 9 is not supported."), 1);
    // The caller's image is untouched by the stretch.
    EXPECT_EQ(ImageMeasureSupport::PixelOf<std::uint16_t>(grey.image, 1, 0), 200);
}

TEST_F(Diagnostics, EachFormatReadsBackWithAnIndependentReader)
{
    fs::create_directories(Dir());
    RawFrame grey8 = MakeRawFrame<std::uint8_t>(0, 3, 2, {0, 50, 100, 150, 200, 250});
    RawFrame grey16 = MakeRawFrame<std::uint16_t>(1, 2, 1, {1000, 60000});
    RawFrame signed32 = MakeRawFrame<std::int32_t>(6, 2, 1, {-7, 9});
    const fs::path dir = Dir();
    // Writes through the drive form of the path and returns the real one, as the independent
    // readers know nothing of the mapping to the test's root.
    auto write = [&](Pixelbank::IRawImage2* image, const std::string& name) {
        WriteRawImageFile(image, "C:\\diag/" + name);
        return dir / name;
    };
    // PNG 8- and 16-bit grey, BMP 8-bit grey, JPEG within a tolerance.
    QImage png8(QString::fromStdString(write(grey8.raw, "a.png").string()));
    ASSERT_EQ(png8.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(qGray(png8.pixel(2, 1)), 250);
    QImage png16(QString::fromStdString(write(grey16.raw, "b.png").string()));
    ASSERT_EQ(png16.format(), QImage::Format_Grayscale16);
    // Read from the scan line as 16-bit values, because a pixel read through qGray has only 8 bits
    // and could not show that 60000 was kept.
    EXPECT_EQ(reinterpret_cast<const std::uint16_t*>(png16.constScanLine(0))[1], 60000);
    QImage bmp(QString::fromStdString(write(grey8.raw, "c.bmp").string()));
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(qGray(bmp.pixel(1, 0)), 50);
    QImage jpg(QString::fromStdString(write(grey8.raw, "d.jpg").string()));
    ASSERT_FALSE(jpg.isNull());
    // JPEG is lossy, so its pixels are compared within 12 grey levels.
    EXPECT_NEAR(qGray(jpg.pixel(2, 1)), 250, 12);
    // Signed 32-bit into JPEG: mapped from its range to 0 .. 255.
    QImage mapped(QString::fromStdString(write(signed32.raw, "e.jpg").string()));
    ASSERT_FALSE(mapped.isNull());
    // The smaller value, -7, becomes black and the larger one, 9, becomes white.
    EXPECT_NEAR(qGray(mapped.pixel(0, 0)), 0, 12);
    EXPECT_NEAR(qGray(mapped.pixel(1, 0)), 255, 12);
    // Raw: the rows, no header.
    EXPECT_EQ(ReadFile(write(grey8.raw, "f.raw")), std::string("\x00\x32\x64\x96\xc8\xfa", 6));
    // MRC: unsigned 16-bit is mode 6; signed 32-bit becomes 32-bit float (mode 2).
    const std::string mrc16 = ReadFile(write(grey16.raw, "g.mrc"));
    const std::string mrc32 = ReadFile(write(signed32.raw, "h.mrc"));
    // A header of 1024 bytes, then two pixels of 2 bytes each. The signed image takes two pixels
    // of 4 bytes after the same header.
    ASSERT_EQ(mrc16.size(), 1024u + 4u);
    ASSERT_EQ(mrc32.size(), 1024u + 8u);
    // Reads the header as 32-bit words by index. Words 0 to 2 are the columns, rows and sections,
    // here 2, 1 and 1, and word 3 is the mode. Copying the bytes avoids reading them at an
    // unsuitable alignment.
    auto word = [](const std::string& file, int index) {
        std::int32_t v;
        std::memcpy(&v, file.data() + 4 * index, 4);
        return v;
    };
    EXPECT_EQ(word(mrc16, 0), 2);
    EXPECT_EQ(word(mrc16, 1), 1);
    EXPECT_EQ(word(mrc16, 2), 1);
    EXPECT_EQ(word(mrc16, 3), 6);
    EXPECT_EQ(word(mrc32, 3), 2);
    EXPECT_EQ(mrc16.substr(208, 4), "MAP ");
    float second;
    // The second sample lies at 1024 + 4, and the integer 9 must be found there as a float.
    std::memcpy(&second, mrc32.data() + 1028, 4);
    EXPECT_EQ(second, 9.0f);
    // TIFF of a signed 32-bit image keeps its samples.
    TIFF* tiff = TIFFOpen(write(signed32.raw, "i.tiff").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::int32_t row[2] = {};
    uint16_t format = 0;
    TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFReadScanline(tiff, row, 0, 0);
    TIFFClose(tiff);
    // The sample format tells a reader that the 32-bit values are signed; taken as unsigned, -7
    // would be a very large number.
    EXPECT_EQ(format, SAMPLEFORMAT_INT);
    EXPECT_EQ(row[0], -7);
    EXPECT_EQ(row[1], 9);
}

TEST_F(Diagnostics, FormatsThatCannotHoldTheImageFailAndLeaveNoFile)
{
    fs::create_directories(Dir());
    RawFrame signed32 = MakeRawFrame<std::int32_t>(6, 2, 1, {-7, 9});
    // Signed 32-bit data is refused for these three extensions, although JPEG accepts it by
    // mapping. The failure is an exception here, and no partly written file may remain.
    for (const char* name : {"a.png", "b.bmp", "c.gif"}) {
        EXPECT_THROW(WriteRawImageFile(signed32.raw, std::string("C:\\diag/") + name), Qyr::HResultException) << name;
        EXPECT_FALSE(fs::exists(Dir() / name));
    }
    // A folder that does not exist is an error as well, and the listing after it shows that the
    // writer did not create one.
    EXPECT_THROW(WriteRawImageFile(signed32.raw, "C:\\diag\\missing/x.tiff"), Qyr::HResultException);
    EXPECT_EQ(Listing(Dir()), std::set<std::string>{});
}

TEST_F(Diagnostics, AMissingImageFileFactoryIsNamedByItsClass)
{
    // Scoped, so the change to the factory's registration is meant to last for this test only. The
    // image is made after the factory is switched off, which shows that creating raw images does
    // not need it.
    PixelbankStandIn::ScopedImageFileTestControls controls;
    PixelbankStandIn::ImageFileTestControls::SetFactoryRegistered(false);
    RawFrame grey = MakeRawFrame<std::uint16_t>(1, 1, 1, {1});
    try {
        WriteRawImageFile(grey.raw, "C:\\diag/a.tiff");
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& error) {
        EXPECT_EQ(error.description, L"CoCreateInstance({D0F235AF-3285-4AFB-A30B-2C890F4F97DF})");
    }
}

// An IRawImage2 that forwards to a real one and counts the references handed to it, so a test can
// see that the writer releases every one it took.
class CountingImage : public Pixelbank::IRawImage2 {
public:
    // Keeps a bare pointer and takes no reference, so the real image must outlive this object.
    explicit CountingImage(Pixelbank::IRawImage2* inner) : m_inner(inner) {}
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching zero deletes nothing. A release too many therefore shows as a wrong count and not
    // as a crash.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }   // lives on the stack
    // Answers with this object, so that references gained through a query are counted too. Other
    // interfaces are refused instead of being forwarded, since a pointer to the inner image would
    // bypass the count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(Pixelbank::IRawImage2)) {
            *out = static_cast<Pixelbank::IRawImage2*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_inner->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override { return m_inner->GetTypeInfo(index, lcid, info); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return m_inner->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argument) override
    {
        return m_inner->Invoke(id, iid, lcid, flags, params, result, exception, argument);
    }
    HRESULT STDMETHODCALLTYPE get_Format(Pixelbank::IRawImageFormat** format) override { return m_inner->get_Format(format); }
    // The lock comes from the real image, so its buffer counts its own references. What is counted
    // here is the use of the image alone.
    HRESULT STDMETHODCALLTYPE LockRead(LONG plane, double timeout, Pixelbank::IRawImageBuffer** buffer) override
    {
        return m_inner->LockRead(plane, timeout, buffer);
    }
    HRESULT STDMETHODCALLTYPE LockWrite(LONG plane, double timeout, Pixelbank::IRawImageBuffer** buffer) override
    {
        return m_inner->LockWrite(plane, timeout, buffer);
    }
    HRESULT STDMETHODCALLTYPE get_Size(IUnknown** size) override { return m_inner->get_Size(size); }

    // Starts at 1 for the test's own hold on the object, so a balanced user brings it back to 1.
    int references = 1;

private:
    Pixelbank::IRawImage2* m_inner;
};

TEST_F(Diagnostics, TheWriterReleasesEveryReferenceOnSuccessAndFailure)
{
    fs::create_directories(Dir());
    RawFrame grey = MakeRawFrame<std::int32_t>(6, 2, 1, {1, 2});
    CountingImage counted(grey.raw);
    WriteRawImageFile(&counted, "C:\\diag/a.tiff");
    EXPECT_EQ(counted.references, 1);
    // PNG cannot hold signed 32-bit samples, so this call leaves by an exception, and the
    // references taken until then must be released on that path too.
    EXPECT_THROW(WriteRawImageFile(&counted, "C:\\diag/b.png"), Qyr::HResultException);
    EXPECT_EQ(counted.references, 1);
    // With the test's own image (and its read lock) gone, the image is writable: the file writer
    // left no lock behind.
    grey.image = Qyr::Prismo::Unmanaged::MicroscopeImage();
    ATL::CComPtr<Pixelbank::IRawImageBuffer> lock;
    // A write lock can be had only when no read lock is left, so success here also covers the
    // locks taken by both calls above, which the reference count does not show.
    EXPECT_EQ(counted.LockWrite(0, 0.0, &lock), S_OK);
}

} // namespace DiagnosticDataTests
