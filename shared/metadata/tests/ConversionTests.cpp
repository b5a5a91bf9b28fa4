// The value conversions between the metadata record and COM, the optional-value objects and the
// creation of the outside library's value objects.
#include "MetadataCom/Conversion.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataCom/OptionalValue.h"
#include "MetadataLib/MetadataLib.h"

#include <comstandin.h>
#include <objbase.h>
#include <oleauto.h>
#include <synchapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace MetadataConversionTests {

// The module object that ATL code expects in a binary. Its lock count is the third number the
// fixture compares, which is how a leaked optional-value object shows.
class CTestModule : public ATL::CAtlDllModuleT<CTestModule> {};
CTestModule _AtlModule;

using namespace Qyr::MetadataLib;
using namespace Qyr::MetadataLib::Com::Conversion;
using namespace QyrComTypesLib;

// Takes the live counts before a test and expects the same ones after it. The smart pointers in a
// test body are gone by then, so a difference means a reference or BSTR that was not given back.
// The suites below are aliases of this class and get the same check.
class ComFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Compared with 0 rather than S_OK, because S_FALSE (1) reports that COM was already
        // initialised on this thread, which is a success too.
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        m_bstrs = ComTest::LiveBstrCount();
        m_objects = MetadataComTest::LiveObjectCount();
        m_locks = _AtlModule.GetLockCount();
    }
    void TearDown() override
    {
        // The counts are compared before CoUninitialize, while COM is still up for this thread.
        EXPECT_EQ(ComTest::LiveBstrCount(), m_bstrs) << "BSTRs leaked";
        EXPECT_EQ(MetadataComTest::LiveObjectCount(), m_objects) << "value objects leaked";
        EXPECT_EQ(_AtlModule.GetLockCount(), m_locks) << "optional-value objects leaked";
        CoUninitialize();
    }

private:
    long long m_bstrs = 0;
    long m_objects = 0;
    long m_locks = 0;
};

// Builds a time from whole seconds plus ticks of 100 nanoseconds, ten million to the second:
// Seconds(1, 5000000) is 1.5 s after the epoch.
TimePoint Seconds(long long seconds, long long extraTicks = 0)
{
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(seconds) + std::chrono::duration<long long, std::ratio<1, 10000000>>(extraTicks)));
}

using Texts = ComFixture;

// Both directions take a pointer and an explicit length and refuse malformed text instead of
// putting a replacement character in. 1113 in the message is the Windows error
// ERROR_NO_UNICODE_TRANSLATION.
TEST_F(Texts, StrictUtf8AndBstrConversions)
{
    EXPECT_EQ(ToMultiByte(L"abc\u00C5", 4), "abc\xC3\x85");
    // A null pointer gives an empty text even with a length of 3; the length must not lead to a
    // read.
    EXPECT_EQ(ToMultiByte(nullptr, 3), "");
    // 0xD800 is the first half of a surrogate pair, and the length of 2 ends the text before a
    // second half.
    const wchar_t lone[] = {L'a', wchar_t(0xD800)};
    try {
        ToMultiByte(lone, 2);
        ADD_FAILURE();
    } catch (const std::range_error& e) {
        EXPECT_EQ(std::string(e.what()), "bad conversion, converting: 1113");
    }

    // The returned BSTR belongs to the caller and has to be freed, or the fixture reports it.
    BSTR abc = MultiByteToWide("abc", 3);
    EXPECT_EQ(SysStringLen(abc), 3u);
    SysFreeString(abc);
    // An empty text becomes a null BSTR, which COM treats as equal to an empty string. WideToBstr
    // does the same further down.
    EXPECT_EQ(MultiByteToWide("abc", 0), nullptr);
    try {
        // 0x80 is a UTF-8 continuation byte with no lead byte before it.
        MultiByteToWide("\x80", 1);
        ADD_FAILURE();
    } catch (const std::range_error& e) {
        EXPECT_EQ(std::string(e.what()), "bad conversion, converting: 1113");
    }

    const std::wstring withNul(L"a\0b", 3);
    // The two directions differ here: WideToBstr keeps all three characters, NUL included, while
    // BstrToWide stops at the first NUL and gives just "a".
    BSTR kept = WideToBstr(withNul);
    EXPECT_EQ(SysStringLen(kept), 3u);
    EXPECT_EQ(BstrToWide(kept), L"a");
    SysFreeString(kept);
    EXPECT_EQ(WideToBstr(L""), nullptr);
}

