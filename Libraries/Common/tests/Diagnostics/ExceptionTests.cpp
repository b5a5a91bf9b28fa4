/*
 * Checks the exception classes for errors and warnings: severity, code, message, throw location,
 * attached values and the pointer that GetLast returns. That pointer is a slot kept per thread,
 * one for errors and one for warnings. Constructing an object from a message registers it in its
 * slot, destroying the registered object sets the slot to null, and copying or assigning leaves
 * the slot as it is. The fixture uses the same rule to empty both slots before a test body runs.
 */
#include "Diagnostics/Exception.h"

#include <boost/exception/diagnostic_information.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace ExceptionTests {

using namespace Qyr::Oskel::Exception;

namespace {

// Clears the calling thread's slots so that each test starts from null.
class ExceptionsTest : public ::testing::Test {
protected:
    // A new object takes over the slot whatever it held, and its destruction at the closing brace
    // leaves null, so one temporary of each class is enough.
    void SetUp() override
    {
        { Error e(""); }
        { Warning w(""); }
        ASSERT_EQ(Error::GetLast(), nullptr);
        ASSERT_EQ(Warning::GetLast(), nullptr);
    }
};

} // namespace

TEST_F(ExceptionsTest, SeverityAndCodeOfEachClass)
{
    EXPECT_EQ(Error("e").GetSeverity(), Severity::Fatal);
    EXPECT_EQ(ErrorWithCode(4002, "c").GetSeverity(), Severity::Fatal);
    EXPECT_EQ(ErrorWithCode(4002, "c").GetErrorCode(), 4002);
    EXPECT_EQ(Warning("w").GetSeverity(), Severity::Warning);
}

