// The exception-translator chain at a COM border.
#include "ComErrors/ExceptionTranslator.h"
#include "../ErrorObjects.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <typeinfo>
#include <vector>

using Qyr::HResultException;

namespace {

// Shares no base with the standard exceptions and is no HRESULT, so the default chain has no match
// for it and answers E_UNEXPECTED.
struct Unrelated {};

// Throws, translates inside the handler, and returns what came out.
template <typename Throw>
HResultException Translated(Throw thrower)
{
    // The translation has to run inside the handler: TranslateCurrentException takes no argument
    // and works on the exception being handled, which is gone once the handler ends.
    try {
        thrower();
    } catch (...) {
        return Qyr::TranslateCurrentException();
    }
    ADD_FAILURE() << "nothing thrown";
    return HResultException(S_OK);
}

} // namespace

TEST(ExceptionTranslator, DefaultChainMapsEachTypeToItsHResult)
{
    // The rows probe how base classes are matched. out_of_range and invalid_argument are
    // logic_errors with a mapping of their own, while length_error falls through to the general
    // E_FAIL. For win32_error, code 5 becomes 0x80070005, that is 0x80070000 with the code in the
    // low 16 bits; 0x80004005 is already negative as an HRESULT and stays as it is. A thrown 5L is
    // a different type from HRESULT, so it is not taken for a result code.
    struct Case {
        const char* name;
        std::function<void()> thrower;
        HRESULT hr;
        std::wstring description;
    } cases[] = {
        {"out_of_range", [] { throw std::out_of_range("index 5"); }, E_INVALIDARG, L"index 5"},
        {"invalid_argument", [] { throw std::invalid_argument("bad"); }, E_INVALIDARG, L"bad"},
        {"length_error is only a logic_error", [] { throw std::length_error("too long"); }, E_FAIL, L"too long"},
        {"bad_cast", [] { throw std::bad_cast(); }, E_INVALIDARG, L"std::bad_cast"},
        {"bad_array_new_length is a bad_alloc", [] { throw std::bad_array_new_length(); }, E_OUTOFMEMORY,
         L"std::bad_array_new_length"},
        {"runtime_error", [] { throw std::runtime_error("plain"); }, E_FAIL, L"plain"},
        {"win32_error 5", [] { throw Qyr::win32_error("Opening", 5); }, static_cast<HRESULT>(0x80070005),
         L"Opening: Access is denied."},
        {"win32_error negative keeps its value", [] { throw Qyr::win32_error("x", 0x80004005u); }, E_FAIL, L"x: Unspecified error"},
        {"thrown HRESULT", [] { throw E_POINTER; }, E_POINTER, L""},
        {"CAtlException", [] { ATL::AtlThrow(E_NOTIMPL); }, E_NOTIMPL, L""},
        {"unrelated class", [] { throw Unrelated(); }, E_UNEXPECTED, L""},
        {"thrown 64-bit long (no Windows counterpart)", [] { throw 5L; }, E_UNEXPECTED, L""},
        {"empty std::function", [] { std::function<void()>()(); }, E_FAIL, L"bad_function_call"},
    };
    for (const auto& c : cases) {
        const HResultException e = Translated(c.thrower);
        EXPECT_EQ(e.hresult, c.hr) << c.name;
        EXPECT_EQ(e.description, c.description) << c.name;
        // Holds for all the rows: a type without a source or help context gets an empty text and
        // 0.
        EXPECT_TRUE(e.source.empty()) << c.name;
        EXPECT_EQ(e.helpContext, 0u) << c.name;
    }
}