// Texts all below 0x80 take a shorter way than others: both ways, each side of that edge, with
// the non-ASCII character first, in the middle and last, and an embedded NUL.
TEST_F(Texts, AsciiAndNonAsciiTextsBothWays)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // The rows straddle the edge: 0x7F is the last one-byte character and U+0080 the first
    // two-byte one. The euro sign takes three bytes, and U+1F600 takes four, or a surrogate pair
    // in UTF-16. The literal before "cd" is split because c and d are hex digits and would be read
    // as part of the escape.
    const Case cases[] = {
        {"x", L"x"},
        {std::string("a\0\x7F", 3), std::wstring(L"a\0\x7F", 3)},
        {"\xC2\x80z", L"\x80z"},
        {"ab\xC3\x85" "cd", L"ab\u00C5cd"},
        {"abcdefgh\xE2\x82\xAC", L"abcdefgh\u20AC"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToMultiByte(c.wide.data(), c.wide.size()), c.utf8) << c.utf8;
        BSTR wide = MultiByteToWide(c.utf8.data(), c.utf8.size());
        ASSERT_NE(wide, nullptr);
        // Built with the BSTR's own length, since a construction from the pointer alone would stop
        // at the embedded NUL of the second row.
        EXPECT_EQ(std::wstring(wide, SysStringLen(wide)), c.wide) << c.utf8;
        EXPECT_EQ(wide[SysStringLen(wide)], L'\0');
        SysFreeString(wide);
    }
    // A broken sequence after ASCII characters is still refused.
    EXPECT_THROW(MultiByteToWide("abc\xC3", 4), std::range_error);
}

// A DATE counts days from 1899-12-30, so 1970-01-01 is 25569. For the 2020 row, 1577880000 s /
// 86400 is 18262.5 days, and 25569 + 18262.5 gives 43831.5. Neither function needs COM to be
// initialised here, hence a plain TEST without the fixture.
TEST(Dates, FileTimeAndVariantTime)
{
    struct Row {
        const char* name;
        TimePoint time;
        DATE date;
    };
    const Row rows[] = {
        {"epoch", Seconds(0), 25569.0},
        {"fraction dropped", Seconds(1, 5000000), 25569.0 + 1.0 / 86400.0},
        {"2020-01-01 12:00", Seconds(1577880000), 43831.5},
    };
    // The tolerance of 1e-9 days is below a tenth of a millisecond. It absorbs rounding but would
    // still catch the half second of the second row if it were kept.
    for (const Row& row : rows)
        EXPECT_NEAR(FileTimeToVariantTime(row.time), row.date, 1e-9) << row.name;

    struct Back {
        const char* name;
        DATE date;
        long long seconds;
    };
    // Going back, a date before 1970 and one the platform rejects both become the epoch, so a
    // result of zero seconds does not tell these cases from a real 1970-01-01.
    const Back backs[] = {
        {"2020-01-01 12:00", 43831.5, 1577880000},
        {"1969-12-31 23:59:59", 25569.0 - 1.0 / 86400.0, 0},
        {"rejected by the platform", 1.0e10, 0},
        {"epoch", 25569.0, 0},
    };
    for (const Back& row : backs)
        EXPECT_EQ(VariantTimeToFileTime(row.date), Seconds(row.seconds)) << row.name;
}

using CustomProperties = ComFixture;

