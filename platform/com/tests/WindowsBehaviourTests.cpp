// Places where code written against COM, ATL and the compiler's COM support relies on exactly what
// Windows does: conversions in the invariant culture, BSTRs that carry bytes, the VARIANT type each
// C++ type gets, and object lifetime around FinalConstruct and FinalRelease.

#include "TestObjects.h"
#include "comstandin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

// Makes a failed comparison print the code in the usual hexadecimal form instead of a negative
// decimal number. The text takes 10 characters and a terminator, which fits the 16 of the buffer.
std::wstring Hex(HRESULT hr)
{
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"0x%08X", static_cast<unsigned>(hr));
    return buffer;
}

// ---- conversions ------------------------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    CComVariant source;
    // Passed unchanged to VariantChangeType; 0 in each row except the two that ask for booleans as
    // words.
    USHORT flags;
    VARTYPE target;
    // The text of a VT_BSTR result, the value of a numeric one (compared as a double), or the
    // failure.
    std::variant<const wchar_t*, double, HRESULT> expected;
};

// Reads the union member that vt names, so that one comparison can serve each numeric target. A
// boolean comes out as -1 or 0, not as 1 or 0.
double NumberOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: return v.lVal;
    case VT_UI4: return v.ulVal;
    // Doubles hold whole numbers exactly up to 2^53, so expected 64-bit values should stay within
    // that.
    case VT_I8: return static_cast<double>(v.llVal);
    case VT_UI8: return static_cast<double>(v.ullVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return v.dblVal;
    case VT_DATE: return v.date;
    case VT_BOOL: return v.boolVal;
    // NaN is unequal to everything, itself included, so a type without a case here fails the
    // comparison instead of passing by chance.
    default: return std::nan("");
    }
}

} // namespace

