// HResultException::what in its first form.
#include "ComErrors/HResultException.h"
#include "../ErrorObjects.h"

#include <gtest/gtest.h>

using Qyr::HResultException;

TEST(WhatFirstForm, Texts)
{
    // The code is written in hex without leading zeros, so S_OK gives "HRESULT 0". System text and
    // description bring their own ": " and leave no trace when empty; the source goes on a second
    // line. In the last row 4E2D shrinks to its low byte 2D.
    struct Case {
        const char* name;
        HResultException e;
        const char* what;
    } cases[] = {
        {"system text and description", HResultException(E_FAIL, "Calling the thing"),
         "HRESULT 80004005: Unspecified error: Calling the thing"},
        {"source on its own line", HResultException(E_FAIL, L"Src", L"Desc"),
         "HRESULT 80004005: Unspecified error: Desc\nSource: Src"},
        {"help file and context stay out", HResultException(E_FAIL, L"", L"", L"help.chm", 4),
         "HRESULT 80004005: Unspecified error"},
        {"code 0", HResultException(S_OK), "HRESULT 0: The operation completed successfully."},
        {"positive code", HResultException(1), "HRESULT 1: Incorrect function."},
        {"no system text", HResultException(CONNECT_E_NOCONNECTION), "HRESULT 80040200"},
        {"no system text, description", HResultException(CONNECT_E_NOCONNECTION, "d"), "HRESULT 80040200: d"},
        {"low byte of each unit", HResultException(E_FAIL, L"caf\u00E9 \u4E2D"),
         "HRESULT 80004005: Unspecified error: caf\xE9 \x2D"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.e.what(), c.what) << c.name;
        // The returned text is also kept in the exception's whatText.
        EXPECT_EQ(c.e.whatText, c.what) << c.name;
    }
}

TEST(WhatFirstForm, CheckerOnAThreadWithoutErrorObject)
{
    CComPtr<IErrorInfo> none;
    // Takes any error object an earlier test left on the thread; its source would otherwise add a
    // second line to the text.
    GetErrorInfo(0, &none);
    try {
        Qyr::HResultCheck(E_FAIL, "Opening the stream");
        FAIL() << "no exception";
    } catch (const HResultException& e) {
        EXPECT_STREQ(e.what(), "HRESULT 80004005: Unspecified error: Opening the stream");
    }
}

TEST(WhatFirstForm, ErrorObjectTextsAndRebuildOnEveryCall)
{
    SetThreadErrorObject(L"Pipeline", L"Frame dropped", L"pipeline.chm", 12);
    try {
        Qyr::ThrowIfFailed(E_ABORT);
        // ThrowIfFailed gets no texts here, so what is checked below comes from the error object.
        FAIL() << "no exception";
    } catch (HResultException& e) {
        EXPECT_STREQ(e.what(), "HRESULT 80004004: Operation aborted: Frame dropped\nSource: Pipeline");
        EXPECT_EQ(e.helpFile, L"pipeline.chm");
        EXPECT_EQ(e.helpContext, 12u);
        // Possible because the exception is caught by non-const reference. The next what must show
        // the new description, so a text built once and reused would fail.
        e.description = L"changed";
        EXPECT_STREQ(e.what(), "HRESULT 80004004: Operation aborted: changed\nSource: Pipeline");
    }
}