// A VARIANT has no type of its own for std::int32_t as against Long32: both are written as VT_I4,
// and VT_I4 reads back as alternative 2, Long32. The unsigned pair does the same through VT_UI4
// and alternative 3. The other types come back as they went in.
TEST_F(CustomProperties, ValuesToVariantsAndBack)
{
    struct Row {
        const char* name;
        CustomPropertyValue value;
        VARTYPE vt;
        std::size_t readBack;   // the alternative a reader gets
    };
    const Row rows[] = {
        {"int", std::int32_t(-5), VT_I4, 2},      {"unsigned", std::uint32_t(5), VT_UI4, 3},
        {"long", Long32(-7), VT_I4, 2},            {"unsigned long", ULong32(7), VT_UI4, 3},
        {"int64", std::int64_t(-1) << 40, VT_I8, 4}, {"uint64", std::uint64_t(1) << 63, VT_UI8, 5},
        {"float", 1.5f, VT_R4, 6},                 {"double", 2.25, VT_R8, 7},
        {"text", std::wstring(L"x\u00C5"), VT_BSTR, 8}, {"bool", true, VT_BOOL, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT v;
        VariantInit(&v);
        ToVariant(&v, row.value);
        EXPECT_EQ(v.vt, row.vt);
        const CustomPropertyValue back = CustomPropertyValueFromVariant(v);
        EXPECT_EQ(back.index(), row.readBack);
        // Variants with different alternatives never compare equal, so the value is compared only
        // where the type survives; for the int and unsigned rows the index check above has to do.
        if (row.readBack == row.value.index()) {
            EXPECT_EQ(back, row.value);
        }
        // Frees the BSTR of the text row; for the numbers it just resets the type.
        VariantClear(&v);
    }
}

// ToVariant fills the VARIANT it is given and returns it; only a text releases what it held.
TEST_F(CustomProperties, ToVariantReturnsTheVariantAndATextReleasesItsFormerValue)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(ToVariant(&v, CustomPropertyValue(std::wstring(L"first"))), &v);
    // Over a held text: the first BSTR is freed (the fixture counts live BSTRs).
    EXPECT_EQ(ToVariant(&v, CustomPropertyValue(std::wstring(L"second"))), &v);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(v.bstrVal), L"second");
    // Cleared by hand because the bool written next does not release a held text, and the BSTR
    // would leak.
    VariantClear(&v);
    // VARIANT_TRUE is -1, not 1, so a plain cast from bool would fail here.
    EXPECT_EQ(ToVariant(&v, CustomPropertyValue(true))->boolVal, VARIANT_TRUE);
    EXPECT_EQ(ToVariant(&v, CustomPropertyValue(false))->boolVal, VARIANT_FALSE);
}

// The names go in as zeta, alpha, mid and must be found in the collection as alpha, mid, zeta.
TEST_F(CustomProperties, AddedToTheMetadataInAscendingNameOrder)
{
    const auto metadata = CreateComObject<::MetadataLib::IMetadata>(::MetadataLib::CLSID_Metadata);
    ATL::CComPtr<::MetadataLib::ICustomProperties> collection;
    ASSERT_EQ(metadata->get_CustomProperties(&collection), S_OK);
    // Starts at -1 so that a get_Count that writes nothing is not taken for an empty collection.
    LONG count = -1;

    // An empty dictionary adds nothing.
    AddCustomProperties({}, metadata);
    ASSERT_EQ(collection->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);

    CustomPropertyMap properties;
    properties[L"zeta"] = std::int32_t(3);
    properties[L"alpha"] = std::wstring(L"text");
    properties[L"mid"] = 1.5;
    AddCustomProperties(properties, metadata);
    ASSERT_EQ(collection->get_Count(&count), S_OK);
    ASSERT_EQ(count, 3);
    std::vector<std::wstring> names;
    for (LONG i = 0; i < count; ++i) {
        // A new pointer for each turn: taking the address of a CComPtr expects it to be empty, and
        // a reused one would lose its reference.
        ATL::CComPtr<::MetadataLib::ICustomProperty> item;
        ASSERT_EQ(collection->get_Item(i, &item), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(item->get_Name(&name), S_OK);
        // A null BSTR stands for an empty name, and constructing a wstring from a null pointer is
        // undefined.
        names.emplace_back(name ? name : L"");
        SysFreeString(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"mid", L"zeta"}));
    VARIANT value;
    VariantInit(&value);
    BSTR key = SysAllocString(L"alpha");
    ASSERT_EQ(collection->Lookup(key, &value), S_OK);
    SysFreeString(key);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(value.bstrVal), L"text");
    VariantClear(&value);
}

