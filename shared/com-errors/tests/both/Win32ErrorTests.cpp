// win32_error, FormatSystemMessage, the error-object readers and the text conversions.
#include "ComErrors/HResultException.h"
#include "../ErrorObjects.h"

#include <gtest/gtest.h>

TEST(Win32Error, TextAddsTheSystemMessage)
{
    // Code 0 has a system text too and gets no special treatment. A code without one leaves the
    // text ending in the colon and space, and an empty message is replaced by "Unknown exception".
    struct Case {
        const char* message;
        DWORD code;
        const char* what;
    } cases[] = {
        {"Opening the file", ERROR_ACCESS_DENIED, "Opening the file: Access is denied."},
        {"Opening the file", 0, "Opening the file: The operation completed successfully."},
        {"No text for this", 54321, "No text for this: "},   // ": " always
        {"", ERROR_FILE_NOT_FOUND, "Unknown exception: The system cannot find the file specified."},
    };
    for (const auto& c : cases) {
        const Qyr::win32_error e(c.message, c.code);
        EXPECT_STREQ(e.what(), c.what) << c.code;
        EXPECT_EQ(e.code(), c.code);
    }
    const Qyr::win32_error e("m", 5);
    // Read through the base class, as a general catch of std::exception would, the full text must
    // still appear.
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "m: Access is denied.");
}

TEST(FormatSystemMessage, TextWithoutTrailingWhiteSpace)
{
    EXPECT_EQ(Qyr::FormatSystemMessage(static_cast<DWORD>(E_FAIL)), "Unspecified error");
    EXPECT_EQ(Qyr::FormatSystemMessage(ERROR_ACCESS_DENIED), "Access is denied.");
    EXPECT_EQ(Qyr::FormatSystemMessage(static_cast<DWORD>(E_OUTOFMEMORY)),
              "Not enough memory resources are available to complete this operation.");
    // A code the system has no text for gives an empty string, not an error.
    EXPECT_EQ(Qyr::FormatSystemMessage(static_cast<DWORD>(CONNECT_E_NOCONNECTION)), "");
}

TEST(ErrorInfoReaders, NullObjectsAndNullTexts)
{
    EXPECT_EQ(Qyr::ErrorInfoSource(nullptr), L"");
    EXPECT_EQ(Qyr::ErrorInfoDescription(nullptr), L"");
    EXPECT_EQ(Qyr::ErrorInfoHelpFile(nullptr), L"");
    EXPECT_EQ(Qyr::ErrorInfoHelpContext(nullptr), 0u);

    CComPtr<ICreateErrorInfo> create;
    CreateErrorInfo(&create);
    create->SetDescription(const_cast<LPOLESTR>(L"only a description"));
    create->SetHelpContext(12);
    // The object was built through ICreateErrorInfo; the readers need its IErrorInfo side, which
    // the smart pointer queries for.
    CComQIPtr<IErrorInfo> info(static_cast<IUnknown*>(create));
    // Counted after the setup, because the error object holds a BSTR for its own description.
    const long bstrs = ComTest::LiveBstrCount();
    EXPECT_EQ(Qyr::ErrorInfoDescription(info), L"only a description");
    EXPECT_EQ(Qyr::ErrorInfoSource(info), L"");   // a null BSTR
    EXPECT_EQ(Qyr::ErrorInfoHelpContext(info), 12u);
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);     // every BSTR read is freed

    // The explicit length keeps the zero inside the BSTR: it is 5 characters long, of which 2 come
    // out.
    BSTR withZero = SysAllocStringLen(L"ab\0cd", 5);
    EXPECT_EQ(Qyr::BstrToWString(withZero), L"ab");   // up to the first zero character
    SysFreeString(withZero);
    // By COM convention a null BSTR stands for an empty string.
    BSTR null = nullptr;
    EXPECT_EQ(Qyr::BstrToWString(null), L"");
}

TEST(TextConversion, BytesWidenAsSignedCharsAndNarrowToLowBytes)
{
    // 7F stays positive and keeps its value; 80 is -128 and becomes FF80, FF is -1 and becomes
    // FFFF.
    EXPECT_EQ(Qyr::ComErrorsDetail::WidenBytes("A\x7F\x80\xFF"), std::wstring(L"A\x7F\xFF80\xFFFF"));
    // 4E2D keeps its low byte 2D, a hyphen, so narrowing loses information and widening can't
    // restore it.
    EXPECT_EQ(Qyr::ComErrorsDetail::NarrowLowBytes(L"A\u00E9\u4E2D"), std::string("A\xE9\x2D"));
    // A character beyond U+FFFF is two UTF-16 units, each narrowed: D83D DE00.
    EXPECT_EQ(Qyr::ComErrorsDetail::NarrowLowBytes(L"\U0001F600"), std::string("\x3D\x00", 2));
}
