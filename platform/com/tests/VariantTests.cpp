// VARIANT ownership and VariantChangeType.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a VT_R8 and converts it in place, so the source of a table row is itself made by a
// conversion. Integer source types therefore need whole values, since a fraction would be rounded
// here, before the conversion under test. A failed conversion is reported but doesn't stop the
// caller.
CComVariant Of(VARTYPE vt, double value)
{
    CComVariant v(value);
    EXPECT_EQ(v.ChangeType(vt), S_OK);
    return v;
}

// The text VariantChangeType gives for a value, or the failure.
std::wstring AsText(const VARIANT& v)
{
    CComVariant out;
    const HRESULT hr = VariantChangeType(&out, &v, 0, VT_BSTR);
    if (FAILED(hr))
        return L"<failed>";
    // The length comes from the BSTR and not from a search for the terminator, so characters
    // behind an embedded zero would show up in a comparison.
    return std::wstring(out.bstrVal, SysStringLen(out.bstrVal));
}

// An IDispatch whose default property is a number.
class CValueObject : public CComObjectRootEx<CComMultiThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(CValueObject)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Answers just a property read of DISPID_VALUE with somewhere to put the result. That is
        // the call VariantChangeType makes when it needs a plain value from an object.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        result->vt = VT_R8;
        result->dblVal = 2.5;
        return S_OK;
    }
};

} // namespace

TEST(Variant, ClearFreesWhatTheVariantOwns)
{
    // The count covers strings from outside this test too, so the test compares with a starting
    // value and not with zero.
    const long bstrs = ComTest::LiveBstrCount();
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // From here the variant owns the string, and VariantClear is what frees it.
    v.bstrVal = SysAllocString(L"owned");
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);

    auto object = QyrCom::CreateObject<CTestCounter>();
    IUnknown* unknown = object->GetUnknown();
    v.vt = VT_UNKNOWN;
    v.punkVal = unknown;
    // The variant's reference is taken by hand, because storing a pointer in punkVal doesn't count
    // it. VariantClear gives this reference back.
    unknown->AddRef();
    // The 3 is made up of the creator's reference, the variant's and this probing one, which the
    // next line returns. After VariantClear the same probe gives 2.
    EXPECT_EQ(object->AddRef(), 3u);
    object->Release();
    VariantClear(&v);
    EXPECT_EQ(object->AddRef(), 2u);
    object->Release();

    // The variant is empty after VariantClear, so overwriting its type loses nothing. It is a
    // plain VARIANT, so no destructor acts on the bad type later.
    v.vt = 0x7F;   // no such type
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST(Variant, CopiesAreDeepAndByReferenceCopiesResolve)
{
    // The variants live in an inner block, so their destructors have run before the count is
    // compared at the end.
    const long bstrs = ComTest::LiveBstrCount();
    {
        CComVariant a(L"text");
        CComVariant b(a);
        EXPECT_NE(a.bstrVal, b.bstrVal);
        EXPECT_TRUE(a == b);
        // One string for each variant: the copy allocated its own.
        EXPECT_EQ(ComTest::LiveBstrCount(), bstrs + 2);

        BSTR target = SysAllocString(L"referenced");
        VARIANT ref;
        VariantInit(&ref);
        ref.vt = VT_BSTR | VT_BYREF;
        // The variant only borrows target. It is never cleared, and the string stays this test's
        // to free.
        ref.pbstrVal = &target;
        CComVariant plain;
        EXPECT_EQ(VariantCopy(&plain, &ref), S_OK);
        EXPECT_EQ(plain.vt, VT_BSTR | VT_BYREF);   // VariantCopy copies the reference itself
        // The destination still holds the reference from the previous copy. Replacing it must not
        // free target, which is read again below.
        EXPECT_EQ(VariantCopyInd(&plain, &ref), S_OK);
        EXPECT_EQ(plain.vt, VT_BSTR);
        EXPECT_NE(plain.bstrVal, target);
        EXPECT_STREQ(plain.bstrVal, L"referenced");
        // The copy in plain is separate and is freed by its destructor at the end of the block.
        SysFreeString(target);
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);
}