TEST_F(CustomProperties, VarTypesAndTypeCodes)
{
    struct Row {
        const char* name;
        VARTYPE vt;
        long long raw;
        std::size_t alternative;
    };
    // Small integers widen to alternative 0, std::int32_t, by their own signedness: VT_I1 -3 must
    // not become 253, nor VT_UI2 60000 become -5536. VT_INT and VT_UINT give alternatives 0 and 1,
    // unlike VT_I4 and VT_UI4, which give 2 and 3. The BOOL row holds 1 instead of VARIANT_TRUE
    // and must still read as true.
    const Row rows[] = {
        {"I1 sign-extended", VT_I1, -3, 0}, {"I2", VT_I2, -300, 0}, {"UI1", VT_UI1, 200, 0},
        {"UI2", VT_UI2, 60000, 0},          {"INT", VT_INT, 9, 0},   {"UINT", VT_UINT, 9, 1},
        {"BOOL 1 is true", VT_BOOL, 1, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT v;
        VariantInit(&v);
        v.vt = row.vt;
        // Each type is written through its own union member, so the reader finds the bytes where
        // that type keeps them. VT_BOOL is the one type left for the default.
        switch (row.vt) {
        case VT_I1: v.cVal = static_cast<CHAR>(row.raw); break;
        case VT_I2: v.iVal = static_cast<SHORT>(row.raw); break;
        case VT_UI1: v.bVal = static_cast<BYTE>(row.raw); break;
        case VT_UI2: v.uiVal = static_cast<USHORT>(row.raw); break;
        case VT_INT: v.intVal = static_cast<INT>(row.raw); break;
        case VT_UINT: v.uintVal = static_cast<UINT>(row.raw); break;
        default: v.boolVal = static_cast<VARIANT_BOOL>(row.raw); break;
        }
        const CustomPropertyValue value = CustomPropertyValueFromVariant(v);
        EXPECT_EQ(value.index(), row.alternative);
        if (row.vt == VT_BOOL) {
            EXPECT_TRUE(std::get<bool>(value));
        } else if (row.alternative == 0) {
            EXPECT_EQ(std::get<0>(value), row.raw);
        }
    }
    // The last entry shows that the whole type word counts: VT_I4 is supported, but with the
    // by-reference flag it is refused. None of these variants owns anything, so they are not
    // cleared.
    for (VARTYPE unsupported : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(VT_DATE), VARTYPE(VT_CY), VARTYPE(VT_ERROR),
                                VARTYPE(VT_I4 | VT_BYREF)}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = unsupported;
        try {
            CustomPropertyValueFromVariant(v);
            ADD_FAILURE() << unsupported;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported custom property value.");
        }
    }

    struct TextRow {
        const char* name;
        const wchar_t* text;
        LONG code;
        CustomPropertyValue expected;
    };
    // The type code says how a text is to be read: 1 gives an integer, 2 a double, 5 a bool, and 3
    // leaves the text alone. Number parsing skips leading blanks and stops at the first other
    // character, so "  7x" is 7 and "abc" is 0 without an error. The bool reading is
    // case-sensitive. The expected integers are std::int32_t and not Long32, because the
    // comparison includes the alternative.
    const TextRow texts[] = {
        {"integer", L"42", 1, std::int32_t(42)},
        {"integer code 3 keeps text", L"42", 3, std::wstring(L"42")},
        {"double", L"1.5e3", 2, 1500.0},
        {"no number", L"abc", 1, std::int32_t(0)},
        {"empty", L"", 1, std::int32_t(0)},
        {"bool", L"true", 5, true},
        {"bool in capitals", L"TRUE", 5, false},
        {"leading blanks, trailing text", L"  7x", 1, std::int32_t(7)},
    };
    for (const TextRow& row : texts) {
        SCOPED_TRACE(row.name);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(row.text);
        EXPECT_EQ(ConvertCustomPropertyValue(v, row.code), row.expected);
        // The conversion leaves the VARIANT to the caller, who still has to free its text.
        VariantClear(&v);
    }
    VARIANT i4;
    VariantInit(&i4);
    i4.vt = VT_I4;
    i4.lVal = 3;
    // The code applies to texts only: a VT_I4 keeps its own type although code 2 asks for a
    // double. The 2u compared here is the index of Long32, not the type code; a double would have
    // index 7.
    EXPECT_EQ(ConvertCustomPropertyValue(i4, 2).index(), 2u);
}

