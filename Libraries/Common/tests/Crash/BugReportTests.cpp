// Bug reports: the exception description, the report text and its files per level, the
// generation log, durations, code names, and the dump files.
#include "CrashTestSupport.h"

#include "Diagnostics/BugReport.h"
#include "Diagnostics/MiniDumpGenerator.h"
#include "Strings/StringConversion.h"

#include "filefaults.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace BugReportTests {

using namespace Qyr::Oskel::Exception;
using namespace CrashTest;
using Qyr::Oskel::Conversion::String;

namespace {

// Counts matches that do not overlap, as each search resumes behind the last match: "aa" is found
// twice in "aaaa". The piece must not be empty, or the search would not advance.
int CountOf(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

// Kept out of line so that it has a stack frame and a symbol of its own, which the stack check
// looks for by name.
__attribute__((noinline)) void ReportedFunction(std::string& text, DWORD code,
                                                std::initializer_list<ULONG_PTR> parameters)
{
    // The exception address is the start of this function, so the faulting module of the report is
    // the test binary.
    FakeCrash crash(code, parameters, reinterpret_cast<const void*>(&ReportedFunction));
    std::ostringstream out;
    WriteReportText(out, &crash.pointers, false);
    text = out.str();
}

TEST(BugReportText, FollowsTheReportLayoutWithASymbolisedStack)
{
    std::string text;
    ReportedFunction(text, EXCEPTION_ACCESS_VIOLATION, {0, 0x10});
    // Date, hardware and system vary between machines and are matched by pattern; the headings,
    // the \r\n line ends and the exception lines are fixed text.
    const std::regex layout(
        "//=====================================================\r\n"
        "Date [0-9]+:[0-9]+:[0-9]{4}\\. Time [0-9]+:[0-9]+ \r\n"
        "Revision: [^\r\n]+ \r\n"
        "Release mode \r\n"
        "\r\n Hardware \r\n"
        "Processor: [^\r\n]*\r\n"
        "Number Of Processors: [0-9]+\r\n"
        "Physical Memory: [0-9]+\\.[0-9]{2} MB \\(Available: [0-9]+\\.[0-9]{2} MB\\)\r\n"
        "Commit Charge Limit: [0-9]+\\.[0-9]{2} MB\r\n"
        "\r\n Operation System\r\n[^\r\n]*"
        "\r\n//=====================================================\r\n"
        "Exception code: C0000005 ACCESS_VIOLATION\r\n"
        "Faulting module: [^\r\n]*Common_Crash_tests\r\n"
        "\r\nCall stack:\r\n"
        "Address   Frame     Function      SourceFile\r\n");
    std::smatch head;
    ASSERT_TRUE(std::regex_search(text, head, layout)) << text;
    // regex_search accepts a match anywhere, so this makes sure that nothing precedes the header.
    EXPECT_EQ(head.position(0), 0);
    // A frame line has two fields of 16 hex digits, the function and an offset in hex. LinePattern
    // is empty when the binary has no line information, so the test holds with and without it.
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\r\n[0-9A-F]{16}  [0-9A-F]{16}  [^\r\n]*ReportedFunction[^\r\n]*\\+[0-9A-F]+" +
                         LinePattern("BugReportTests\\.cpp") + "\r\n")))
        << text;
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(text.find("Exception message"), std::string::npos);
}

TEST(BugReportText, ThrownStdExceptionAddsItsMessageEndingInACarriageReturn)
{
    const std::runtime_error thrown("disk on fire");
    // The parameters are the magic number, the thrown object, its type_info and the object again
    // as the source of the message. The null address belongs to no module, which leaves the module
    // name in the report empty.
    FakeCrash crash(EXCEPTION_CXX_THROW,
                    {EXCEPTION_CXX_MAGIC, reinterpret_cast<ULONG_PTR>(&thrown),
                     reinterpret_cast<ULONG_PTR>(&typeid(std::runtime_error)), reinterpret_cast<ULONG_PTR>(&thrown)},
                    nullptr);
    std::ostringstream out;
    WriteReportText(out, &crash.pointers, false);
    EXPECT_NE(out.str().find("Exception code: E06D7363 CXX_EXCEPTION\r\nException message: disk on fire \rFaulting module: \r\n"),
              std::string::npos)
        << out.str();
}

