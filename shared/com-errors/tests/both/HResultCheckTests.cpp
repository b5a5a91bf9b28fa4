// HResultCheck and ThrowIfFailed: which HRESULTs throw and where the exception's values come from.
#include "ComErrors/HResultException.h"
#include "../ErrorObjects.h"

#include <gtest/gtest.h>

using Qyr::HResultCheck;
using Qyr::HResultException;

namespace {

// Runs f and hands back a copy of the HResultException it throws, so that a test can check the
// fields after the handler has ended. An exception of another type passes through to the test. If
// f returns normally, the failure is recorded with ADD_FAILURE, because FAIL cannot be used in a
// function that returns a value, and a stand-by S_OK exception lets the test go on.
template <typename F>
HResultException Caught(F f)
{
    try {
        f();
    } catch (const HResultException& e) {
        return e;
    }
    ADD_FAILURE() << "no HResultException";
    return HResultException(S_OK);
}

} // namespace

TEST(HResultCheck, OnlyNegativeResultsThrowAndSuccessesLeaveTheErrorObject)
{
    // Set once, before the loop: if one of the success paths below took the object, the check
    // after the loop would find it gone.
    SetThreadErrorObject(L"src", L"left alone");
    // The last two are successes other than zero (S_FALSE is 1), so a test for "not S_OK" in place
    // of "negative" would throw here.
    for (HRESULT ok : {S_OK, S_FALSE, MK_S_MONIKERALREADYREGISTERED}) {
        EXPECT_NO_THROW(HResultCheck{ok});
        EXPECT_NO_THROW(Qyr::ThrowIfFailed(ok, "description"));
        HResultCheck check;
        EXPECT_NO_THROW(check = ok);
        EXPECT_EQ(static_cast<HRESULT>(check), ok);
    }
    EXPECT_TRUE(ThreadHasErrorObject());
    EXPECT_THROW(HResultCheck{E_FAIL}, HResultException);
    EXPECT_FALSE(ThreadHasErrorObject());   // the throw took it
}

TEST(HResultCheck, EachValueFallsBackOnTheErrorObjectByItself)
{
    SetThreadErrorObject(L"Object source", L"Object description", L"object.chm", 7);
    // The description is the one value given, so source, help file and context must come from the
    // object. The fallback is decided per value, not for the set as a whole.
    const HResultException e = Caught([] { HResultCheck(E_FAIL, "Given description"); });
    EXPECT_EQ(e.hresult, E_FAIL);
    EXPECT_EQ(e.description, L"Given description");   // given wins
    EXPECT_EQ(e.source, L"Object source");             // the rest from the error object
    EXPECT_EQ(e.helpFile, L"object.chm");
    EXPECT_EQ(e.helpContext, 7u);

    // All four given: the error object is still taken, and not used.
    SetThreadErrorObject(L"Object source", L"Object description", L"object.chm", 7);
    // The given values all differ from those in the object, for example context 3 against 7, so a
    // wrong pick shows in the checks below.
    const HResultException all = Caught([] { Qyr::ThrowIfFailed(E_POINTER, L"S", L"D", L"F", 3); });
    EXPECT_EQ(all.source, L"S");
    EXPECT_EQ(all.description, L"D");
    EXPECT_EQ(all.helpFile, L"F");
    EXPECT_EQ(all.helpContext, 3u);
    EXPECT_FALSE(ThreadHasErrorObject());

    // Nothing anywhere: empty texts and context 0.
    const HResultException bare = Caught([] { Qyr::ThrowIfFailed(E_UNEXPECTED); });
    // Relies on the previous throw having taken the error object; one still on the thread would
    // fill these fields.
    EXPECT_TRUE(bare.source.empty() && bare.description.empty() && bare.helpFile.empty());
    EXPECT_EQ(bare.helpContext, 0u);
}