using OptionalValues = ComFixture;

TEST_F(OptionalValues, PresenceValueAndPointers)
{
    auto number = CreateOptionalFloat(2.5);
    // 1 is neither VARIANT_TRUE nor VARIANT_FALSE, so an output that was never written fails the
    // next check.
    VARIANT_BOOL present = 1;
    ASSERT_EQ(number->get_HasValue(&present), S_OK);
    EXPECT_EQ(present, VARIANT_TRUE);
    double value = 0;
    EXPECT_EQ(number->get_Value(&value), S_OK);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(number->get_HasValue(nullptr), E_POINTER);
    EXPECT_EQ(number->get_Value(nullptr), E_POINTER);

    // A fresh object (not through the helper) is absent.
    Qyr::CComObjectEx<OptionalInt>* raw = nullptr;
    ASSERT_EQ(Qyr::CComObjectEx<OptionalInt>::CreateInstance(&raw), S_OK);
    ATL::CComPtr<Qyr::CComObjectEx<OptionalInt>> fresh(raw);
    EXPECT_EQ(fresh->get_HasValue(&present), S_OK);
    EXPECT_EQ(present, VARIANT_FALSE);

    // Presence is kept apart from the value: a null text given to the helper is a value that is
    // present and null, unlike the fresh object above.
    auto nullText = CreateOptionalString(nullptr);
    nullText->get_HasValue(&present);
    EXPECT_EQ(present, VARIANT_TRUE);
    // A non-null dummy, so that the check below proves get_Value wrote the null itself.
    BSTR text = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(nullText->get_Value(&text), S_OK);
    EXPECT_EQ(text, nullptr);
}