TEST(WindowsConversions, InvariantCultureTable)
{
    const double negativeZero = -0.0;
    // Numeric results are written as doubles, such as 1000.0, so that they land in the double
    // alternative of expected and not in the HRESULT one. Hexadecimal and octal text gives the bit
    // pattern of the target: &HFFFF fills the 16 bits of VT_I2 and reads as -1, is 65535 in
    // VT_UI2, and &H10000 needs a 17th bit and overflows. A real has no such width, so there
    // &HFFFF is 65535.
    const ConversionCase cases[] = {
        // booleans become numbers as text unless asked for words
        {"true without ALPHABOOL", CComVariant(true), 0, VT_BSTR, L"-1"},
        {"false without ALPHABOOL", CComVariant(false), 0, VT_BSTR, L"0"},
        {"true with ALPHABOOL", CComVariant(true), VARIANT_ALPHABOOL, VT_BSTR, L"True"},
        {"false with ALPHABOOL", CComVariant(false), VARIANT_ALPHABOOL, VT_BSTR, L"False"},
        // reals: the shortest text of a float, zero without a sign
        {"float 0.1", CComVariant(0.1f), 0, VT_BSTR, L"0.1"},
        {"float 3.3", CComVariant(3.3f), 0, VT_BSTR, L"3.3"},
        {"float 100000", CComVariant(100000.0f), 0, VT_BSTR, L"100000"},
        {"float needing 8 digits", CComVariant(16777215.0f / 8388608.0f), 0, VT_BSTR, L"1.9999999"},
        {"float needing 9 digits", CComVariant(100.000015f), 0, VT_BSTR, L"100.000015"},
        {"float 1e20", CComVariant(1e20f), 0, VT_BSTR, L"1E+20"},
        {"double 0.1", CComVariant(0.1), 0, VT_BSTR, L"0.1"},
        {"double -0.0", CComVariant(negativeZero), 0, VT_BSTR, L"0"},
        {"float -0.0", CComVariant(-0.0f), 0, VT_BSTR, L"0"},
        // text to numbers as the default number parser reads it
        {"thousands separator", CComVariant(L"1,000"), 0, VT_I4, 1000.0},
        {"thousands in a real", CComVariant(L"1,234.5"), 0, VT_R8, 1234.5},
        {"leading separator", CComVariant(L",5"), 0, VT_I4, DISP_E_TYPEMISMATCH},
        {"sign in parentheses", CComVariant(L"(5)"), 0, VT_I4, -5.0},
        {"real in parentheses", CComVariant(L"(2.5)"), 0, VT_R8, -2.5},
        {"minus sign", CComVariant(L"-7"), 0, VT_I2, -7.0},
        {"hex fills VT_I2", CComVariant(L"&HFFFF"), 0, VT_I2, -1.0},
        {"hex fills VT_I4", CComVariant(L"&HFFFFFFFF"), 0, VT_I4, -1.0},
        {"hex fills VT_I1", CComVariant(L"&H80"), 0, VT_I1, -128.0},
        {"hex into VT_UI2", CComVariant(L"&HFFFF"), 0, VT_UI2, 65535.0},
        {"hex wider than VT_I2", CComVariant(L"&H10000"), 0, VT_I2, DISP_E_OVERFLOW},
        {"hex into a real", CComVariant(L"&HFFFF"), 0, VT_R8, 65535.0},
        {"octal", CComVariant(L"&O17"), 0, VT_I4, 15.0},
        {"octal fills VT_I2", CComVariant(L"&O177777"), 0, VT_I2, -1.0},
        {"bad octal digit", CComVariant(L"&O8"), 0, VT_I4, DISP_E_TYPEMISMATCH},
        {"exponent out of range", CComVariant(L"1e999"), 0, VT_R8, DISP_E_OVERFLOW},
        {"negative exponent out of range", CComVariant(L"-1e999"), 0, VT_R8, DISP_E_OVERFLOW},
        {"no number", CComVariant(L"1,0x"), 0, VT_I4, DISP_E_TYPEMISMATCH},
        // dates round to the nearest second
        {"date rounds up", CComVariant(36526.0 + (6.0 * 3600 + 0.6) / 86400.0, VT_DATE), 0, VT_BSTR,
         L"1/1/2000 6:00:01 AM"},
        {"date rounds down", CComVariant(36526.0 + (6.0 * 3600 + 0.4) / 86400.0, VT_DATE), 0, VT_BSTR,
         L"1/1/2000 6:00:00 AM"},
        {"date rounds into the next day", CComVariant(36526.0 + (86400.0 - 0.3) / 86400.0, VT_DATE), 0, VT_BSTR,
         L"1/2/2000"},
        {"date before 1899 rounds up", CComVariant(-1.25 - 0.6 / 86400.0, VT_DATE), 0, VT_BSTR,
         L"12/29/1899 6:00:01 AM"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CComVariant out;
        const HRESULT hr = VariantChangeType(&out, &c.source, c.flags, c.target);
        // The alternative a row holds decides the check. A row with an HRESULT is done once the
        // code matches, and its output isn't looked at.
        if (const HRESULT* failure = std::get_if<HRESULT>(&c.expected)) {
            EXPECT_EQ(Hex(hr), Hex(*failure));
            continue;
        }
        // Stops the whole test on a mismatch, because the code below reads a union member that is
        // meaningful only after success and with the expected type.
        ASSERT_EQ(Hex(hr), Hex(S_OK));
        ASSERT_EQ(out.vt, c.target);
        if (const auto* text = std::get_if<const wchar_t*>(&c.expected))
            EXPECT_EQ(std::wstring(out.bstrVal, SysStringLen(out.bstrVal)), *text);
        else
            EXPECT_EQ(NumberOf(out), std::get<double>(c.expected));
    }
}

// The same rules reach the wrappers: _variant_t and _bstr_t convert without flags.
TEST(WindowsConversions, WrappersUseTheSameRules)
{
    // The temporaries live until the end of the full expression, so the pointer is still valid
    // while the texts are compared.
    EXPECT_STREQ(static_cast<const wchar_t*>(_bstr_t(_variant_t(false))), L"0");
    EXPECT_STREQ(static_cast<const wchar_t*>(_bstr_t(_variant_t(0.1f))), L"0.1");
    // The hexadecimal text fills the 16 bits of a short here as well, giving -1 and no overflow.
    EXPECT_EQ(static_cast<short>(_variant_t(L"&HFFFF")), -1);
    CComVariant v(L"1,000");
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.lVal, 1000);
}

// ---- BSTR byte payloads -----------------------------------------------------------------------------