TEST(BugReportText, DescriptionOfEachKindOfException)
{
    const std::runtime_error thrown("bad value");
    struct Case {
        const char* name;
        DWORD code;
        std::vector<ULONG_PTR> parameters;
        DWORD flags;
        const char* expectedTail;   // everything after the address line
    };
    // For an access violation the first parameter selects the wording: 0 is a read, 1 a write, 8
    // execution prevention, and another value such as 5 gives "Unknown". The second is the
    // address, printed in hex. The in-page error adds a third, the status, printed in decimal.
    // Flag value 1 adds EXCEPTION_NONCONTINUABLE to the flag line. A thrown object whose
    // parameters are zero is reported as type void and without a message.
    const Case cases[] = {
        {"read", 0xC0000005, {0, 0x1234}, 0,
         "ExceptionFlag: IS_DISPATCHING \nInvalid operation: The thread attempted to READ inaccessible data at address 0x1234\n"},
        {"write", 0xC0000005, {1, 0xabc}, 1,
         "ExceptionFlag: IS_DISPATCHING EXCEPTION_NONCONTINUABLE \nInvalid operation: The thread attempted to WRITE to inaccessible data at address 0xabc\n"},
        {"execution prevention", 0xC0000005, {8, 0x40}, 0,
         "ExceptionFlag: IS_DISPATCHING \nInvalid operation: The thread causes a user-mode data execution prevention (DEP) violation at address 0x40\n"},
        {"unknown access", 0xC0000005, {5, 0x40}, 0,
         "ExceptionFlag: IS_DISPATCHING \nInvalid operation: Unknown at address 0x40\n"},
        {"in-page error ends after its status", 0xC0000006, {0, 0x40, 3221225628u}, 0,
         "ExceptionFlag: IS_DISPATCHING \nInvalid operation: The thread attempted to READ inaccessible data at address 0x40\n"
         "Underlying NTSTATUS code that resulted in the exception 3221225628\n"},
        {"thrown object", 0xE06D7363,
         {0x19930520, reinterpret_cast<ULONG_PTR>(&thrown), reinterpret_cast<ULONG_PTR>(&typeid(std::runtime_error)),
          reinterpret_cast<ULONG_PTR>(&thrown)},
         1, "ExceptionFlag: IS_DISPATCHING EXCEPTION_NONCONTINUABLE \nException thrown is of type std::runtime_error\nException message: bad value\n"},
        {"thrown object of no known type", 0xE06D7363, {0x19930520, 0, 0, 0}, 1,
         "ExceptionFlag: IS_DISPATCHING EXCEPTION_NONCONTINUABLE \nException thrown is of type void\n"},
        {"plain structured exception", 0xC0000094, {}, 0, "ExceptionFlag: IS_DISPATCHING \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXCEPTION_RECORD record{};
        record.ExceptionCode = c.code;
        record.ExceptionFlags = c.flags;
        // No module is loaded at 0x10, so the expected text has an empty name between "inside" and
        // "loaded" and a base address of zero.
        record.ExceptionAddress = reinterpret_cast<void*>(0x10);
        // NumberParameters starts at zero from the braces above; it serves as the index and ends
        // as the count, which is how a reader knows the valid parameters.
        for (ULONG_PTR p : c.parameters)
            record.ExceptionInformation[record.NumberParameters++] = p;
        CONTEXT context{};
        EXCEPTION_POINTERS pointers{&record, &context};
        const std::string text = DescribeException(&pointers);
        std::ostringstream head;
        // The code is expected in lower-case hex without a prefix, as in "(c0000005)". Its name
        // comes from GetExceptionCodeName itself, so wrong names are not noticed here but in
        // FlagsAndDurationsAndCodeNames.
        head << "(EEE) ------------ ERROR ------------ (EEE)\nError code (" << std::hex << c.code << ") : "
             << GetExceptionCodeName(c.code)
             << "\nAt address 0x0000000000000010 inside  loaded at base address 0x0000000000000000\n";
        EXPECT_EQ(text, head.str() + c.expectedTail);
    }
}

TEST(BugReportText, AddressInsideAModuleNamesItAndItsBase)
{
    // With the address of a real function the module lookup succeeds, the counterpart to the
    // address 0x10 above.
    FakeCrash crash(0xC0000094, {}, reinterpret_cast<const void*>(&ReportedFunction));
    const std::string text = DescribeException(&crash.pointers);
    EXPECT_TRUE(std::regex_search(text, std::regex(" inside /[^\n]*Common_Crash_tests loaded at base address 0x[0-9A-F]{16}\n")))
        << text;
}

TEST(BugReportText, FlagsAndDurationsAndCodeNames)
{
    // Either unwinding bit, 0x02 or 0x20, replaces IS_DISPATCHING, and 0x20 also names the target
    // unwind. The last value combines three bits: 0x19 = 0x01 + 0x08 + 0x10. Each name is followed
    // by a space, the last one too.
    const std::pair<DWORD, const char*> flags[] = {
        {0x00, "IS_DISPATCHING "},
        {0x02, "IS_UNWINDING "},
        {0x20, "IS_UNWINDING IS_TARGET_UNWIND "},
        {0x19, "IS_DISPATCHING EXCEPTION_NONCONTINUABLE EXCEPTION_STACK_INVALID EXCEPTION_NESTED_CALL "},
    };
    for (const auto& [value, text] : flags)
        EXPECT_EQ(DescribeExceptionFlags(value), text) << value;

    // Milliseconds are cut to whole seconds and parts that are zero are left out, so 999 gives an
    // empty text. 7322000 ms are 7322 s = 2 * 3600 + 2 * 60 + 2. A part of one takes the singular.
    const std::pair<int, const wchar_t*> durations[] = {
        {0, L""}, {999, L""}, {1000, L"1 second "}, {65000, L"1 minute 5 seconds "}, {3600000, L"1 hour "},
        {7322000, L"2 hours 2 minutes 2 seconds "}, {3660000, L"1 hour 1 minute "},
    };
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(FormatDuration(ms), text) << ms;

    const std::pair<DWORD, const char*> names[] = {
        {0xC0000005, "ACCESS_VIOLATION"}, {0x80000003, "BREAKPOINT"}, {0xC00000FD, "STACK_OVERFLOW"},
        {0xE06D7363, "CXX_EXCEPTION"}, {0xC0000094, "INT_DIVIDE_BY_ZERO"}, {0xE0F0F0F1, "Unknown exception"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(GetExceptionCodeName(code), name) << std::hex << code;
}

TEST(BugReportStack, NoFramesGivesTheHeadingsOnly)
{
    // With a count of zero the null arrays are not read, and the headings still appear.
    EXPECT_EQ(SymbolHandler::GetStackDetails(nullptr, nullptr, 0),
              "\r\nCall stack:\r\nAddress   Frame     Function      SourceFile\r\n");
}

// Starts each test with an empty dump folder and the standard level. Both matter: the tests count
// files and expect suffixes such as "_2", and the level is shared by the whole process, so one
// test's choice would carry over to the next.
class BugReportFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearDumpFolder();
        MiniDumpGenerator::SetStandardMinidumpAsDefault();
    }
    void TearDown() override { MiniDumpGenerator::SetStandardMinidumpAsDefault(); }

    // The tests build the expected file names from this, which works because the tagged name stays
    // the same from call to call.
    std::string Name() const { return String::ToUtf8(MiniDumpGenerator::GetTaggedDumpFileName()); }
};

TEST_F(BugReportFiles, AllLevelsGiveThreeDumpsThreeReportsAndThreeLogEntries)
{
    FakeCrash crash(EXCEPTION_ACCESS_VIOLATION, {0, 0x10}, nullptr);
    // The order counts: the log is expected to list basic, standard and detailed in the order in
    // which they are written here.
    const std::pair<void (*)(), const char*> levels[] = {
        {&MiniDumpGenerator::SetBasicMinidumpAsDefault, "_basic"},
        {&MiniDumpGenerator::SetStandardMinidumpAsDefault, "_standard"},
        {&MiniDumpGenerator::SetDetailedMinidumpAsDefault, "_detailed"},
    };
    for (const auto& [set, suffix] : levels) {
        set();
        WriteBugReport(&crash.pointers, MiniDumpGenerator::GetDefaultMinidumpType());
    }
    for (const auto& [set, suffix] : levels) {
        const auto dump = DumpFolder() / (Name() + suffix + ".dmp");
        const std::string text = ReadFile(dump);
        // rfind with position 0 can match at the start alone, so this tests for a prefix without
        // searching the whole dump.
        EXPECT_EQ(text.rfind("QYR-MINIDUMP 1\n", 0), 0u) << dump;
        EXPECT_NE(text.find("[Stack] thread"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(stat(dump.c_str(), &info), 0);
        // The mask removes the file type bits; what remains must let the owner read and write and
        // give others nothing, as a dump holds process memory.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    const std::string report = ReadFile(DumpFolder() / (Name() + ".txt"));
    // Each level has its own dump file, but the three reports are appended to one text file.
    EXPECT_EQ(CountOf(report, "//=====================================================\r\nDate "), 3);
    EXPECT_EQ(CountOf(report, "Exception code: C0000005 ACCESS_VIOLATION\r\n"), 3);

    const auto logs = FilesInDumpFolder(".txt");
    std::string log;
    // Reports and the generation log share the folder and the extension; the log is told apart by
    // its prefix.
    for (const auto& file : logs) {
        if (file.filename().string().rfind("LogGenerationReport_", 0) == 0)
            log = ReadFile(file);
    }
    // The name contains characters with a meaning in a regex, such as brackets, so each gets a
    // backslash: "[3" becomes "\[3". The ".*" before the later entries stands for the name that
    // begins them, and cannot cross a line end, as the dot does not match one.
    const std::regex entries("^" + std::regex_replace(Name(), std::regex(R"([\[\].+()])"), R"(\$&)") +
                             "==>\\[Basic bug report created in [^\\]]*\\]\r\n\t\r\n.*"
                             "==>\\[Standard bug report created in [^\\]]*\\]\r\n\t\r\n.*"
                             "==>\\[Detailed bug report created in [^\\]]*\\]\r\n\t\r\n$");
    // regex_match has to cover the whole log, so a fourth entry or stray text would fail.
    EXPECT_TRUE(std::regex_match(log, entries)) << log;

    struct stat folder {};
    ASSERT_EQ(stat(DumpFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(BugReportFiles, SecondCrashKeepsTheFirstDumpAndAppendsItsReport)
{
    FakeCrash first(EXCEPTION_ACCESS_VIOLATION, {0, 0x10}, nullptr);
    FakeCrash second(EXCEPTION_INT_DIVIDE_BY_ZERO, {}, nullptr);
    WriteBugReport(&first.pointers, MiniDumpGenerator::GetDefaultMinidumpType());
    const std::string firstDump = ReadFile(DumpFolder() / (Name() + "_standard.dmp"));
    WriteBugReport(&second.pointers, MiniDumpGenerator::GetDefaultMinidumpType());

    // The first dump must be unchanged byte for byte; the second crash goes to a file with "_2"
    // added. The text report behaves differently and grows, with the earlier crash first.
    EXPECT_EQ(ReadFile(DumpFolder() / (Name() + "_standard.dmp")), firstDump);
    EXPECT_NE(firstDump.find("Code: 0xc0000005"), std::string::npos);
    EXPECT_NE(ReadFile(DumpFolder() / (Name() + "_standard_2.dmp")).find("Code: 0xc0000094"), std::string::npos);
    const std::string report = ReadFile(DumpFolder() / (Name() + ".txt"));
    EXPECT_LT(report.find("ACCESS_VIOLATION"), report.find("INT_DIVIDE_BY_ZERO"));
}

TEST_F(BugReportFiles, AReportTheDiskDoesNotTakeIsNotAnnouncedAsCreatedAndKeepsTheEarlierReports)
{
    FakeCrash first(EXCEPTION_ACCESS_VIOLATION, {0, 0x10}, nullptr);
    FakeCrash second(EXCEPTION_INT_DIVIDE_BY_ZERO, {}, nullptr);
    const auto report = DumpFolder() / (Name() + ".txt");
    ::testing::internal::CaptureStderr();
    // Written without a limit, this shows that the success message does appear when the disk takes
    // the report, so its absence later means something.
    WriteBugReport(&first.pointers, MiniDumpGenerator::GetDefaultMinidumpType());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Report file created.\n"), std::string::npos);
    const std::string earlier = ReadFile(report);
    ASSERT_NE(earlier.find("ACCESS_VIOLATION"), std::string::npos);
    // Declared outside the block so that the size limit covers the second report alone and is gone
    // when the results are checked.
    std::string said;
    {
        // The disk takes a hundred bytes more: not the second report.
        Win32Testing::ScopedFileSizeLimit disk(earlier.size() + 100);
        // Without a working limit the second report would simply succeed and the test would show
        // nothing.
        ASSERT_TRUE(disk.Active());
        ::testing::internal::CaptureStderr();
        WriteBugReport(&second.pointers, MiniDumpGenerator::GetDefaultMinidumpType());
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(said.find("Report file created."), std::string::npos) << said;
    // "File too large" is the system's text for EFBIG, so the reason for the failure must reach
    // the message.
    EXPECT_NE(said.find("The report file could not be written: File too large\n"), std::string::npos) << said;
    // Checks the start of the file only: a part of the second report may follow the first.
    EXPECT_EQ(ReadFile(report).rfind(earlier, 0), 0u) << "the earlier report stays whole";
}

TEST_F(BugReportFiles, PlainMinidumpNeverReplacesAnEarlierOne)
{
    MiniDumpGenerator::CreateMiniDump();
    MiniDumpGenerator::CreateMiniDump();
    EXPECT_EQ(FilesInDumpFolder(".dmp").size(), 2u);
    EXPECT_FALSE(ReadFile(DumpFolder() / (Name() + "_2.dmp")).empty());
}

TEST_F(BugReportFiles, GenerationLogLineOfAQuickReportHasNoDuration)
{
    // The start time is now, so less than a second has passed and FormatDuration gives an empty
    // text; hence "created in ]" in the line below. "Standard" comes from the level chosen in
    // SetUp.
    EXPECT_FALSE(LogReportGeneration(std::chrono::steady_clock::now()));
    std::string log;
    for (const auto& file : FilesInDumpFolder(".txt"))
        log = ReadFile(file);
    EXPECT_EQ(log, Name() + "==>[Standard bug report created in ]\r\n\t\r\n");
}

TEST_F(BugReportFiles, FakedDumpPrintsItsLinesAndWritesNothing)
{
    const std::wstring path = String::FromUtf8((DumpFolder() / "faked.dmp").string());
    HANDLE file = Win32Crash::CreateDumpFile(path.c_str(), true);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A switch for the whole process: it is turned off again before the checks, or later tests
    // would write no dumps.
    MiniDumpGenerator::SetFakeWriteDump(true);
    ::testing::internal::CaptureStdout();
    MiniDumpGenerator::WriteMinidump(file, nullptr, MiniDumpGenerator::GetStandardMinidumpType());
    const std::string out = ::testing::internal::GetCapturedStdout();
    MiniDumpGenerator::SetFakeWriteDump(false);
    Win32Crash::CloseDumpFile(file);
    // Only the handle was passed, yet the path is printed, so the writer has to find the path from
    // the handle.
    EXPECT_EQ(out, "Writing minidump ... \n\n" + (DumpFolder() / "faked.dmp").string() + "\nMinidump faked.\n");
    EXPECT_EQ(ReadFile(DumpFolder() / "faked.dmp"), "");
}

TEST(DumpNames, TaggedNameCarriesApplicationVersionAndTime)
{
    const std::string name = String::ToUtf8(MiniDumpGenerator::GetTaggedDumpFileName());
    // The numbers in the brackets are not padded, so each may have one or two digits.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Common_Crash_tests_.+_\[[0-9]{1,2}-[0-9]{1,2}_[0-9]{1,2}-[0-9]{1,2}-[0-9]{1,2}\])")))
        << name;
    // Dump, report and log entry of one run are matched by this name, so it must not change
    // between calls.
    EXPECT_EQ(MiniDumpGenerator::GetTaggedDumpFileName(), MiniDumpGenerator::GetTaggedDumpFileName());
}

} // namespace

} // namespace BugReportTests