// The object's critical section cannot be initialised: the system error as the COM error, and
// nothing of the half-built object is left (the fixture counts objects, locks and BSTRs).
TEST_F(OptionalValues, AFailedCriticalSectionRaisesTheSystemError)
{
    // Made before the failure is armed and freed by the test at the end, since a failed creation
    // does not take the caller's text over.
    BSTR text = SysAllocString(L"kept");
    Win32Test::FailNextCriticalSectionInit(ERROR_NOT_ENOUGH_MEMORY);
    try {
        CreateOptionalString(text);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& error) {
        // The macro wraps Win32 error 8 as 0x80070008, which is a different code from
        // E_OUTOFMEMORY, 0x8007000E.
        EXPECT_EQ(error.hresult, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    }
    // The failure was used once: the next object is made.
    EXPECT_NE(CreateOptionalString(text), nullptr);
    SysFreeString(text);
}

TEST_F(OptionalValues, TextsAreCopiedUpToTheFirstNul)
{
    BSTR withNul = SysAllocStringLen(L"ab\0cd", 5);
    auto optional = CreateOptionalString(withNul);
    // Freed before the value is read, so the read succeeds only if the optional made its own copy.
    SysFreeString(withNul);
    BSTR stored = nullptr;
    ASSERT_EQ(optional->get_Value(&stored), S_OK);
    EXPECT_EQ(SysStringLen(stored), 2u);
    EXPECT_EQ(std::wstring(stored), L"ab");
    // Setting the stored text itself changes nothing; a new text replaces it.
    EXPECT_EQ(optional->put_Value(stored), S_OK);
    SysFreeString(stored);
    BSTR other = SysAllocString(L"xyz");
    EXPECT_EQ(optional->put_Value(other), S_OK);
    SysFreeString(other);
    // get_Value overwrites the pointer without freeing what it held, so the earlier text had to be
    // freed first. The caller owns this result as well.
    ASSERT_EQ(optional->get_Value(&stored), S_OK);
    EXPECT_EQ(std::wstring(stored), L"xyz");
    SysFreeString(stored);
}

TEST_F(OptionalValues, ObjectsKeepOneReference)
{
    auto vector = CreateFloatVector2D({1.0, 2.0});
    auto optional = CreateOptionalFloatVector2D(vector);
    EXPECT_EQ(optional->put_Value(vector), S_OK);   // the same object again
    // The caller's reference, the optional's one, and this probe's pair.
    vector.p->AddRef();
    // Release returns the count that is left: the probe goes from 2 to 3 and back to 2. Had the
    // second put_Value added a reference without dropping the old one, this would be 3.
    EXPECT_EQ(vector.p->Release(), 2u);
    IFloatVector2D* held = nullptr;
    ASSERT_EQ(optional->get_Value(&held), S_OK);
    EXPECT_EQ(held, vector.p);
    double y = 0;
    held->get_Y(&y);
    EXPECT_EQ(y, 2.0);
    // get_Value hands out a reference of its own, which the raw pointer does not give back by
    // itself.
    held->Release();
    // Ends the optional object and with it the reference it held, so that the probe below finds
    // just the caller's.
    optional.Release();
    vector.p->AddRef();
    EXPECT_EQ(vector.p->Release(), 1u);
}

// A run of setter calls shares one object per kind: the next value goes into it only while nothing
// but the sharer holds it; an object a receiver kept keeps its value.
TEST_F(OptionalValues, ASharedObjectTakesTheNextValueOnlyWhenNothingElseHoldsIt)
{
    ReusedOptional<OptionalFloat> shared;
    // The returned pointers are borrowed: the sharer holds the reference, and a receiver that
    // wants to keep the object adds its own, as the CComPtr below does.
    IOptionalFloat* first = shared.With(1.5);
    IOptionalFloat* second = shared.With(2.5);
    EXPECT_EQ(second, first);
    double value = 0;
    VARIANT_BOOL present = VARIANT_FALSE;
    ASSERT_EQ(second->get_Value(&value), S_OK);
    EXPECT_EQ(value, 2.5);
    second->get_HasValue(&present);
    EXPECT_EQ(present, VARIANT_TRUE);

    ATL::CComPtr<IOptionalFloat> kept(second);   // a receiver that keeps the object
    // The kept pointer holds a second reference, so the sharer moves on to a new object; otherwise
    // 3.5 would overwrite the 2.5 the receiver still reads.
    IOptionalFloat* third = shared.With(3.5);
    EXPECT_NE(third, kept.p);
    kept->get_Value(&value);
    EXPECT_EQ(value, 2.5);
    third->get_Value(&value);
    EXPECT_EQ(value, 3.5);
    kept.Release();
    // The sharer now works with the third object. No one else holds that one, so it is used again.
    EXPECT_EQ(shared.With(4.5), third);

    // Texts are taken over, cut at the first NUL as put_Value cuts them; null is a present null.
    ReusedOptional<OptionalString> texts;
    // The BSTR is handed over with the call, so the test must not free it, here or in the two
    // calls that follow.
    IOptionalString* text = texts.WithAdopted(SysAllocStringLen(L"ab\0cd", 5));
    BSTR stored = nullptr;
    ASSERT_EQ(text->get_Value(&stored), S_OK);
    EXPECT_EQ(SysStringLen(stored), 2u);
    EXPECT_EQ(std::wstring(stored), L"ab");
    SysFreeString(stored);
    EXPECT_EQ(texts.WithAdopted(SysAllocString(L"next")), text);
    ASSERT_EQ(text->get_Value(&stored), S_OK);
    EXPECT_EQ(std::wstring(stored), L"next");
    SysFreeString(stored);
    text = texts.WithAdopted(nullptr);
    text->get_HasValue(&present);
    EXPECT_EQ(present, VARIANT_TRUE);
    stored = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(text->get_Value(&stored), S_OK);
    EXPECT_EQ(stored, nullptr);
}

TEST_F(OptionalValues, LateBoundThroughTheTypeLibrary)
{
    // Goes the way of a script client: it asks for IDispatch, looks the name up and reads the
    // property by its id. The result type VT_I4 comes from the property's declaration.
    auto optional = CreateOptionalInt(17);
    ATL::CComPtr<IDispatch> dispatch;
    ASSERT_EQ(optional->QueryInterface(&dispatch), S_OK);
    // A writable array, because GetIDsOfNames takes non-const strings and a literal cannot be
    // passed as one.
    OLECHAR name[] = L"Value";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 17);
}

using ValueObjects = ComFixture;