TEST(VariantChangeType, Numbers)
{
    // Rounding comes before the range check: 32767.5 rounds to the even 32768, which is one too
    // many for VT_I2, so that row overflows. 16777217 is 2^24 + 1, which a float can't hold, and
    // becomes 16777216. True is the 16-bit value -1, whose low byte is 255.
    struct Case {
        const char* name;
        VARTYPE from;
        double value;
        VARTYPE to;
        HRESULT hr;
        // Compared after the result is turned back into a double; not read in rows that expect a
        // failure.
        double expected;
    } cases[] = {
        {"half rounds to even (down)", VT_R8, 2.5, VT_I4, S_OK, 2},
        {"half rounds to even (up)", VT_R8, 3.5, VT_I4, S_OK, 4},
        {"negative half", VT_R8, -2.5, VT_I2, S_OK, -2},
        {"fits a byte", VT_R8, 255.4, VT_UI1, S_OK, 255},
        {"too big for a byte", VT_I4, 256, VT_UI1, DISP_E_OVERFLOW, 0},
        {"negative into unsigned", VT_I4, -1, VT_UI4, DISP_E_OVERFLOW, 0},
        {"too big for I2", VT_R8, 32767.5, VT_I2, DISP_E_OVERFLOW, 0},
        {"I4 to R4", VT_I4, 16777217, VT_R4, S_OK, 16777216},
        {"R8 too big for R4", VT_R8, 1e300, VT_R4, DISP_E_OVERFLOW, 0},
        {"currency keeps four decimals", VT_R8, 1.23456, VT_CY, S_OK, 1.2346},
        {"date from a number", VT_R8, 36526.5, VT_DATE, S_OK, 36526.5},
        {"date out of range", VT_R8, 3e6, VT_DATE, DISP_E_OVERFLOW, 0},
        {"true is -1", VT_BOOL, 1, VT_I4, S_OK, -1},
        {"true into a byte sets all bits", VT_BOOL, 1, VT_UI1, S_OK, 255},
        {"non-zero is true", VT_R8, 0.25, VT_BOOL, S_OK, -1},
    };
    for (const auto& c : cases) {
        // A boolean source is built directly from a bool; the other types go through Of.
        CComVariant source = c.from == VT_BOOL ? CComVariant(c.value != 0) : Of(c.from, c.value);
        CComVariant out;
        EXPECT_EQ(VariantChangeType(&out, &source, 0, c.to), c.hr) << c.name;
        if (FAILED(c.hr)) {
            // The destination started empty, and a failed conversion must leave it that way.
            EXPECT_EQ(out.vt, VT_EMPTY) << c.name;
            continue;
        }
        EXPECT_EQ(out.vt, c.to) << c.name;
        CComVariant back;
        // Going back to VT_R8 lets one comparison serve every target type. 1.23456 becomes the
        // currency 1.2346 and returns as 1.2346.
        ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_R8), S_OK) << c.name;
        EXPECT_NEAR(back.dblVal, c.expected, 1e-9) << c.name;
    }
}