TEST(HResultCheck, ThrowIfFailedOverloadsPassTheirTexts)
{
    // The rows set no error object and expect the values they don't give to be empty or 0, so the
    // thread must have none on entry. In the last row the byte E9 is -23 as a signed char and
    // sign-extends to the unit FFE9, not 00E9.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::wstring source, description, helpFile;
        DWORD context;
    } cases[] = {
        {"narrow description", [] { Qyr::ThrowIfFailed(E_FAIL, std::string("d")); }, L"", L"d", L"", 0},
        {"narrow source+description", [] { Qyr::ThrowIfFailed(E_FAIL, std::string("s"), std::string("d")); }, L"s", L"d", L"", 0},
        {"narrow all", [] { Qyr::ThrowIfFailed(E_FAIL, std::string("s"), std::string("d"), std::string("f"), 9); }, L"s", L"d", L"f", 9},
        {"wide description", [] { Qyr::ThrowIfFailed(E_FAIL, std::wstring(L"d")); }, L"", L"d", L"", 0},
        {"wide source+description", [] { Qyr::ThrowIfFailed(E_FAIL, std::wstring(L"s"), std::wstring(L"d")); }, L"s", L"d", L"", 0},
        {"narrow bytes widened one by one", [] { Qyr::ThrowIfFailed(E_FAIL, std::string("\xE9")); }, L"", L"\xFFE9", L"", 0},
    };
    for (const auto& c : cases) {
        const HResultException e = Caught(c.call);
        EXPECT_EQ(e.source, c.source) << c.name;
        EXPECT_EQ(e.description, c.description) << c.name;
        EXPECT_EQ(e.helpFile, c.helpFile) << c.name;
        EXPECT_EQ(e.helpContext, c.context) << c.name;
    }
}

TEST(HResultCheck, LongLivedCheckerForgetsTextsAfterASuccess)
{
    HResultCheck check;
    check.Source("Caller").Description(L"Calling the thing").HelpFile("h.chm").HelpContext(5);
    // Assigning a success doesn't throw, but it still clears what the setters stored, so the texts
    // of one call can't describe the failure of a later one.
    check = S_OK;
    EXPECT_TRUE(check.source.empty() && check.description.empty() && check.helpFile.empty());
    EXPECT_EQ(check.helpContext, 0u);

    SetThreadErrorObject(L"Object", L"From the object");
    // Given texts win over the error object, so "Caller" would appear as the source here if the
    // success had not cleared it.
    const HResultException e = Caught([&] { check = E_ACCESSDENIED; });
    EXPECT_EQ(e.description, L"From the object");   // only the error object's values
    EXPECT_EQ(e.source, L"Object");

    // A failing assignment keeps its texts and the failed value.
    check.Description("Second call");
    // The value is stored before the exception leaves the assignment, which is why the checker can
    // still be asked for E_FAIL afterwards.
    EXPECT_THROW(check = E_FAIL, HResultException);
    EXPECT_EQ(static_cast<HRESULT>(check), E_FAIL);
    EXPECT_EQ(check.description, L"Second call");
}

TEST(HResultException, CopyAndMove)
{
    // The call of what below fills whatText; without it the comparisons of whatText would compare
    // empty texts.
    HResultException original(E_FAIL, L"s", L"d", L"f", 4);
    (void)original.what();
    const HResultException copy(original);
    EXPECT_EQ(copy.whatText, original.whatText);
    EXPECT_EQ(copy.helpFile, L"f");
    HResultException moved(std::move(original));
    EXPECT_EQ(moved.source, L"s");
    EXPECT_EQ(moved.whatText, copy.whatText);
    // The standard leaves the content of a moved-from string unspecified, so this pins down more
    // than a plain string move promises.
    EXPECT_TRUE(original.source.empty() && original.description.empty() && original.helpFile.empty());
    EXPECT_TRUE(original.whatText.empty());

    const HResultException fresh(E_FAIL, std::string("s"), std::string("d"));
    EXPECT_TRUE(fresh.whatText.empty());   // until what is first called
    // The qualified call goes past the override to the base class, whose own text stays empty; the
    // message lives in whatText.
    EXPECT_STREQ(fresh.std::runtime_error::what(), "");
}
