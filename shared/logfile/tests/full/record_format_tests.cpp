// The text of a record line: layout, level letters, category names, formatting.
#include "log_test_support.h"

#include "Qyr/Logging/FileLogWriter/TextLogWriter.h"
#include "Qyr/Logging/FileLogWriter/TextLogWriterImpl.h"

#include <processthreadsapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace Record_format_testsLocal {

using namespace Qyr::Logging::FileLogWriter;
using LogTests::ReadLines;
using LogTests::ScratchFolder;
using LogTests::Wide;

TEST(RecordLine, DefaultPatternLaysOutDateTimeLevelThreadProcessAndText)
{
    ScratchFolder scratch;
    std::string path = scratch / "Tune.log";
    {
        // The inner scope destroys the writer before the file is read back.
        NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, nullptr);
        writer.Write(4, 0x1000, L"TaskRunner", L"Slit not present");
    }
    std::string content = LogTests::ReadFile(path);
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%y-%m-%d", &local);
    // Date, thread id and process id are compared by value, since the test can find them out
    // itself. The clock time and the offset from UTC are matched by their shape alone, because the
    // exact moment of writing is not known here.
    const std::string expected = std::string("^") + date + "\\t\\d\\d:\\d\\d:\\d\\d\\.\\d{6}[+-]\\d\\d:\\d\\d\\tE\\t" +
                                 std::to_string(GetCurrentThreadId()) + "\\t" + std::to_string(getpid()) +
                                 "\\tInternal error\\tTaskRunner\\tSlit not present\\r\\n$";
    EXPECT_TRUE(std::regex_match(content, std::regex(expected))) << content;
}

TEST(RecordLine, LevelLettersAndCategoryNames)
{
    struct Case {
        const char* name;
        unsigned severity;
        unsigned category;
        const char* text;   // level letter, tab, category names
    };
    // Severities 1, 2 and 4 give I, W and E, and the others tried here give C. Names of known
    // category bits are joined with semicolons in the order of the name table. Bits without a name
    // are gathered in one last entry as an eight-digit mask: 0x00100001 gives "State changes" and
    // then "Undefined category[0x00100000]". Zero gives the entry without a mask.
    const Case cases[] = {
        {"info", 1, 0x00000001, "I\tState changes"},
        {"warning", 2, 0x02000000, "W\tDeveloper specific 2"},
        {"error", 4, 0x00001000, "E\tInternal error"},
        {"fatal", 8, 0x00001000, "C\tInternal error"},
        {"severity 16 is critical", 16, 0x1000, "C\tInternal error"},
        {"severity 0 is critical", 0, 0x1000, "C\tInternal error"},
        {"two names in table order", 1, 0x00001001, "I\tState changes;Internal error"},
        {"table order, not bit order", 1, 0x01000800 | 0x4, "I\tMethod invocation;Process flow or points passed in code (obsolete);Developer specific 1"},
        {"unknown bits after names", 1, 0x00100001, "I\tState changes;Undefined category[0x00100000]"},
        {"only unknown bits", 1, 0x00300000, "I\tUndefined category[0x00300000]"},
        {"zero", 1, 0, "I\tUndefined category"},
        {"all (general)", 1, 0xff0fffff, "I\tAll"},
        {"all (every bit)", 1, 0xffffffff, "I\tAll"},
        {"all and an unknown bit", 1, 0xff1fffff, "I\tAll;Undefined category[0x00100000]"},
    };
    ScratchFolder scratch;
    std::string path = scratch / "levels.log";
    {
        // One writer takes all the cases in order, so line i of the file belongs to case i.
        NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 3, L"%L\t%v");
        for (const auto& c : cases)
            writer.Write(c.severity, c.category, L"src", L"msg");
    }
    auto lines = ReadLines(path);
    // An ASSERT and not an EXPECT, because the loop below uses the line number as an index into
    // the cases; with extra lines it would read past the end of the array.
    ASSERT_EQ(std::size(cases), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::string(cases[i].text) + "\tsrc\tmsg", lines[i]) << cases[i].name;
}