TEST(ExceptionTranslator, SuccessCodesNeverReachACaller)
{
    // Thrown as errors, these hold success codes; each must come out as a failure.
    struct Case {
        // A caller tests the returned HRESULT with FAILED, and FAILED(S_FALSE) is false. If such a
        // code were passed on, a call that threw would look like one that worked.
        const char* name;
        std::function<void()> thrower;
    } cases[] = {
        {"win32_error with code 0", [] { throw Qyr::win32_error("nothing wrong?", 0); }},
        {"thrown integer 0", [] { throw static_cast<LONG>(0); }},
        {"thrown positive integer", [] { throw S_FALSE; }},
        {"HResultException with S_OK", [] { throw HResultException(S_OK, "odd"); }},
        {"HResultException with a positive code", [] { throw HResultException(MK_S_MONIKERALREADYREGISTERED); }},
        {"CAtlException with S_FALSE", [] { throw ATL::CAtlException(S_FALSE); }},
        {"_com_error with S_OK", [] { throw _com_error(S_OK); }},
    };
    for (const auto& c : cases) {
        // The thrower runs twice per row, since both entry points need a live exception of their
        // own: first the translation alone, then the one that also sets the error object.
        EXPECT_EQ(Translated(c.thrower).hresult, E_FAIL) << c.name;
        // Starts as a success so that a thrower that doesn't throw fails the check below.
        HRESULT returned = S_OK;
        try {
            c.thrower();
        } catch (...) {
            returned = Qyr::ExceptionToErrorInfo();
        }
        EXPECT_EQ(returned, E_FAIL) << c.name;
        // Removes the object set by ExceptionToErrorInfo, so it doesn't reach the next row or a
        // later test.
        TakeThreadErrorObject();
    }
    // The description is kept.
    EXPECT_EQ(Translated([] { throw HResultException(S_OK, "odd"); }).description, L"odd");
}

TEST(ExceptionTranslator, HResultExceptionAndComErrorKeepTheirValues)
{
    // The five values are all different, so two swapped fields would be noticed.
    const HResultException e = Translated([] { throw HResultException(E_ACCESSDENIED, L"Src", L"Desc", L"file.chm", 17); });
    EXPECT_EQ(e.hresult, E_ACCESSDENIED);
    EXPECT_EQ(e.source, L"Src");
    EXPECT_EQ(e.description, L"Desc");
    EXPECT_EQ(e.helpFile, L"file.chm");
    EXPECT_EQ(e.helpContext, 17u);

    // The thread's error object serves here as a way to build an IErrorInfo: GetErrorInfo takes it
    // off the thread and passes the reference to info. The texts can then reach the result only
    // through the _com_error.
    SetThreadErrorObject(L"Com source", L"Com description \u4E2D", L"com.chm", 3);
    CComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    // The last argument makes _com_error add its own reference. Without it the exception and the
    // CComPtr would both release the same one.
    const HResultException c = Translated([&] { throw _com_error(DISP_E_TYPEMISMATCH, info, true); });
    EXPECT_EQ(c.hresult, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.source, L"Com source");
    EXPECT_EQ(c.description, L"Com description \u4E2D");   // wide all the way
    EXPECT_EQ(c.helpFile, L"com.chm");
    EXPECT_EQ(c.helpContext, 3u);
    // With no IErrorInfo in the _com_error there is nothing to read texts from, and the code is
    // still kept.
    const HResultException bare = Translated([] { throw _com_error(E_ABORT); });
    EXPECT_EQ(bare.hresult, E_ABORT);
    EXPECT_TRUE(bare.description.empty());
}

TEST(ExceptionTranslator, ExceptionToErrorInfoSetsTheThreadsErrorObject)
{
    HRESULT hr = S_OK;
    try {
        throw HResultException(E_ACCESSDENIED, L"The source", L"The description", L"help.chm", 8);
    } catch (...) {
        // The IID passed here ends up as the GUID of the error object; the call without an
        // argument further down yields GUID_NULL.
        hr = Qyr::ExceptionToErrorInfo(IID_IDispatch);
    }
    EXPECT_EQ(hr, E_ACCESSDENIED);
    // Taking the object also empties the thread, so the next block can't pass on the values of
    // this one.
    ErrorObjectTexts t = TakeThreadErrorObject();
    ASSERT_TRUE(t.present);
    EXPECT_EQ(t.guid, IID_IDispatch);
    EXPECT_EQ(t.source, L"The source");
    EXPECT_EQ(t.description, L"The description");
    EXPECT_EQ(t.helpFile, L"help.chm");
    EXPECT_EQ(t.helpContext, 8u);

    try {
        throw std::out_of_range("no such item");
    } catch (...) {
        hr = Qyr::ExceptionToErrorInfo();
    }
    EXPECT_EQ(hr, E_INVALIDARG);
    t = TakeThreadErrorObject();
    EXPECT_EQ(t.guid, GUID_NULL);
    EXPECT_EQ(t.description, L"no such item");

    // A failure to create the error object is silent: the HRESULT still comes back.
    ComTest::FailNextCreateErrorInfo(E_OUTOFMEMORY);
    try {
        throw std::runtime_error("x");
    } catch (...) {
        hr = Qyr::ExceptionToErrorInfo();
    }
    // The result comes from the exception (E_FAIL for a runtime_error), not from the failed
    // creation, which would have been E_OUTOFMEMORY.
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(TakeThreadErrorObject().present);
}