namespace {

// Bytes of an odd count and of one not divisible by the size of a wide character, with zeros in
// them: what a BSTR carrying a binary payload holds.
std::vector<std::string> Payloads()
{
    // The lengths are given explicitly, because a string built from the literal alone would end at
    // its first zero byte.
    return {std::string("\x01\x00\x02", 3), std::string("ab\0cd\0e", 7), std::string("\xff\x00\x00\x00\x10", 5),
            std::string(1, '\0')};
}

// Copies the bytes unconverted and records their exact number as the length. The caller owns the
// result and must free it with SysFreeString.
BSTR MakePayload(const std::string& bytes)
{
    return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
}

// A CComBSTR holding a byte-exact copy of s.
CComBSTR ByteCopy(BSTR s)
{
    CComBSTR owned;
    // Attach takes over the new string, which the returned object then frees. Building the
    // CComBSTR from the pointer as text would stop at the first zero character and lose the rest
    // of the payload.
    owned.Attach(SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s)));
    return owned;
}

// A VARIANT referring to the value at `target`, of type `type`.
VARIANT Reference(VARTYPE type, void* target)
{
    // The result only borrows target, which must outlive it. Clearing such a variant doesn't free
    // what it refers to.
    VARIANT ref;
    VariantInit(&ref);
    // The cast is needed because the bitwise or yields an int.
    ref.vt = static_cast<VARTYPE>(type | VT_BYREF);
    ref.byref = target;
    return ref;
}

// Works on the byte length, so an odd last byte is kept. A null string gives a marker that equals
// none of the payloads, so a path that loses the string altogether is noticed.
std::string BytesOf(BSTR b)
{
    return b ? std::string(reinterpret_cast<const char*>(b), SysStringByteLen(b)) : std::string("<null>");
}

// The source stays the property of the test, which passes the same one to each path, so a path
// must neither free it nor hand it to an object that would. The paths are lambdas without
// captures, which is what lets them convert to a function pointer.
struct CopyPath {
    const char* name;
    // Copies the BSTR through the path and returns the bytes of the copy.
    std::string (*copy)(BSTR source);
};

} // namespace

