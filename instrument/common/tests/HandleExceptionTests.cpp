#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/ScopedLog.h"
#include "Keelson/TypeNames.h"

#include "ComErrors/HResultException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using KeelsonTest::LogFixture;
namespace HandleExceptionTests {

using namespace Qyr::Tem::Kelvo;

namespace {

struct Outcome {
    std::string caughtType;   // empty: returned normally
    std::string message;
    int code = 0;
};

Outcome RunHandler(const std::function<void()>& thrower, bool rethrow)
{
    Outcome outcome;
    try {
        try {
            thrower();
        } catch (...) {
            HandleException(L"Test::Operation", rethrow);
        }
    } catch (const KelvoServerNotInstalledException& e) {
        outcome = {"KelvoServerNotInstalledException", e.what(), e.ErrorCode()};
    } catch (const KelvoException& e) {
        outcome = {"KelvoException", e.what(), e.ErrorCode()};
    } catch (...) {
        outcome = {"other", "", 0};
    }
    return outcome;
}

} // namespace

TEST(HandleException, ThrownKindsTimesRethrowFlag)
{
    const std::string hresultText = Qyr::HResultException(E_FAIL, std::string("broken")).what();
    struct Row {
        const char* name;
        std::function<void()> thrower;
        Outcome rethrown;
        std::string line;
    };
    const Row rows[] = {
        {"KelvoException", [] { throw KelvoException("k"); }, {"KelvoException", "k", 2000},
         "Test::Operation throws class Qyr::Tem::Kelvo::KelvoException: k"},
        {"server not installed", [] { throw KelvoServerNotInstalledException(); },
         {"KelvoServerNotInstalledException", "Server not installed.", 2002},
         "Test::Operation throws class Qyr::Tem::Kelvo::KelvoServerNotInstalledException: Server not installed."},
        {"runtime_error", [] { throw std::runtime_error("x"); }, {"KelvoException", "x", 2000},
         "Test::Operation throws class std::runtime_error: x"},
        {"HResultException", [] { throw Qyr::HResultException(E_FAIL, std::string("broken")); },
         {"KelvoException", hresultText, 2000}, "Test::Operation throws class Qyr::HResultException: " + hresultText},
        {"DewarpArgumentException", [] { throw DewarpArgumentException("d"); }, {"KelvoException", "d", 2000},
         "Test::Operation throws class Qyr::Tem::Kelvo::DewarpArgumentException: d"},
        {"integer", [] { throw 42; }, {"KelvoException", "Test::Operation failed due to unknown exception", 2000},
         "Test::Operation failed due to unknown exception"},
    };
    for (const Row& row : rows) {
        for (bool rethrow : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (rethrow ? " rethrown" : " handled"));
            LogFixture fixture;
            const Outcome outcome = RunHandler(row.thrower, rethrow);
            if (rethrow) {
                EXPECT_EQ(outcome.caughtType, row.rethrown.caughtType);
                EXPECT_EQ(outcome.message, row.rethrown.message);
                EXPECT_EQ(outcome.code, row.rethrown.code);
            } else {
                EXPECT_EQ(outcome.caughtType, "");
            }
            const auto records = fixture.Records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, row.line);
            EXPECT_EQ(records[0].source, "Tem_Kelvo");
            EXPECT_EQ(records[0].category, "Internal error");
        }
    }
}

TEST(HandleException, CallPatternLogsTraceBeforeTheErrorAndNestedLevelsOncePerLevel)
{
    LogFixture fixture;
    const auto inner = [] {
        try {
            ScopedLog log(L"Inner");
            throw std::runtime_error("deep");
        } catch (...) {
            HandleException(L"Inner", true);
            throw;
        }
    };
    try {
        try {
            ScopedLog log(L"Outer");
            inner();
        } catch (...) {
            HandleException(L"Outer", true);
            throw;
        }
    } catch (const KelvoException& e) {
        EXPECT_STREQ(e.what(), "deep");
    }
    EXPECT_EQ(fixture.Lines(), (std::vector<std::string>{">> Outer", ">> Inner", "<< during stack unwinding: Inner", "<< Inner",
                                                         "Inner throws class std::runtime_error: deep",
                                                         "<< during stack unwinding: Outer", "<< Outer",
                                                         "Outer throws class Qyr::Tem::Kelvo::KelvoException: deep"}));
}

TEST(HandleException, EmptyFunctionNameStartsTheLineWithTheRest)
{
    LogFixture fixture;
    try {
        throw 1;
    } catch (...) {
        HandleException(L"", false);
    }
    EXPECT_EQ(fixture.Lines(), std::vector<std::string>{" failed due to unknown exception"});
}

namespace {
enum class Colour { Red };
struct PlainRecord {
};
} // namespace

TEST(PortingHelpers, TypeNamesCarryTheClassKeyAndLibraryTextsAreTheKnownOnes)
{
    struct Row {
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {Porting::TypeName(typeid(KelvoException)), "class Qyr::Tem::Kelvo::KelvoException"},
        {Porting::TypeName(typeid(std::runtime_error)), "class std::runtime_error"},
        {Porting::TypeName(typeid(PlainRecord)), "class HandleExceptionTests::(anonymous namespace)::PlainRecord"},
        {Porting::TypeName(typeid(Colour)), "enum HandleExceptionTests::(anonymous namespace)::Colour"},
        {Porting::TypeName(typeid(int)), "int"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.name, row.expected);
    struct Text {
        void (*thrower)();
        const char* text;
    };
    const Text texts[] = {{&Porting::ThrowInvalidMapKey, "invalid map<K, T> key"},
                          {&Porting::ThrowInvalidVectorSubscript, "invalid vector<T> subscript"}};
    for (const Text& t : texts) {
        try {
            t.thrower();
            ADD_FAILURE();
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), t.text);
        }
    }
}

} // namespace HandleExceptionTests