TEST(ExceptionTranslator, SetComErrorInfoReportsTheFirstFailure)
{
    EXPECT_EQ(Qyr::SetComErrorInfo(GUID_NULL, L"s", L"d", L"f", 1), S_OK);
    EXPECT_EQ(TakeThreadErrorObject().description, L"d");
    ComTest::FailNextSetErrorInfo(E_ACCESSDENIED);
    // Here the failure is returned to the caller, in contrast to ExceptionToErrorInfo, which keeps
    // it to itself.
    EXPECT_EQ(Qyr::SetComErrorInfo(GUID_NULL, L"s", L"d", L"f", 1), E_ACCESSDENIED);
    // The earlier object was taken two checks above, so nothing present means that the failed call
    // set nothing.
    EXPECT_FALSE(TakeThreadErrorObject().present);
}

TEST(ComCallAdapter, ReturnsOkOrTheTranslatedFailure)
{
    // A successful call must leave an error object that was there before, which is checked after
    // the call.
    SetThreadErrorObject(L"earlier", L"left alone");
    int calls = 0;
    Qyr::ComCallAdapter<int, const std::wstring&, int*> ok([&](int a, const std::wstring& b, int* out) {
        ++calls;
        *out = a + static_cast<int>(b.size());
    });
    int out = 0;
    EXPECT_EQ(ok(2, L"abc", &out), S_OK);
    // 2 plus the length of "abc", 3. The result arrives through the pointer, so the arguments were
    // forwarded in order and unchanged.
    EXPECT_EQ(out, 5);
    EXPECT_EQ(TakeThreadErrorObject().description, L"left alone");

    Qyr::ComCallAdapter<int, int, int> failing([](int, int, int) { throw Qyr::win32_error("Writing", ERROR_DISK_FULL); });
    // ERROR_DISK_FULL is 112, hex 70, so the result is 0x80070070.
    EXPECT_EQ(failing(1, 2, 3), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(TakeThreadErrorObject().description, L"Writing: There is not enough space on the disk.");

    Qyr::ComCallAdapter<int, int, int> empty(nullptr);
    // Calling an adapter without a function gives a failure code and lets no exception out, the
    // same result as the empty std::function in the table of the default chain.
    EXPECT_EQ(empty(1, 2, 3), E_FAIL);
}

TEST(ExceptionTranslator, LinkingElements)
{
    using Translator = Qyr::ExceptionTranslator<std::exception>;
    std::unique_ptr<Qyr::ExceptionTranslatorBase> first = std::make_unique<Translator>(&Qyr::TranslateStdException);
    std::unique_ptr<Qyr::ExceptionTranslatorBase> tail = std::make_unique<Qyr::ExceptionTranslatorTail>();
    // The raw pointer is noted before SetNext takes ownership, because tail is null afterwards and
    // the later checks need the address.
    Qyr::ExceptionTranslatorBase* tailRaw = tail.get();
    EXPECT_EQ(first->SetNext(tail), tailRaw);
    EXPECT_EQ(tail, nullptr);   // taken over
    auto& own = static_cast<Translator&>(*first).next;
    // The argument is the very unique_ptr in which the element holds its successor. Replacing it
    // carelessly would destroy the tail; the call must leave the link alone and return the same
    // address.
    EXPECT_EQ(first->SetNext(own), tailRaw);   // its own successor: unchanged

    std::unique_ptr<Qyr::ExceptionTranslatorBase> middle = std::make_unique<Translator>(&Qyr::TranslateStdException);
    Qyr::ExceptionTranslatorBase* middleRaw = middle.get();
    // The new element goes between the two: first -> middle -> tail. The old successor has to be
    // handed to middle, or the rest of the chain would be lost.
    EXPECT_EQ(first->InsertNext(middle), middleRaw);
    EXPECT_EQ(static_cast<Translator&>(*first).next.get(), middleRaw);
    EXPECT_EQ(static_cast<Translator*>(middleRaw)->next.get(), tailRaw);

    std::unique_ptr<Qyr::ExceptionTranslatorBase> refused = std::make_unique<Translator>(&Qyr::TranslateStdException);
    // The tail ends the chain, so it returns null and leaves ownership with the caller.
    EXPECT_EQ(tailRaw->InsertNext(refused), nullptr);
    EXPECT_NE(refused, nullptr);   // the tail takes nothing
}

// Registers a translator for std::runtime_error and checks what it catches; exits 0 when all is
// as expected.
[[noreturn]] void RunWithRegisteredTranslator()
{
    // The translator matches by base class and is asked before the default ones, so it also wins
    // over the mappings for win32_error and HResultException: E_ACCESSDENIED comes out as E_ABORT.
    Qyr::RegisterExceptionTranslator(std::make_unique<Qyr::ExceptionTranslator<std::runtime_error>>(
        [](const std::runtime_error&) { return HResultException(E_ABORT); }));
    std::vector<std::function<void()>> throwers = {
        [] { throw std::runtime_error("r"); },
        [] { throw Qyr::win32_error("w", 5); },           // a runtime_error too
        [] { throw HResultException(E_ACCESSDENIED); },   // also a runtime_error
    };
    bool ok = true;
    for (auto& t : throwers)
        ok = ok && Translated(t).hresult == E_ABORT;
    // A logic_error is no runtime_error, so it passes the new translator and reaches the default
    // mapping.
    ok = ok && Translated([] { throw std::logic_error("l"); }).hresult == E_FAIL;   // others unchanged
    // The exit code is how the result gets from the child process to the parent, which expects 0.
    std::exit(ok ? 0 : 1);
}

// Registration changes the chain for the rest of the process, so it runs in a child process.
TEST(ExceptionTranslatorDeathTest, RegisteredTranslatorsAreAskedFirst)
{
    // In this style the child starts the test program afresh and runs just this test, instead of
    // going on from a fork of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithRegisteredTranslator(), ::testing::ExitedWithCode(0), "");
}

TEST(ExceptionTranslator, ConversionThatThrowsIsSeenNearerTheHead)
{
    // A local chain: std::exception translator -> Unrelated translator whose conversion throws -> tail.
    struct Unrelated2 {};
    using Outer = Qyr::ExceptionTranslator<std::exception>;
    using Throwing = Qyr::ExceptionTranslator<Unrelated2>;
    // The chain is built by hand and not registered, so the one used by the rest of the process
    // stays unchanged.
    std::unique_ptr<Qyr::ExceptionTranslatorBase> head = std::make_unique<Outer>(&Qyr::TranslateStdException);
    std::unique_ptr<Qyr::ExceptionTranslatorBase> tail = std::make_unique<Qyr::ExceptionTranslatorTail>();
    head->SetNext(tail);
    std::unique_ptr<Qyr::ExceptionTranslatorBase> throwing = std::make_unique<Throwing>(
        [](const Unrelated2&) -> HResultException { throw std::runtime_error("conversion failed"); });
    // Has to follow SetNext(tail): InsertNext then places the throwing element between head and
    // tail.
    head->InsertNext(throwing);

    HResultException e(S_OK);
    try {
        throw Unrelated2();
    } catch (...) {
        // Unrelated2 is no std::exception, so the element behind the head handles it. Its
        // conversion throws a runtime_error, which travels back towards the head, and there the
        // std::exception translator turns it into E_FAIL with that text.
        e = head->Translate();
    }
    EXPECT_EQ(e.hresult, E_FAIL);
    EXPECT_EQ(e.description, L"conversion failed");
}