TEST(WindowsBstrPayloads, EveryCopyKeepsTheBytes)
{
    const CopyPath paths[] = {
        {"VariantCopy",
         [](BSTR s) {
             // A plain VARIANT, as it only borrows s. A CComVariant would free the string in its
             // destructor.
             VARIANT a;
             VariantInit(&a);
             a.vt = VT_BSTR;
             a.bstrVal = s;
             CComVariant b;
             EXPECT_EQ(VariantCopy(&b, &a), S_OK);
             return BytesOf(b.bstrVal);
         }},
        {"VariantCopyInd of a reference",
         [](BSTR s) {
             // A by-reference VARIANT points at a BSTR variable and not at the characters, so the
             // parameter is put in a local that lives through the copy.
             BSTR held = s;
             const VARIANT ref = Reference(VT_BSTR, &held);
             CComVariant b;
             EXPECT_EQ(VariantCopyInd(&b, &ref), S_OK);
             return BytesOf(b.bstrVal);
         }},
        {"SafeArrayPutElement and GetElement",
         [](BSTR s) {
             SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
             // The second of two elements, so that a wrong element offset would show.
             LONG index = 1;
             // The array stores its own copy of the string, and SafeArrayGetElement below makes
             // another for the caller. That is why out is freed here while SafeArrayDestroy frees
             // the element.
             EXPECT_EQ(SafeArrayPutElement(psa, &index, s), S_OK);
             BSTR out = nullptr;
             EXPECT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
             std::string bytes = BytesOf(out);
             SysFreeString(out);
             SafeArrayDestroy(psa);
             return bytes;
         }},
        {"SafeArrayCopy",
         [](BSTR s) {
             SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
             LONG index = 0;
             SafeArrayPutElement(psa, &index, s);
             SAFEARRAY* copy = nullptr;
             EXPECT_EQ(SafeArrayCopy(psa, &copy), S_OK);
             BSTR out = nullptr;
             // Reads from the copied array, so the bytes have passed through SafeArrayCopy.
             SafeArrayGetElement(copy, &index, &out);
             std::string bytes = BytesOf(out);
             SysFreeString(out);
             // Each array owns its strings, so both are destroyed. Shared strings would be freed
             // twice.
             SafeArrayDestroy(copy);
             SafeArrayDestroy(psa);
             return bytes;
         }},
        {"CComBSTR::Copy",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             CComBSTR b;
             // Copy returns a new string that belongs to the caller. Attach takes it over without
             // copying it again, so the bytes checked are those Copy produced.
             b.Attach(a.Copy());
             return BytesOf(b);
         }},
        {"CComBSTR copy construction",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             CComBSTR b(a);
             return BytesOf(b);
         }},
        {"CComBSTR::CopyTo(BSTR*)",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             CComBSTR b;
             // The target is still null, so the new string overwrites nothing that would need
             // freeing.
             EXPECT_EQ(a.CopyTo(&b.m_str), S_OK);
             return BytesOf(b);
         }},
        {"CComBSTR::CopyTo(VARIANT*)",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             CComVariant v;
             EXPECT_EQ(a.CopyTo(&v), S_OK);
             EXPECT_EQ(v.vt, VT_BSTR);
             return BytesOf(v.bstrVal);
         }},
        {"CComVariant from CComBSTR",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             CComVariant v(a);
             return BytesOf(v.bstrVal);
         }},
        {"CComVariant assigned a CComBSTR",
         [](BSTR s) {
             CComBSTR a = ByteCopy(s);
             // Starts as an integer, so the assignment has to change the type as well as store the
             // string.
             CComVariant v(1);
             v = a;
             return BytesOf(v.bstrVal);
         }},
        {"_bstr_t copying constructor and copy()",
         [](BSTR s) {
             // The true asks for a copy. With false the object would take over s and free it,
             // although the test still needs it for the next path.
             _bstr_t a(s, true);
             _bstr_t shared(a);
             // The two objects share one string, whereas copy() allocates a separate one that the
             // caller must free.
             BSTR out = shared.copy();
             std::string bytes = BytesOf(out);
             SysFreeString(out);
             return bytes;
         }},
        {"_variant_t from _bstr_t",
         [](BSTR s) {
             _bstr_t a(s, true);
             _variant_t v(a);
             return BytesOf(v.bstrVal);
         }},
        {"CComSafeArray SetAt and GetAt",
         [](BSTR s) {
             CComSafeArray<BSTR> array(2);
             EXPECT_EQ(array.SetAt(1, s), S_OK);
             // The element is read in place and turned into a std::string before the array is
             // destroyed, so there is nothing to free here.
             return BytesOf(array.GetAt(1));
         }},
        {"CComSafeArray<VARIANT> SetAt",
         [](BSTR s) {
             CComSafeArray<VARIANT> array(1);
             // Borrows s as in the first path. SetAt makes the array's own copy, and v is never
             // cleared.
             VARIANT v;
             VariantInit(&v);
             v.vt = VT_BSTR;
             v.bstrVal = s;
             EXPECT_EQ(array.SetAt(0, v), S_OK);
             return BytesOf(array.GetAt(0).bstrVal);
         }},
    };
    const long before = ComTest::LiveBstrCount();
    for (const std::string& payload : Payloads()) {
        BSTR source = MakePayload(payload);
        // If the source itself had the wrong length, the comparisons below would say nothing about
        // the copies.
        ASSERT_EQ(SysStringByteLen(source), payload.size());
        for (const CopyPath& path : paths) {
            SCOPED_TRACE(std::string(path.name) + ", " + std::to_string(payload.size()) + " bytes");
            EXPECT_EQ(path.copy(source), payload);
        }
        SysFreeString(source);
    }
    // Checks the ownership in the paths above: a copy left unfreed on any of them makes the count
    // higher than at the start.
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}

// ---- C++ type to VARTYPE ----------------------------------------------------------------------------