TEST(CategoryNames, SetIdsSelectTheTables)
{
    // The first argument selects the table, the second the bits. 0x3 has two bits set and so
    // yields two names joined with a semicolon.
    EXPECT_STREQ(L"Startup/shutdown of infra based services;Load/unload of infra libraries/applications",
                 GetCategoryName(0x5F425713, 0x3));
    EXPECT_STREQ(L"Internal commands for configuration processing by Glimrod;Brick lifecycle information",
                 GetCategoryName(0x5F4257F5, 0x14000000));
    EXPECT_STREQ(L"Internal error", GetCategoryName(0x5F425731, 0x1000));
    EXPECT_STREQ(L"Internal error", GetCategoryName(0x5F4257E1, 0x1000));
    // A set id without a table gives a null pointer, which callers have to check for. The next
    // line shows the exception: with every bit set the answer is "All", whatever the set.
    EXPECT_EQ(nullptr, GetCategoryName(0x12345678, 0x1000));
    EXPECT_STREQ(L"All", GetCategoryName(0x12345678, 0xffffffff)) << "all, for every set";
    // The text is cached: the same pointer comes back.
    EXPECT_EQ(GetCategoryName(0x5F4257F4, 0x3003), GetCategoryName(0x5F4257F4, 0x3003));
}

TEST(CategoryNames, RepeatedAndAlternatingLookupsOfOneThreadEachGetTheirOwnName)
{
    // The same category in the two tables, each asked twice in a row and in turn, as a writer
    // alternating between categories asks; then on a thread of its own.
    struct Lookup {
        std::uint32_t set;
        std::uint32_t category;
        // Null stands for a lookup that is expected to return no name.
        const char* name;
    };
    // The order is the point of the test. 0x1000 means something else in each of the two sets, so
    // a remembered result that compared the category alone would return the wrong name when the
    // set changes. The unknown set between two requests for "State changes" checks that an answer
    // of null does not linger.
    const Lookup lookups[] = {
        {0x5F425713, 0x1000, "Component Binding get/query requests"},
        {0x5F425713, 0x1000, "Component Binding get/query requests"},
        {0x5F425731, 0x1000, "Internal error"},
        {0x5F425731, 0x1000, "Internal error"},
        {0x5F425713, 0x1000, "Component Binding get/query requests"},
        {0x5F425731, 0x1, "State changes"},
        {0x5F425713, 0x1, "Startup/shutdown of infra based services"},
        {0x12345678, 0x1, nullptr},
        {0x5F425731, 0x1, "State changes"},
        {0x5F425731, 0, "Undefined category"},
        {0x5F425731, 0x1, "State changes"},
    };
    // Copies each name into a string right after its lookup, so a later lookup cannot change what
    // was collected. Null becomes "(none)", since a string cannot be built from a null pointer.
    auto askAll = [&lookups] {
        std::vector<std::string> got;
        for (const auto& l : lookups) {
            const char* name = GetCategoryNameUtf8(l.set, l.category);
            got.push_back(name ? name : "(none)");
        }
        return got;
    };
    std::vector<std::string> expected;
    for (const auto& l : lookups)
        expected.push_back(l.name ? l.name : "(none)");
    EXPECT_EQ(askAll(), expected);
    std::vector<std::string> onOtherThread;
    // The join comes before the comparison, so the vector is complete and no longer in use by the
    // other thread.
    std::thread([&] { onOtherThread = askAll(); }).join();
    EXPECT_EQ(onOtherThread, expected);
}

TEST(RecordLine, AChildMadeByForkWritesItsOwnProcessId)
{
    ScratchFolder scratch;
    std::string path = scratch / "fork.log";
    pid_t child = -1;
    {
        // The process id appears twice, plain and padded to eight characters, so both forms are
        // checked for the right number after the fork.
        NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 0, L"%P|%8P|%v");
        // Written before the fork on purpose: a process id remembered from this record would be
        // inherited by the child and show up in its line.
        writer.Write(1, 1, L"S", L"parent before");
        child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            writer.Write(1, 1, L"S", L"child");
            // Ends the child on the spot. Returning instead would run the writer's destructor and
            // the rest of the test program a second time.
            _exit(0);
        }
        int status = -1;
        pid_t done = 0;
        // waitpid returns 0 while the child is still running, so this looks every 10 ms for up to
        // 3000 rounds, about 30 s. A child that hangs after the fork therefore cannot block the
        // whole test run.
        for (int i = 0; i < 3000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still 0 means that the time ran out. The child is ended so that it does not linger, and
        // the assertion below then fails because 0 is not its process id.
        if (done == 0)
            kill(child, SIGKILL);
        ASSERT_EQ(done, child) << "the child did not end within 30 s";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        writer.Write(1, 1, L"S", L"parent after");
    }
    // Builds the expected line with the padding on the left: process id 4321 gives "4321", a bar,
    // four blanks, "4321", a bar and the record text. An id of eight or more digits gets no
    // blanks.
    auto line = [](pid_t pid, const char* text) {
        std::string digits = std::to_string(pid);
        return digits + "|" + std::string(digits.size() < 8 ? 8 - digits.size() : 0, ' ') + digits +
               "|State changes\tS\t" + text;
    };
    // The order is fixed, because the parent writes its second record after the child has ended.
    EXPECT_EQ(ReadLines(path),
              (std::vector<std::string>{line(getpid(), "parent before"), line(child, "child"), line(getpid(), "parent after")}));
}