TEST_F(ValueObjects, ComponentsAndFailures)
{
    auto rectangle = CreateRectangleFloat({1, 2, 3, 4});
    double left = 0, top = 0, right = 0, bottom = 0;
    rectangle->get_Left(&left);
    rectangle->get_Top(&top);
    rectangle->get_Right(&right);
    rectangle->get_Bottom(&bottom);
    EXPECT_EQ((std::array<double, 4>{left, top, right, bottom}), (std::array<double, 4>{1, 2, 3, 4}));

    // Six different elements, so a swapped pair would show; A23 must receive the last one.
    auto matrix = CreateTransformationMatrix2D({{1, 2, 3, 4, 5, 6}});
    double a23 = 0;
    matrix->get_A23(&a23);
    EXPECT_EQ(a23, 6.0);

    // Arms one failure for the named call. The vector is half set up when it strikes, and the
    // fixture's object count shows whether it was released.
    MetadataComTest::FailNext(L"IFloatVector2D.put_Y", E_ACCESSDENIED, L"Y refused");
    try {
        CreateFloatVector2D({1, 2});
        ADD_FAILURE();
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
        EXPECT_EQ(e.description, L"Y refused");
    }

    // Two failures pending: each fires once at its own call, whichever is taken first; one
    // armed and disarmed again never fires.
    MetadataComTest::FailNext(L"IFloatVector2D.put_X", E_ACCESSDENIED, L"X refused");
    MetadataComTest::FailNext(L"IRangeFloat.put_End", E_INVALIDARG, L"end refused");
    MetadataComTest::FailNext(L"IFloatVector2D.put_Y", E_FAIL, L"never");
    MetadataComTest::FailNext(L"IFloatVector2D.put_Y", S_OK, nullptr);
    // Runs a creation and gives the description of its error, or "none". A created object is
    // dropped at once as a temporary, so it does not count as live later.
    const auto failureOf = [](auto&& make) {
        try {
            make();
        } catch (const Qyr::HResultException& e) {
            return e.description;
        }
        return std::wstring(L"none");
    };
    EXPECT_EQ(failureOf([] { CreateFloatVector2D({1, 2}); }), L"X refused");
    EXPECT_EQ(failureOf([] { CreateFloatVector2D({1, 2}); }), L"none");
    // This failure was armed before the two vector creations and is still waiting, as a failure is
    // tied to its call name and not to the next call made.
    EXPECT_EQ(failureOf([] { CreateRangeFloat({1, 2}); }), L"end refused");
    EXPECT_EQ(failureOf([] { CreateRangeFloat({1, 2}); }), L"none");

    // Made by the class objects a conversion keeps: each call a new object of its own values; a
    // class with no class object fails as CoCreateInstance does.
    {
        // The class objects are kept for this block only and released at its end. The creation
        // after the block goes without them and must fail with the same text.
        ClassObjects classes;
        auto a = CreateFloatVector2D({1, 2}, &classes);
        auto b = CreateFloatVector2D({3, 4}, &classes);
        auto size = CreateSize2DInt({5, 6}, &classes);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a.p, b.p);
        double ax = 0, by = 0;
        a->get_X(&ax);
        b->get_Y(&by);
        EXPECT_EQ(ax, 1.0);
        EXPECT_EQ(by, 4.0);
        LONG height = 0;
        size->get_Height(&height);
        EXPECT_EQ(height, 6);
        try {
            classes.Create<IFloatVector2D>(QyrCom::GuidFromLiteral("00000000-1111-2222-3333-444444444444"));
            ADD_FAILURE();
        } catch (const Qyr::HResultException& e) {
            EXPECT_EQ(e.hresult, REGDB_E_CLASSNOTREG);
            EXPECT_EQ(e.description, L"CoCreateInstance({00000000-1111-2222-3333-444444444444})");
        }
    }

    try {
        CreateComObject<IFloatVector2D>(QyrCom::GuidFromLiteral("00000000-1111-2222-3333-444444444444"));
        ADD_FAILURE();
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.description, L"CoCreateInstance({00000000-1111-2222-3333-444444444444})");
    }
    // The registry form has braces and capital hex digits.
    EXPECT_EQ(GuidToRegistryText(CLSID_FloatVector2D), L"{82855241-6047-43EE-8CDF-A892D716CC7F}");
}

} // namespace MetadataConversionTests