TEST(WindowsVariantTypes, EachCppTypeKeepsItsVartype)
{
    struct Row {
        const char* type;
        VARTYPE constructed;   // CComVariant(value)
        VARTYPE assigned;      // CComVariant = value
        VARTYPE compilerSupport;   // _variant_t = value
    };
    CComVariant c;
    _variant_t t;
    // The type deduced for value is the C++ type under test, so each call picks the constructor
    // and assignment overloads of that type. Both variants are kept between calls, so an
    // assignment also has to replace the type left by the row before.
    auto row = [&](const char* name, auto value) {
        c = value;
        t = value;
        return Row{name, CComVariant(value).vt, c.vt, t.vt};
    };
    // The order matters for the _variant_t column, because some assignments keep the type already
    // there. A short assigned to a VT_BOOL stays VT_BOOL, as the next test shows, so the short row
    // must not come directly after the bool row.
    const Row rows[] = {
        row("bool", true),
        row("char", 'x'),
        row("BYTE", static_cast<BYTE>(7)),
        row("short", static_cast<short>(-3)),
        row("unsigned short", static_cast<unsigned short>(3)),
        row("LONG (int)", static_cast<LONG>(-5)),
        row("ULONG (unsigned int)", static_cast<ULONG>(5)),
        row("LONGLONG (long)", static_cast<LONGLONG>(-9)),
        row("long long", -9LL),
        row("ULONGLONG (unsigned long)", static_cast<ULONGLONG>(9)),
        row("float", 1.5f),
        row("double", 2.5),
    };
    // Matched to rows by position, so a new row needs its entry at the same place. The assertion
    // below catches a missing entry but not a swapped one.
    const VARTYPE expected[] = {VT_BOOL, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4, VT_I8, VT_I8, VT_UI8, VT_R4, VT_R8};
    static_assert(std::size(rows) == std::size(expected));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].type);
        EXPECT_EQ(rows[i].constructed, expected[i]);
        EXPECT_EQ(rows[i].assigned, expected[i]);
        EXPECT_EQ(rows[i].compilerSupport, expected[i]);
    }
}

