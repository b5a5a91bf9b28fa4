/*
 * Checks the logging helpers: the entry and exit lines of a scope, the pairing of parameter names
 * with values, and the rendering of values as text. The tests are tables of rows; where log
 * records are compared, each row gets its own LogFixture, so that the exact list of lines can be
 * demanded.
 */
#include "KeelsonTestSupport.h"

#include "Keelson/ScopedLog.h"

#include <gtest/gtest.h>

#include <stdexcept>

using KeelsonTest::LogFixture;
using Qyr::Tem::Kelvo::ScopedLog;

namespace {

void ReturnsNormally()
{
    ScopedLog log(L"Trace::Normal");
}

void Throws()
{
    ScopedLog log(L"Trace::Throws");
    throw std::runtime_error("x");
}

// The scope inside the destructor ends normally, yet its exit is still reported as "during stack
// unwinding", because the exception that destroys the object is in flight at that moment.
struct LogsInDestructor {
    ~LogsInDestructor() { ScopedLog log(L"Trace::Destructor"); }
};

void UnwindsThroughADestructor()
{
    LogsInDestructor object;
    throw std::runtime_error("y");
}

} // namespace

TEST(ScopedLog, EntryAndExitLinesForReturnExceptionAndDestructorDuringUnwinding)
{
    struct Row {
        const char* name;
        void (*call)();
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"normal return", &ReturnsNormally, {">> Trace::Normal", "<< Trace::Normal"}},
        {"exception", &Throws, {">> Trace::Throws", "<< during stack unwinding: Trace::Throws", "<< Trace::Throws"}},
        {"destructor during unwinding",
         &UnwindsThroughADestructor,
         {">> Trace::Destructor", "<< during stack unwinding: Trace::Destructor", "<< Trace::Destructor"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogFixture fixture;
        // The exception has to be caught before the lines are compared, since the exit lines are
        // written while the stack unwinds towards this handler.
        try {
            row.call();
        } catch (const std::exception&) {
        }
        EXPECT_EQ(fixture.Lines(), row.lines);
        for (const auto& record : fixture.Records()) {
            EXPECT_EQ(record.source, "Tem_Kelvo");
            EXPECT_EQ(record.category, "Method invocation");
        }
    }
}

TEST(LogFuncParams, NamesAndValuesPairUp)
{
    struct Row {
        const char* names;
        std::initializer_list<std::string> values;
        const char* line;
    };
    // Names are split at commas, with or without a blank after them, and paired with the values in
    // order. The number of values decides the length: a surplus value appears with an empty name
    // ("=2"), and surplus names are dropped.
    const Row rows[] = {
        {"a, b", {"1", "2"}, "F(a=1, b=2);"},
        {"a,b", {"1", "2"}, "F(a=1, b=2);"},
        {"a", {"1", "2"}, "F(a=1, =2);"},
        {"a, b, c", {"1"}, "F(a=1);"},
        {"", {}, "F();"},
        {"text", {ToLogString(std::string("x"))}, "F(text=\"x\");"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        LogFixture fixture;
        LogFuncParams("F", row.names, row.values);
        const auto records = fixture.Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, row.line);
        EXPECT_EQ(records[0].category, "Method parameter");
        EXPECT_EQ(records[0].source, "Tem_Kelvo");
    }
}

TEST(ToLogString, TextsAreQuotedWithControlCharactersEscaped)
{
    struct Row {
        std::string made;
        std::string expected;
    };
    // A single text is put in quotes, and quotes inside it stay as they are. The elements of a
    // text list are not quoted, but their control characters are still escaped. Doubles show six
    // significant digits, so 123456789.0 becomes 1.23457e+08.
    const Row rows[] = {
        {ToLogString("x"), "\"x\""},
        {ToLogString(std::string("say \"hi\"")), "\"say \"hi\"\""},
        {ToLogString(std::wstring(L"wide")), "\"wide\""},
        {ToLogString(std::wstring(L"\u0141x")), "\"Ax\""},   // U+0141 keeps its low byte 0x41
        {ToLogString(std::string("a\r\nforged line")), "\"a\\r\\nforged line\""},
        {ToLogString(std::string("tab\there\x01\x7f")), "\"tab\\there\\x01\\x7F\""},
        {ToLogString(std::wstring(L"\u010A")), "\"\\n\""},   // narrows to a line feed: escaped too
        {ToLogString(true), "true"},
        {ToLogString(false), "false"},
        {ToLogString(std::vector<double>{1.5, 2, 0.25}), "1.5,2,0.25"},
        {ToLogString(std::vector<double>{0.1, 1e-7, 123456789.0}), "0.1,1e-07,1.23457e+08"},
        {ToLogString(std::vector<double>{}), ""},
        {ToLogString(std::vector<std::string>{"a", "b c", "d\ne"}), "a,b c,d\\ne"},
        {ToLogString(std::vector<std::string>{}), ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.made, row.expected);
}