TEST_F(ExceptionsTest, SeverityTexts)
{
    struct Row { const char* name; Severity value; const char* text; };
    // The last row casts 2, which is no named severity, and expects a fallback text instead of a
    // failure.
    const Row rows[] = {
        {"fatal", Severity::Fatal, "Fatal"},
        {"warning", Severity::Warning, "Warning"},
        {"out of range", static_cast<Severity>(2), "Unknown"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SeverityText(row.value), row.text) << row.name;
}

TEST_F(ExceptionsTest, WhatGivesTheMessageUnchangedAndCategoryIsEmpty)
{
    EXPECT_STREQ(Error("Disk full").what(), "Disk full");
    EXPECT_STREQ(Warning("").what(), "");
    EXPECT_EQ(Error("x").GetCategory(), "");
    EXPECT_EQ(Warning("x").GetCategory(), "");
}

TEST_F(ExceptionsTest, HandlersCatchByTheirClass)
{
    // True only if the Error handler matches. An ErrorWithCode gets there through its base class,
    // while a Warning falls to the catch-all and gives false, as does a thrower that throws
    // nothing.
    auto caughtAsError = [](auto thrower) {
        try { thrower(); } catch (const Error&) { return true; } catch (...) { return false; }
        return false;
    };
    EXPECT_TRUE(caughtAsError([] { QYR_THROW(ErrorWithCode(1, "c")); }));
    EXPECT_FALSE(caughtAsError([] { QYR_THROW(Warning("w")); }));

    // The thrower runs anew for each base, so 3 means that all three handlers matched. A base that
    // is missing or ambiguous would not lower the count: the exception would leave the lambda and
    // fail the test.
    auto caughtByAllBases = [](auto thrower) {
        int caught = 0;
        try { thrower(); } catch (const HandledException&) { ++caught; }
        try { thrower(); } catch (const std::exception&) { ++caught; }
        try { thrower(); } catch (const boost::exception&) { ++caught; }
        return caught;
    };
    EXPECT_EQ(caughtByAllBases([] { QYR_THROW(Error("e")); }), 3);
    EXPECT_EQ(caughtByAllBases([] { QYR_THROW(Warning("w")); }), 3);
}

TEST_F(ExceptionsTest, ThrowSiteAttachesLocationForGetOrigin)
{
    int line = 0;
    try {
        // Gives the line of the throw just below, so the two statements must stay on adjacent
        // lines.
        line = __LINE__ + 1;
        QYR_THROW(Error("located"));
    } catch (const Error& e) {
        const std::string origin = e.GetOrigin();
        // rfind with position 0 can match only at the start, so this checks that the origin begins
        // with the file name.
        EXPECT_EQ(origin.rfind(__FILE__, 0), 0u) << origin;
        EXPECT_NE(origin.find(" (" + std::to_string(line) + ") : "), std::string::npos) << origin;
        EXPECT_NE(origin.find("ThrowSiteAttachesLocationForGetOrigin"), std::string::npos) << origin;
    }
    // The location comes from the throwing macro, so an object that was only constructed has none.
    EXPECT_EQ(Error("no location").GetOrigin(), "");
}

TEST_F(ExceptionsTest, CopiesShareAttachedValues)
{
    Error original("a");
    Error copy(original);
    // Boost exceptions share one container of attached values between copies, but only if it
    // existed before copying. A container first created by this statement would belong to the copy
    // alone, so the check also relies on the constructor having attached something.
    copy << Report("crash report");
    ASSERT_NE(boost::get_error_info<Report>(original), nullptr);
    EXPECT_EQ(*boost::get_error_info<Report>(original), "crash report");
    EXPECT_STREQ(copy.what(), "a");

    Error other("b");
    other = original;
    EXPECT_STREQ(other.what(), "a");
    EXPECT_EQ(*boost::get_error_info<Report>(other), "crash report");

    ErrorWithCode coded(7, "c");
    ErrorWithCode moved(std::move(coded));
    EXPECT_EQ(moved.GetErrorCode(), 7);
    EXPECT_STREQ(moved.what(), "c");
}

TEST_F(ExceptionsTest, DiagnosticTextShowsSeverityAndCode)
{
    // The message "coded" contains neither expected text, so both must come from the other values
    // of the exception.
    const std::string text = boost::diagnostic_information(ErrorWithCode(4002, "coded"));
    EXPECT_NE(text.find("Fatal"), std::string::npos) << text;
    EXPECT_NE(text.find("4002"), std::string::npos) << text;
}

TEST_F(ExceptionsTest, LastErrorSlotFollowsConstructionAndDestruction)
{
    // Heap objects let the test destroy the older error first, which automatic variables would not
    // allow.
    auto first = std::make_unique<Error>("first");
    EXPECT_EQ(Error::GetLast(), first.get());
    auto second = std::make_unique<Error>("second");
    EXPECT_EQ(Error::GetLast(), second.get());
    // The slot points to the second error by now, so destroying the first must not clear it.
    first.reset();
    EXPECT_EQ(Error::GetLast(), second.get());
    second.reset();
    EXPECT_EQ(Error::GetLast(), nullptr) << "the older error is not restored";
}

TEST_F(ExceptionsTest, CopiesLeaveTheSlotAlone)
{
    Error original("original");
    {
        Error copy(original);
        EXPECT_EQ(Error::GetLast(), &original);
        Error assigned("assigned");
        EXPECT_EQ(Error::GetLast(), &assigned);
        // Assignment changes the content of the object but not its address, and the slot holds the
        // address.
        assigned = original;
        EXPECT_EQ(Error::GetLast(), &assigned);
    }
    // The copy's destruction did not touch the slot; "assigned" cleared its own registration.
    EXPECT_EQ(Error::GetLast(), nullptr);

    Error again("again");
    { Error copy(again); }
    // Null here would mean that the destructor of the copy cleared a registration that was not its
    // own.
    EXPECT_EQ(Error::GetLast(), &again);
}

TEST_F(ExceptionsTest, ErrorsAndWarningsHaveSeparateSlots)
{
    ErrorWithCode coded(3, "coded");
    EXPECT_EQ(Error::GetLast(), &coded);
    EXPECT_EQ(Warning::GetLast(), nullptr);
    Warning warning("warn");
    EXPECT_EQ(Warning::GetLast(), &warning);
    EXPECT_EQ(Error::GetLast(), &coded);
}

TEST_F(ExceptionsTest, SlotsArePerThread)
{
    Error mine("mine");
    // Starts as a non-null pointer, so that null after the join proves the other thread ran and
    // found its own slot empty.
    Error* seenThere = &mine;
    std::thread([&] { seenThere = Error::GetLast(); }).join();
    EXPECT_EQ(seenThere, nullptr);
    EXPECT_EQ(Error::GetLast(), &mine);
}

} // namespace ExceptionTests
