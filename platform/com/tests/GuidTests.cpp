// GUID text in both directions, new GUIDs and ids attached to types.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

TEST(Guid, TextRoundTrip)
{
    const GUID g = QyrCom::GuidFromLiteral("01234567-89ab-cdef-0123-456789ABCDEF");
    wchar_t text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    EXPECT_STREQ(text, L"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(StringFromGUID2(g, text, 38), 0);   // too small for the text and its zero

    GUID back{};
    EXPECT_EQ(CLSIDFromString(L"{01234567-89ab-cdef-0123-456789abcdef}", &back), S_OK);
    EXPECT_EQ(back, g);
    EXPECT_EQ(IIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, g);

    LPOLESTR allocated = nullptr;
    const long before = ComTest::LiveTaskMemCount();
    ASSERT_EQ(StringFromCLSID(g, &allocated), S_OK);
    EXPECT_STREQ(allocated, text);
    CoTaskMemFree(allocated);
    EXPECT_EQ(ComTest::LiveTaskMemCount(), before);
}

TEST(Guid, MalformedTextIsRefused)
{
    const wchar_t* bad[] = {
        L"",
        L"01234567-89AB-CDEF-0123-456789ABCDEF",      // no braces (and no such ProgID)
        L"{01234567-89AB-CDEF-0123-456789ABCDE}",     // one digit short
        L"{01234567-89AB-CDEF-0123-456789ABCDEFF}",   // one digit too many
        L"{0123456G-89AB-CDEF-0123-456789ABCDEF}",    // not a hex digit
        L"{01234567+89AB-CDEF-0123-456789ABCDEF}",    // wrong separator
    };
    for (const wchar_t* text : bad) {
        CLSID clsid = QyrCom::GuidFromLiteral("11111111-1111-1111-1111-111111111111");
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << "text " << testing::PrintToString(std::wstring(text));
        EXPECT_EQ(clsid, CLSID_NULL);
        IID iid;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
    CLSID null{};
    EXPECT_EQ(CLSIDFromString(nullptr, &null), S_OK);
    EXPECT_EQ(null, CLSID_NULL);
}

TEST(Guid, CreatedGuidsAreRandomVersion4)
{
    std::set<GUID> seen;
    for (int i = 0; i < 64; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Guid, ComparisonHashingAndIdsOfTypes)
{
    EXPECT_EQ(__uuidof(IUnknown), IID_IUnknown);
    EXPECT_EQ(__uuidof(ICounter), QyrCom::GuidFromLiteral("6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D01"));
    EXPECT_EQ(__uuidof(ICounter*), __uuidof(ICounter));
    EXPECT_NE(__uuidof(ICounter), __uuidof(INamed));
    EXPECT_TRUE(__uuidof(ICounter) < __uuidof(INamed));
    std::unordered_set<GUID> ids{IID_IUnknown, IID_IDispatch, IID_IUnknown};
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(GUID_NULL, GUID{});
    wchar_t text[39];
    StringFromGUID2(IID_IDispatch, text, 39);
    EXPECT_STREQ(text, L"{00020400-0000-0000-C000-000000000046}");
}