TEST(RecordLine, PatternsCustomAndEmpty)
{
    ScratchFolder scratch;
    std::string custom = scratch / "custom.log", empty = scratch / "empty.log";
    {
        NonShareableTextLogWriter a(Wide(custom).c_str(), 1 << 20, 0, L"[%l] %v");
        a.Write(2, 0x1000, L"S", L"M");
        // An empty pattern is no request for empty lines: it selects the default layout, just as a
        // null pointer does.
        NonShareableTextLogWriter b(Wide(empty).c_str(), 1 << 20, 0, L"");
        b.Write(2, 0x1000, L"S", L"M");
    }
    EXPECT_EQ("[warning] Internal error\tS\tM\r\n", LogTests::ReadFile(custom));
    EXPECT_TRUE(std::regex_match(LogTests::ReadFile(empty),
                                 std::regex(R"(^\d\d-\d\d-\d\d\t[0-9:.]+[+-]\d\d:\d\d\tW\t\d+\t\d+\tInternal error\tS\tM\r\n$)")));
}

TEST(RecordLine, TextsAreUtf8)
{
    ScratchFolder scratch;
    std::string path = scratch / "utf8.log";
    {
        NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 0, L"%v");
        // The characters take two, three and four bytes in UTF-8, the last one lying above U+FFFF.
        writer.Write(1, 1, L"Stra\u00dfe", L"\u00b5m \u2192 \U0001F52C");
        writer.Write(1, 1, L"{0}", L"{} {:x} }{");   // braces are text, never a format
    }
    // The literal is broken after \x9f because the next letter, e, is itself a hexadecimal digit
    // and would otherwise be read as part of the escape.
    EXPECT_EQ("State changes\tStra\xc3\x9f" "e\t\xc2\xb5m \xe2\x86\x92 \xf0\x9f\x94\xac\r\n"
              "State changes\t{0}\t{} {:x} }{\r\n",
              LogTests::ReadFile(path));
}

TEST(WriteFormatted, WindowsFormatRulesAndTruncation)
{
    ScratchFolder scratch;
    std::string path = scratch / "formatted.log";
    {
        NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 0, L"%v");
        // In these wide formats %s and %c take wide arguments and %S and %C narrow ones. The cast
        // is needed as %I64d fetches 64 bits from the argument list; 1 shifted by 40 is
        // 1099511627776. %5.1f pads 3.1 to five characters, hence the extra blanks in the expected
        // line.
        writer.WriteFormatted(1, 1, L"F", L"%s=%d, %S, %c%C, %I64d, %5.1f%%", L"wide", 42, "narrow", L'w', 'n',
                              static_cast<long long>(1) << 40, 3.14159);
        writer.WriteFormatted(1, 1, L"F", L"%ls|%hs|%ws", L"l", "h", L"w");
        // Longer than a formatted message can be. The text is cut, and the record is still written
        // with its first 16,383 characters.
        std::wstring huge(20000, L'a');
        writer.WriteFormatted(1, 1, L"F", L"%s", huge.c_str());
    }
    auto lines = ReadLines(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("State changes\tF\twide=42, narrow, wn, 1099511627776,   3.1%", lines[0]);
    EXPECT_EQ("State changes\tF\tl|h|w", lines[1]);
    EXPECT_EQ("State changes\tF\t" + std::string(16383, 'a'), lines[2]) << "cut at 16,383 characters";
}

TEST(WriteErrors, NullTextsAreReportedAndDropped)
{
    ScratchFolder scratch;
    std::string path = scratch / "nulls.log";
    NonShareableTextLogWriter writer(Wide(path).c_str(), 1 << 20, 0, L"%v");
    // The capture covers just the two failing calls, so the single expected line also proves that
    // the second failure was kept quiet.
    testing::internal::CaptureStderr();
    writer.Write(1, 1, nullptr, L"lost");
    writer.Write(1, 1, L"src", nullptr);   // within a minute: not reported again
    std::string err = testing::internal::GetCapturedStderr();
    writer.Write(1, 1, L"src", L"kept");
    // The path is escaped before it goes into the expression, so that a dot or another special
    // character in the scratch folder's name matches only itself.
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(^\[\*\*\* LOG ERROR \*\*\*\] \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[)" +
                                                 std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                                                 R"(\] string pointer is null\n$)")))
        << err;
    // The writer is still alive here, so the record must already be in the file when Write
    // returns.
    auto lines = ReadLines(path);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("State changes\tsrc\tkept", lines[0]);
}

} // namespace Record_format_testsLocal