// The table above covers the type a value gets by default. Here the type is asked for explicitly,
// or is already in the variant and must survive an assignment.
TEST(WindowsVariantTypes, RequestedAndKeptTypes)
{
    // The "missing optional argument" form, whatever integer type HRESULT is.
    const HRESULT missing = DISP_E_PARAMNOTFOUND;
    // Without the second argument the code would be stored as an ordinary integer, and a callee
    // couldn't tell it from a real value.
    CComVariant optional(missing, VT_ERROR);
    EXPECT_EQ(optional.vt, VT_ERROR);
    EXPECT_EQ(optional.scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(vtMissing.vt, VT_ERROR);
    EXPECT_EQ(vtMissing.scode, DISP_E_PARAMNOTFOUND);

    CComVariant integer(5, VT_INT);
    // Keeps VT_INT, although an int assigned over another type becomes VT_I4 in the table above.
    integer = 6;
    EXPECT_EQ(integer.vt, VT_INT);
    EXPECT_EQ(integer.intVal, 6);

    // The compiler's support keeps the variant's type for these assignments.
    _variant_t date(36526.0, VT_DATE);
    // A double fits the date's own representation, so only the value changes: 36527.5 is noon on
    // the following day.
    date = 36527.5;
    EXPECT_EQ(date.vt, VT_DATE);
    EXPECT_EQ(date.date, 36527.5);
    _variant_t error(static_cast<LONG>(DISP_E_PARAMNOTFOUND), VT_ERROR);
    error = static_cast<LONG>(E_FAIL);
    EXPECT_EQ(error.vt, VT_ERROR);
    EXPECT_EQ(error.scode, E_FAIL);
    _variant_t flag(true);
    // Stored as a boolean and not as VT_I2, since the variant already was one.
    flag = static_cast<short>(0);
    EXPECT_EQ(flag.vt, VT_BOOL);
    EXPECT_EQ(flag.boolVal, VARIANT_FALSE);
    _variant_t text(L"x");
    // A string can't hold a double as it is, so here the type does change and the old text is
    // given up.
    text = 2.5;
    EXPECT_EQ(text.vt, VT_R8);
}

// ---- object lifetime --------------------------------------------------------------------------------

namespace {

// Kept outside the probe because the counts are read after the object is gone.
struct LifetimeLog {
    int finalReleases = 0;
    int destructions = 0;
};

// Hands itself to a "sink" from FinalRelease (an AddRef/Release pair), and can fail its set-up
// after acquiring something that FinalRelease must give back.
class CLifetimeProbe : public CComObjectRootEx<CComMultiThreadModel>, public ICounter {
public:
    // Static, as CreateInstance passes no arguments to the object. The test must set it before it
    // creates a probe, since FinalRelease and the destructor write through it unconditionally.
    static LifetimeLog* log;
    static HRESULT failConstructWith;
    // Resources held at the moment: 1 between FinalConstruct and FinalRelease, and 0 again once a
    // probe is gone.
    static int acquired;

    BEGIN_COM_MAP(CLifetimeProbe)
        COM_INTERFACE_ENTRY(ICounter)
    END_COM_MAP()

    HRESULT FinalConstruct()
    {
        // Acquires before reporting the result, so an object whose set-up fails also has something
        // to give back.
        ++acquired;
        m_acquired = true;
        return failConstructWith;
    }
    void FinalRelease()
    {
        ++log->finalReleases;
        // The flag ties the give-back to this object's own acquisition, so acquired can't fall
        // below what was taken.
        if (m_acquired) {
            --acquired;
            m_acquired = false;
        }
        // As a sink would: take a reference to this and drop it again.
        CComPtr<ICounter> self(this);
        // The object is already being destroyed when this drops the count again. If that were
        // taken for another last Release, FinalRelease would run a second time, and the test would
        // find more than one release or destruction.
        self.Release();
    }
    ~CLifetimeProbe() { ++log->destructions; }
    HRESULT Increment(LONG*) override { return S_OK; }

private:
    bool m_acquired = false;
};
LifetimeLog* CLifetimeProbe::log = nullptr;
HRESULT CLifetimeProbe::failConstructWith = S_OK;
int CLifetimeProbe::acquired = 0;

// The test executable's ATL module while a test holds it.
class CLifetimeModule : public CAtlDllModuleT<CLifetimeModule> {};

} // namespace

TEST(WindowsObjectLifetime, FinalReleaseAndFailedFinalConstruct)
{
    // Must exist before the first object, because constructing it sets _pAtlModule, through which
    // objects count themselves. Declared outside the loop, it serves both rows, so its lock count
    // has to return to 0 each time.
    CLifetimeModule module;   // objects lock it while they live
    ASSERT_EQ(_pAtlModule, &module);
    struct Row {
        const char* name;
        HRESULT finalConstruct;
        HRESULT expectedCreate;
    } rows[] = {
        {"last Release, FinalRelease re-enters AddRef/Release", S_OK, S_OK},
        {"failed FinalConstruct is undone by FinalRelease", E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LifetimeLog log;
        // Points at a local of this iteration, so each row starts from zero counts and no probe
        // may outlive its row.
        CLifetimeProbe::log = &log;
        CLifetimeProbe::failConstructWith = r.finalConstruct;
        CComObject<CLifetimeProbe>* raw = nullptr;
        // On success the object comes back with a reference count of 0, and the caller must take
        // the first reference. On failure CreateInstance has already destroyed the object.
        EXPECT_EQ(CComObject<CLifetimeProbe>::CreateInstance(&raw), r.expectedCreate);
        if (SUCCEEDED(r.expectedCreate)) {
            ASSERT_NE(raw, nullptr);
            // One live object means one lock, and this lock is what makes DllCanUnloadNow answer
            // S_FALSE.
            EXPECT_EQ(module.GetLockCount(), 1);
            EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
            raw->AddRef();
            EXPECT_EQ(log.finalReleases, 0);
            // Drops the count from 1 to 0, so the object is destroyed inside this call and raw
            // must not be used afterwards.
            raw->Release();
        } else {
            EXPECT_EQ(raw, nullptr);
        }
        // Holds for both rows: the object is gone by now, through the last Release or through the
        // failed creation, and FinalRelease ran exactly once either way.
        EXPECT_EQ(log.finalReleases, 1);
        EXPECT_EQ(log.destructions, 1);
        EXPECT_EQ(CLifetimeProbe::acquired, 0);
        EXPECT_EQ(module.GetLockCount(), 0);
        EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
    }
    CLifetimeProbe::failConstructWith = S_OK;
    // The log it pointed to ended with the loop.
    CLifetimeProbe::log = nullptr;
}

// ---- smaller ATL and compiler-support behaviours ------------------------------------------------------

TEST(WindowsAtlBehaviour, StringsEqualityAppendAndDetach)
{
    const long before = ComTest::LiveBstrCount();
    {
        CComBSTR nothing;
        nothing.Append(L"");
        EXPECT_NE(nothing.m_str, nullptr) << "appending nothing to null gives the empty string";
        EXPECT_EQ(nothing.Length(), 0u);
        CComBSTR viaOperator;
        viaOperator += L"";
        EXPECT_NE(viaOperator.m_str, nullptr);

        // Null and empty are different values in these comparisons: each equals its own kind and
        // not the other, and a null _bstr_t sorts before an empty one.
        EXPECT_FALSE(CComBSTR() == L"");
        EXPECT_TRUE(CComBSTR(L"") == L"");
        EXPECT_TRUE(CComBSTR() == static_cast<LPCOLESTR>(nullptr));
        EXPECT_FALSE(_bstr_t() == _bstr_t(L""));
        EXPECT_TRUE(_bstr_t() == _bstr_t());
        EXPECT_TRUE(_bstr_t(L"") == _bstr_t(L""));
        EXPECT_TRUE(_bstr_t() < _bstr_t(L""));

        _bstr_t first(L"shared");
        _bstr_t second(first);
        // Both objects share one string, and Detach hands that very string to the caller. The
        // other object must let go of it too, or it would free it a second time.
        BSTR handed = second.Detach();
        ASSERT_NE(handed, nullptr);
        EXPECT_STREQ(handed, L"shared");
        EXPECT_EQ(static_cast<const wchar_t*>(first), nullptr) << "the other copies are left empty";
        EXPECT_EQ(first.length(), 0u);
        // Ownership came with Detach, so without this call the count below would be one too high.
        SysFreeString(handed);
    }
    EXPECT_EQ(ComTest::LiveBstrCount(), before);
}

TEST(WindowsAtlBehaviour, WCodeToHResultClampsTheLastCodes)
{
    // A code is added to 0x80040200 as long as the sum stays in the low 16 bits. 0xFDFF + 0x200 is
    // 0xFFFF, the last that fits. 0xFE00 would carry into the facility bits, so it and the codes
    // above it give 0x8004FFFF.
    const struct {
        WORD code;
        HRESULT expected;
    } rows[] = {
        {0, static_cast<HRESULT>(0x80040200u)},
        {0xFDFF, static_cast<HRESULT>(0x8004FFFFu)},
        {0xFE00, static_cast<HRESULT>(0x8004FFFFu)},
        {0xFFFF, static_cast<HRESULT>(0x8004FFFFu)},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Hex(_com_error::WCodeToHRESULT(r.code)), Hex(r.expected)) << r.code;
}

TEST(WindowsAtlBehaviour, ComPtrQueriesForAnotherInterfaceAndGuardsItsAddress)
{
    // Declared first and therefore destroyed last, so the smart pointers below release their
    // objects within its lifetime.
    ComApartment apartment;
    CComPtr<ICounter> counter(QyrCom::CreateObject<CTestCounter>());
    CComPtr<INamed> named;
    named = counter;   // another interface: queried, not cast
    ASSERT_NE(named.p, nullptr);
    CComBSTR name;
    EXPECT_EQ(named->GetName(&name), S_OK);
    EXPECT_EQ(name, L"counter");

    CComPtr<IConnectionPointContainer> container;
    // Starts from the second interface, so the query has to reach the whole object and not just
    // the interface first held.
    container = named;
    EXPECT_NE(container.p, nullptr);

    // The guard is an assertion, as ATL's is: a build without assertions hands out the address of
    // the held pointer.
#ifdef NDEBUG
    EXPECT_EQ(&counter, &counter.p);
    EXPECT_NE(counter.p, nullptr);
#else
    // A death test runs the statement in a child process, so the failed assertion ends that
    // process and the rest of this test goes on.
    EXPECT_DEATH({ (void)&counter; }, "operator&");
#endif
    CComPtr<ICounter> empty;
    // An empty pointer may hand out its address, which is how it receives an out parameter.
    EXPECT_NE(&empty, nullptr);
}

TEST(WindowsAtlBehaviour, ReferencesAreStoredByValueAndNotChained)
{
    // A by-reference VARIANT stored in a CComSafeArray<VARIANT> is stored by value.
    LONG target = 41;
    const VARIANT ref = Reference(VT_I4, &target);
    CComSafeArray<VARIANT> array(1);
    // The reference is resolved at this moment, so the element holds 41 and the later change of
    // target to 42 doesn't reach it.
    ASSERT_EQ(array.SetAt(0, ref), S_OK);
    target = 42;
    EXPECT_EQ(array.GetAt(0).vt, VT_I4);
    EXPECT_EQ(array.GetAt(0).lVal, 41);

    // One level of indirection is copied; a reference to a reference is refused.
    VARIANT inner = ref;
    // Here outer refers to inner, which itself refers to target: two levels, one more than
    // VariantCopyInd follows.
    VARIANT outer = Reference(VT_VARIANT, &inner);
    CComVariant copy;
    EXPECT_EQ(VariantCopyInd(&copy, &outer), E_INVALIDARG);
    VARIANT plain;
    VariantInit(&plain);
    plain.vt = VT_I4;
    plain.lVal = 7;
    // The same outer now refers to a variant that holds its value directly, so one step is enough
    // and the 7 is copied.
    outer.pvarVal = &plain;
    EXPECT_EQ(VariantCopyInd(&copy, &outer), S_OK);
    EXPECT_EQ(copy.lVal, 7);
}

TEST(WindowsAtlBehaviour, MultiDimensionalSafeArrayAccess)
{
    // Each pair is the number of elements and the lowest index, so the valid indices are 0 to 2 in
    // the first dimension and 1 to 2 in the second.
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};   // dimension 1 first
    CComSafeArray<LONG> grid;
    ASSERT_EQ(grid.Create(bounds, 2), S_OK);
    for (LONG i = 0; i < 3; ++i)
        for (LONG j = 1; j <= 2; ++j) {
            const LONG at[2] = {i, j};
            // The value spells out its own position, so swapped dimensions can't go unnoticed: the
            // element at 2, 1 is 21, while the one at 1, 2 is 12.
            ASSERT_EQ(grid.MultiDimSetAt(at, i * 10 + j), S_OK);
        }
    const LONG probe[2] = {2, 1};
    LONG value = 0;
    EXPECT_EQ(grid.MultiDimGetAt(probe, value), S_OK);
    EXPECT_EQ(value, 21);
    // One past the last index of the first dimension, with a valid second index, so the first
    // alone causes the refusal.
    const LONG outside[2] = {3, 1};
    EXPECT_EQ(grid.MultiDimGetAt(outside, value), DISP_E_BADINDEX);
    EXPECT_EQ(grid.MultiDimSetAt(outside, 1), DISP_E_BADINDEX);

    CComSafeArray<BSTR> names;
    ASSERT_EQ(names.Create(bounds, 2), S_OK);
    CComBSTR text(L"cell");
    ASSERT_EQ(names.MultiDimSetAt(probe, text), S_OK);
    CComBSTR out;
    // The element arrives as a separate string that out then owns. Passing m_str itself is fine
    // here because out is still null.
    EXPECT_EQ(names.MultiDimGetAt(probe, out.m_str), S_OK);
    EXPECT_EQ(out, L"cell");
}

// Two threads accessing one array's data at once keep the lock count right.
TEST(WindowsAtlBehaviour, SafeArrayLockCountIsAtomic)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 4);
    auto hammer = [psa] {
        // Each pass raises the lock count and lowers it again. The many passes give the two
        // threads the chance to overlap, and an update lost in an overlap would leave the count
        // off zero for good.
        for (int i = 0; i < 20000; ++i) {
            void* data = nullptr;
            SafeArrayAccessData(psa, &data);
            SafeArrayUnaccessData(psa);
        }
    };
    std::thread a(hammer), b(hammer);
    // Both threads must have ended before cLocks is read, or a lock still in use would be counted.
    a.join();
    b.join();
    EXPECT_EQ(psa->cLocks, 0u);
    // SafeArrayDestroy refuses an array that is still locked, so success confirms the zero count.
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}
