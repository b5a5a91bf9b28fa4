// BSTR layout and ownership, and the wrappers that own BSTRs (CComBSTR, _bstr_t).
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cstring>

// Exercises the BSTR functions directly, then the two wrappers that own BSTRs. Tests of ownership
// read LiveBstrCount first and compare it at the end. Wrapper objects live in an inner block, so
// their destructors have run by the time of the comparison.
TEST(Bstr, LengthPrefixAndTerminator)
{
    const wchar_t text[] = L"ab\0cd";   // an embedded zero character is part of the text
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 5u * sizeof(OLECHAR));
    std::uint32_t prefix;
    // The four bytes before the text hold its length in bytes, without the terminator. They are
    // copied out instead of being read through a cast pointer.
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, 5u * sizeof(OLECHAR));
    EXPECT_EQ(s[5], L'\0');
    EXPECT_EQ(std::wmemcmp(s, text, 5), 0);
    SysFreeString(s);

    BSTR bytes = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // Four bytes are compared, so the zero after "xyz" is checked although the length of 3 leaves
    // it out.
    EXPECT_EQ(std::memcmp(bytes, "xyz", 4), 0);   // followed by zero bytes
    SysFreeString(bytes);
}

TEST(Bstr, NullIsTheEmptyText)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    BSTR s = SysAllocString(L"");
    // Empty text is a real allocation, unlike null. Both have length 0, so the length cannot tell
    // them apart.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 0u);
    SysFreeString(s);
}

TEST(Bstr, ReallocationReplacesAndFreesTheOldText)
{
    const long before = ComTest::LiveBstrCount();
    BSTR s = SysAllocString(L"old");
    ASSERT_TRUE(SysReAllocString(&s, L"newer"));
    EXPECT_STREQ(s, L"newer");
    // The source is the buffer being replaced, so its three characters must be read before it is
    // freed.
    ASSERT_TRUE(SysReAllocStringLen(&s, s, 3));   // from its own text
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_STREQ(s, L"new");
    SysFreeString(s);
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}

TEST(CComBSTR, CopiesOwnMovesTransferAndAppendKeepsZeros)
{
    const long before = ComTest::LiveBstrCount();
    {
        CComBSTR a(L"one");
        CComBSTR b(a);
        EXPECT_NE(a.m_str, b.m_str);
        EXPECT_TRUE(a == b);
        CComBSTR c(std::move(a));
        EXPECT_EQ(a.m_str, nullptr);
        EXPECT_EQ(c, L"one");
        // The count of 4 takes in the leading zero, giving 3 + 4 = 7 characters. Read as
        // zero-terminated text, the literal would be empty.
        c.Append(L"\0two", 4);
        EXPECT_EQ(c.Length(), 7u);
        EXPECT_EQ(c.ByteLength(), 7u * sizeof(OLECHAR));
        // Detach passes ownership to the test, which must free the text for the final count to
        // match.
        BSTR detached = c.Detach();
        EXPECT_EQ(c.m_str, nullptr);
        SysFreeString(detached);
        CComBSTR utf8("gr\xc3\xbc\xc3\x9f");   // "grüß"
        EXPECT_EQ(utf8, L"gr\u00fc\u00df");
        CComBSTR empty;
        EXPECT_FALSE(empty == L"");   // a null BSTR is not the empty text
        EXPECT_TRUE(empty == static_cast<LPCOLESTR>(nullptr));
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}

// The counted constructors: no characters is the null BSTR, a negative count is an invalid
// argument, a count without text gives that many uninitialised characters.
TEST(CComBSTR, CountedConstructorsFollowTheirCount)
{
    const long before = ComTest::LiveBstrCount();
    {
        EXPECT_EQ(CComBSTR(0, L"text").m_str, nullptr);
        EXPECT_EQ(CComBSTR(0).m_str, nullptr);
        EXPECT_EQ(CComBSTR(0, "text").m_str, nullptr);
        EXPECT_EQ(CComBSTR(2, L"text"), L"te");
        EXPECT_EQ(CComBSTR(4).Length(), 4u);
        EXPECT_EQ(CComBSTR(3, static_cast<const char*>(nullptr)).Length(), 3u);
        EXPECT_EQ(CComBSTR(4, "gr\xc3\xbc\xc3\x9f"), L"gr\u00fc");   // four bytes: "grü"
        // Turns the exception into its HRESULT. A constructor that does not throw yields S_OK and
        // so fails the comparison. Both returns need the same type, since the lambda's return type
        // is deduced.
        const auto failure = [](auto make) {
            try {
                make();
            } catch (const CAtlException& e) {
                return HRESULT(e);
            }
            return S_OK;
        };
        EXPECT_EQ(failure([] { CComBSTR b(-1); }), E_INVALIDARG);
        EXPECT_EQ(failure([] { CComBSTR b(-1, L"text"); }), E_INVALIDARG);
        EXPECT_EQ(failure([] { CComBSTR b(-1, "text"); }), E_INVALIDARG);
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}

TEST(BstrT, SharesOneBstrAndConvertsToUtf8)
{
    const long before = ComTest::LiveBstrCount();
    {
        _bstr_t a(L"caf\u00e9");
        _bstr_t b = a;
        EXPECT_EQ(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b));   // shared, not copied
        EXPECT_EQ(ComTest::LiveBstrCount(), before + 1);
        EXPECT_STREQ(static_cast<const char*>(a), "caf\xc3\xa9");
        _bstr_t joined = a + L"!";
        EXPECT_EQ(joined.length(), 5u);
        // The shorter text is a prefix of the longer one and therefore sorts first.
        EXPECT_TRUE(joined > a);
        // Unlike the shared text, this is a separate BSTR that the caller frees.
        BSTR copy = a.copy();
        EXPECT_NE(copy, static_cast<const wchar_t*>(a));
        SysFreeString(copy);
        _bstr_t empty;
        EXPECT_EQ(static_cast<const wchar_t*>(empty), nullptr);
        EXPECT_EQ(empty.length(), 0u);
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}