TEST(VariantChangeType, Texts)
{
    // Day 36526 is 1 January 2000, and .75 of a day is 18 hours. A zero fraction drops the time
    // from the text, and day 0 drops the date.
    struct Case {
        const char* name;
        CComVariant value;
        const wchar_t* text;
    } toText[] = {
        {"integer", CComVariant(-42), L"-42"},
        {"real", CComVariant(0.1), L"0.1"},
        {"large real", CComVariant(1e20), L"1E+20"},
        {"bool", CComVariant(true), L"-1"},
        {"empty", CComVariant(), L""},
        {"date", CComVariant(36526.75, VT_DATE), L"1/1/2000 6:00:00 PM"},
        {"date at midnight", CComVariant(36526.0, VT_DATE), L"1/1/2000"},
        {"time on day 0", CComVariant(0.5, VT_DATE), L"12:00:00 PM"},
    };
    for (const auto& c : toText)
        EXPECT_EQ(AsText(c.value), c.text) << c.name;

    // Text with a fraction is rounded like a real, so "2.5" gives 2. Digits that form a number too
    // large for the target report an overflow, while text that is no number reports a type
    // mismatch.
    struct Parse {
        const wchar_t* text;
        VARTYPE to;
        HRESULT hr;
        double expected;
    } fromText[] = {
        {L" 42 ", VT_I4, S_OK, 42},
        {L"2.5", VT_I4, S_OK, 2},
        {L"1e3", VT_R8, S_OK, 1000},
        {L"&H1F", VT_I4, S_OK, 31},
        {L"4x", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {L"99999999999", VT_I4, DISP_E_OVERFLOW, 0},
        {L"true", VT_BOOL, S_OK, -1},
        {L"False", VT_BOOL, S_OK, 0},
        {L"0", VT_BOOL, S_OK, 0},
        {L"maybe", VT_BOOL, DISP_E_TYPEMISMATCH, 0},
        {L"2000-01-01 18:00:00", VT_DATE, S_OK, 36526.75},
        {L"1/1/2000 6:00 PM", VT_DATE, S_OK, 36526.75},
        {L"12:00:00 AM", VT_DATE, S_OK, 0},
        {L"2000-02-30", VT_DATE, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& p : fromText) {
        CComVariant source(p.text);
        CComVariant out;
        // The wide text goes through PrintToString because the message stream takes narrow
        // characters.
        EXPECT_EQ(VariantChangeType(&out, &source, 0, p.to), p.hr) << testing::PrintToString(std::wstring(p.text));
        if (SUCCEEDED(p.hr)) {
            CComVariant back;
            VariantChangeType(&back, &out, 0, VT_R8);
            EXPECT_DOUBLE_EQ(back.dblVal, p.expected) << testing::PrintToString(std::wstring(p.text));
        }
    }
}

TEST(VariantChangeType, InPlaceObjectsAndNull)
{
    const long bstrs = ComTest::LiveBstrCount();
    CComVariant v(L"17");
    // The text must be read before the destination is released, as both are one variant. The
    // string count below shows that the old text was freed.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);   // destination and source the same
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 17);
    EXPECT_EQ(ComTest::LiveBstrCount(), bstrs);

    auto object = QyrCom::CreateObject<CValueObject>();
    CComVariant dispatch(static_cast<IDispatch*>(object));
    CComVariant number;
    EXPECT_EQ(VariantChangeType(&number, &dispatch, 0, VT_R8), S_OK);   // through the default property
    EXPECT_EQ(number.dblVal, 2.5);
    // With this flag the default property isn't consulted, so the object has no numeric value to
    // offer.
    EXPECT_EQ(VariantChangeType(&number, &dispatch, VARIANT_NOVALUEPROP, VT_R8), DISP_E_TYPEMISMATCH);

    CComVariant unknown;
    EXPECT_EQ(VariantChangeType(&unknown, &dispatch, 0, VT_UNKNOWN), S_OK);
    // COM identity: a query for IUnknown gives the same pointer each time for one object.
    EXPECT_EQ(unknown.punkVal, object->GetUnknown());
    auto counter = QyrCom::CreateObject<CTestCounter>();
    CComVariant notDispatch(counter->GetUnknown());
    CComVariant out;
    // A failed query for the interface is passed on as it is, while asking the same object for a
    // number is a type mismatch.
    EXPECT_EQ(VariantChangeType(&out, &notDispatch, 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(VariantChangeType(&out, &notDispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);

    CComVariant null;
    null.vt = VT_NULL;
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_NULL), S_OK);
    CComVariant empty;
    // Empty counts as zero, unlike VT_NULL above, which refuses to become a number.
    EXPECT_EQ(VariantChangeType(&out, &empty, 0, VT_I4), S_OK);
    EXPECT_EQ(out.lVal, 0);
    EXPECT_EQ(VariantChangeType(&out, &empty, 0, VT_DECIMAL), DISP_E_BADVARTYPE);
}

TEST(VariantT, ConversionsThrowComErrors)
{
    _variant_t text(L"12");
    EXPECT_EQ(static_cast<LONG>(text), 12);
    EXPECT_EQ(static_cast<double>(_variant_t(3)), 3.0);
    EXPECT_STREQ(static_cast<const wchar_t*>(static_cast<_bstr_t>(_variant_t(true))), L"-1");
    try {
        (void)static_cast<LONG>(_variant_t(L"twelve"));
        // Reached only if the cast returns without throwing.
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), DISP_E_TYPEMISMATCH);
    }
}

TEST(Date, SystemTimeRoundTrip)
{
    struct Case {
        // The third field is the day of the week. It is 0 in each row, whatever the date, and
        // isn't compared on the way back.
        SYSTEMTIME time;
        // -1.25 is day -1, 29 December 1899, plus a quarter of a day, so 06:00.
        double date;
    } cases[] = {
        {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},
        {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},   // the fraction counts forward also before day 0
        {{2000, 1, 0, 1, 18, 0, 0, 0}, 36526.75},
        {{100, 1, 0, 1, 0, 0, 0, 0}, -657434.0},
    };
    for (auto c : cases) {
        double date = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.time, &date));
        EXPECT_DOUBLE_EQ(date, c.date);
        SYSTEMTIME back{};
        // Starts from the table's date and not from the computed one, so each direction is checked
        // on its own.
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
        EXPECT_EQ(back.wYear, c.time.wYear);
        EXPECT_EQ(back.wMonth, c.time.wMonth);
        EXPECT_EQ(back.wDay, c.time.wDay);
        EXPECT_EQ(back.wHour, c.time.wHour);
    }
    SYSTEMTIME withMs{2020, 2, 0, 29, 23, 59, 59, 999};
    double date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &date));
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(date, &back));
    EXPECT_EQ(back.wMilliseconds, 999);
    // The input said 0, so this value was worked out from the date.
    EXPECT_EQ(back.wDayOfWeek, 6);   // a Saturday

    // 2021 is no leap year, so 29 February must be refused and not moved to 1 March.
    SYSTEMTIME invalid{2021, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&invalid, &date));
    EXPECT_FALSE(VariantTimeToSystemTime(3e6, &back));
}
