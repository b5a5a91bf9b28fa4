// DispCallFunc: arguments of every kind reach the callee in order with their values, results of
// every kind come back, virtual calls go through the vtable, malformed calls are refused.
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace DispCallTests {

// What the last callee received, one field per argument.
std::wstring Received;

// Calls functions through DispCallFunc and compares what they received as text. The Show overloads
// turn a value into a type tag and its value, and Record joins them in Received, so an argument
// that arrives with the wrong value or in the wrong place changes the string. Raw and Real build
// the variants, and Call splits pairs of type and variant into the two arrays DispCallFunc takes.
// The tests cover arguments, results, calls through a vtable and refused calls; Received is
// shared, so each table row resets it or has it overwritten.
std::wstring Show(std::int8_t v) { return L"i1:" + std::to_wstring(v); }
std::wstring Show(std::uint8_t v) { return L"u1:" + std::to_wstring(v); }
std::wstring Show(std::int16_t v) { return L"i2:" + std::to_wstring(v); }
std::wstring Show(std::uint16_t v) { return L"u2:" + std::to_wstring(v); }
std::wstring Show(std::int32_t v) { return L"i4:" + std::to_wstring(v); }
std::wstring Show(std::uint32_t v) { return L"u4:" + std::to_wstring(v); }
std::wstring Show(std::int64_t v) { return L"i8:" + std::to_wstring(v); }
std::wstring Show(std::uint64_t v) { return L"u8:" + std::to_wstring(v); }
std::wstring Show(float v)
{
    // A stream prints 1.5 as "1.5", where to_wstring would give "1.500000".
    std::wostringstream s;
    s << L"r4:" << v;
    return s.str();
}
std::wstring Show(double v)
{
    std::wostringstream s;
    s << L"r8:" << v;
    return s.str();
}
// The length comes from the BSTR itself, so embedded zeros would be kept. Null is shown apart from
// empty text.
std::wstring Show(BSTR v) { return v ? L"bstr:" + std::wstring(v, SysStringLen(v)) : L"bstr:null"; }
std::wstring Show(CY v) { return L"cy:" + std::to_wstring(v.int64); }
std::wstring Show(IUnknown* v)
{
    if (!v)
        return L"unk:null";
    // Calling through the pointer shows that it arrived usable: an object that offers INamed shows
    // its name, as in "unk:calc", and any other shows "unk:?".
    CComPtr<INamed> named;
    v->QueryInterface(IID_PPV_ARGS(&named));
    CComBSTR name;
    if (named)
        named->GetName(&name);
    return L"unk:" + std::wstring(name.m_str ? name.m_str : L"?");
}
std::wstring Show(LONG* v) { return v ? L"*i4:" + std::to_wstring(*v) : L"*i4:null"; }
std::wstring Show(BSTR* v) { return v ? L"*" + Show(*v) : L"*bstr:null"; }
std::wstring Show(SAFEARRAY* v)
{
    // Shows the element count of the first dimension, taking its lower bound as 0: an upper bound
    // of 2 gives "array:3". If the bound cannot be read, the start value of -1 gives "array:0".
    LONG upper = -1;
    SafeArrayGetUBound(v, 1, &upper);
    return L"array:" + std::to_wstring(upper + 1);
}
std::wstring Show(VARIANT v)
{
    // The converted text goes into a variant of its own, which frees it, and the argument stays
    // unchanged. The number shown is the original type: a VT_BSTR gives "var8:" and a VT_R8
    // holding 3.5 gives "var5:3.5".
    CComVariant text;
    text.ChangeType(VT_BSTR, &v);
    return L"var" + std::to_wstring(v.vt) + L":" + std::wstring(text.bstrVal ? text.bstrVal : L"");
}
std::wstring Show(VARIANT* v) { return L"*" + Show(*v); }

// The comma fold runs from left to right, so the text follows the argument order. The overload is
// picked from each parameter's declared type: an int32_t of 1 and a double of 1.5 give
// "i4:1;r8:1.5;". A new call replaces the text of the one before.
template <typename... A>
void Record(A... args)
{
    Received.clear();
    ((Received += Show(args) + L";"), ...);
}

// The callees. Each records what it received; out parameters are written.
void AllIntegers(std::int8_t a, std::uint8_t b, std::int16_t c, std::uint16_t d, std::int32_t e, std::uint32_t f,
                 std::int64_t g, std::uint64_t h)
{
    Record(a, b, c, d, e, f, g, h);
}
// Has six parameters against the eight of AllIntegers, so one table covers both a call whose
// integers all fit in registers and one where some go on the stack.
void SmallIntegers(std::int8_t a, std::uint8_t b, std::int16_t c, std::uint16_t d, std::int32_t e, std::uint32_t f)
{
    Record(a, b, c, d, e, f);
}
void AllReals(float a, double b, float c, double d, float e, double f, float g, double h)
{
    Record(a, b, c, d, e, f, g, h);
}
// Several automation types are aliases, so Show tags the underlying type: VARIANT_TRUE reads
// "i2:-1", a DATE reads as r8 and an SCODE as i4.
void Automation(VARIANT_BOOL a, BSTR b, DATE c, CY d, SCODE e, IUnknown* f, IDispatch* g, std::int32_t h)
{
    Record(a, b, c, d, e, f, static_cast<IUnknown*>(g), h);
}
void References(LONG* a, SAFEARRAY* b, double c, VARIANT d, std::int8_t e, BSTR* f, float g, VARIANT* h)
{
    // Recorded before anything is written, so Received holds the incoming values and the test can
    // check the written ones separately.
    Record(a, b, c, d, e, f, g, h);
    *a += 1;
    // The callee owns the replacement of an in/out BSTR: it frees the old text and leaves new text
    // for the caller to free.
    SysFreeString(*f);
    *f = SysAllocString(L"written");
    // Frees the text the variant came with. Setting vt first would lose it.
    VariantClear(h);
    h->vt = VT_I4;
    h->lVal = 99;
}
// Integers and reals take turns, so an argument that lands in the place of a neighbour of the
// other kind shows up in the text.
void Interleaved(std::int32_t a, double b, std::int32_t c, double d, std::int32_t e, double f, std::int32_t g, double h)
{
    Record(a, b, c, d, e, f, g, h);
}
void VariantsOnly(VARIANT a, VARIANT b)
{
    Record(a, b);
}
void NoArguments()
{
    // A bare marker without a semicolon, since there is nothing to record. It is also the callee
    // for the VT_VOID result.
    Received = L"called";
}

// Sets the type and all 64 payload bits without conversion, so a narrow type can carry other bits
// above its value. The result clears itself when destroyed, so bits that are an owned pointer
// would be released then; the callers pass plain values, a null pointer or VT_BYREF addresses,
// which the variant does not own.
CComVariant Raw(VARTYPE vt, LONGLONG bits)
{
    CComVariant v;
    v.vt = vt;
    v.llVal = bits;
    return v;
}

// A float and a double lie differently in the variant's union, so VT_R4 must be narrowed and
// stored through its own member. Other types use the double, which also serves VT_DATE.
CComVariant Real(VARTYPE vt, double value)
{
    CComVariant v;
    v.vt = vt;
    if (vt == VT_R4)
        v.fltVal = static_cast<float>(value);
    else
        v.dblVal = value;
    return v;
}

// Calls `fn` with the arguments, each passed as the VARTYPE given with it.
HRESULT Call(void* fn, std::vector<std::pair<VARTYPE, VARIANT*>> args, VARTYPE result = VT_EMPTY, VARIANT* out = nullptr)
{
    // DispCallFunc takes types and values as parallel arrays. The type comes from the pair and not
    // from the variant's own vt, which is how a variant holding a BSTR can be passed whole as
    // VT_VARIANT.
    std::vector<VARTYPE> types;
    std::vector<VARIANTARG*> values;
    for (auto& a : args) {
        types.push_back(a.first);
        values.push_back(a.second);
    }
    // With a null instance the second parameter is the function's address instead of a vtable
    // offset.
    return DispCallFunc(nullptr, reinterpret_cast<ULONG_PTR>(fn), CC_STDCALL, result, static_cast<UINT>(args.size()),
                        types.data(), values.data(), out);
}

// The three methods of IUnknown fill slots 0 to 2, so the order of declaration here fixes the
// offsets used by the vtable test. Reordering or inserting a method would send those calls
// elsewhere.
struct ICalc : IUnknown {
    QYR_COM_UUID(ICalc, "6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D21");
    virtual HRESULT Scale(LONG factor, double value, BSTR label, double* out) = 0;   // slot 3
    virtual LONG Offset(LONG value) = 0;                                           // slot 4
};

// The object behind the vtable calls, and also the IUnknown argument of the table tests. It offers
// INamed so that Show can ask for its name and print "unk:calc".
class CCalc : public CComObjectRootEx<CComMultiThreadModel>, public ICalc, public INamed {
public:
    BEGIN_COM_MAP(CCalc)
        COM_INTERFACE_ENTRY(ICalc)
        COM_INTERFACE_ENTRY(INamed)
    END_COM_MAP()

    HRESULT Scale(LONG factor, double value, BSTR label, double* out) override
    {
        // The pointer is recorded as 1 or 0, because its address would differ from run to run.
        // Recording comes before the check of factor, so a refused call is recorded too.
        Record(factor, value, label, out ? 1 : 0);
        if (factor == 0)
            return E_INVALIDARG;
        *out = factor * value + m_offset;
        return S_OK;
    }
    // The offset of 0.5 is cut to 0 by the cast, so 10 comes back as 10.
    LONG Offset(LONG value) override { return value + static_cast<LONG>(m_offset); }
    HRESULT GetName(BSTR* name) override
    {
        *name = SysAllocString(L"calc");
        return S_OK;
    }

    // Not zero, so that Scale's result depends on the right object being passed: 3 * 1.5 + 0.5 =
    // 5, where the product alone is 4.5.
    double m_offset = 0.5;
};



TEST(DispCallFunc, ArgumentsArriveInOrderAsTheirDeclaredTypes)
{
    auto calc = QyrCom::CreateObject<CCalc>();
    // CCalc reaches IUnknown through two interfaces, so the conversion must name one of them to be
    // unambiguous.
    IUnknown* unknown = static_cast<ICalc*>(calc);
    CComSafeArray<LONG> array(3);
    // This and the next two variables are passed by address in the references row, so they must
    // live until the checks after the loop.
    LONG counter = 41;
    BSTR out = SysAllocString(L"old");
    CComVariant inout(L"in");

    struct Row {
        const char* name;
        void* fn;
        std::vector<std::pair<VARTYPE, CComVariant>> args;
        std::wstring expected;
    };
    // The type beside each variant is the one declared to DispCallFunc; for VT_VARIANT the variant
    // keeps its own type inside. The second row puts other bits above each value, and only the
    // declared width may count: the low byte 0xf8 is -8 as VT_I1, and the low word 0xf830 is -2000
    // as VT_I2.
    const std::vector<Row> rows = {
        {"integers of every width, two on the stack",
         reinterpret_cast<void*>(&AllIntegers),
         {{VT_I1, Raw(VT_I1, -8)},
          {VT_UI1, Raw(VT_UI1, 200)},
          {VT_I2, Raw(VT_I2, -30000)},
          {VT_UI2, Raw(VT_UI2, 60000)},
          {VT_I4, Raw(VT_I4, -2000000000)},
          {VT_UI4, Raw(VT_UI4, 4000000000LL)},
          {VT_I8, Raw(VT_I8, -9000000000000LL)},
          {VT_UI8, Raw(VT_UI8, 9000000000000LL)}},
         L"i1:-8;u1:200;i2:-30000;u2:60000;i4:-2000000000;u4:4000000000;i8:-9000000000000;u8:9000000000000;"},
        {"integers of every width below 64 bits, all in registers",
         reinterpret_cast<void*>(&SmallIntegers),
         {{VT_I1, Raw(VT_I1, 0x1234567890abcdf8LL)},
          {VT_UI1, Raw(VT_UI1, 0x12345678900000c8LL)},
          {VT_I2, Raw(VT_I2, 0x123456789000f830LL)},
          {VT_UI2, Raw(VT_UI2, 0x123456789000ea60LL)},
          {VT_I4, Raw(VT_I4, 0x7777777788ca6c00LL)},
          {VT_UI4, Raw(VT_UI4, 0x77777777ee6b2800LL)}},
         L"i1:-8;u1:200;i2:-2000;u2:60000;i4:-2000000000;u4:4000000000;"},
        {"single and double reals alternating",
         reinterpret_cast<void*>(&AllReals),
         {{VT_R4, Real(VT_R4, 1.5)},
          {VT_R8, Real(VT_R8, 2.25)},
          {VT_R4, Real(VT_R4, -3.5)},
          {VT_R8, Real(VT_R8, 4.125)},
          {VT_R4, Real(VT_R4, 5.75)},
          {VT_R8, Real(VT_R8, -6.5)},
          {VT_R4, Real(VT_R4, 7.25)},
          {VT_R8, Real(VT_R8, 8.0625)}},
         L"r4:1.5;r8:2.25;r4:-3.5;r8:4.125;r4:5.75;r8:-6.5;r4:7.25;r8:8.0625;"},
        {"automation types",
         reinterpret_cast<void*>(&Automation),
         {{VT_BOOL, Raw(VT_BOOL, VARIANT_TRUE)},
          {VT_BSTR, CComVariant(L"text")},
          {VT_DATE, Real(VT_DATE, 45000.5)},
          {VT_CY, Raw(VT_CY, 123456789)},
          {VT_ERROR, Raw(VT_ERROR, static_cast<LONG>(E_FAIL))},
          {VT_UNKNOWN, CComVariant(unknown)},
          {VT_DISPATCH, Raw(VT_DISPATCH, 0)},
          {VT_INT, Raw(VT_INT, -17)}},
         L"i2:-1;bstr:text;r8:45000.5;cy:123456789;i4:-2147467259;unk:calc;unk:null;i4:-17;"},
        {"references, arrays and variants by value",
         reinterpret_cast<void*>(&References),
         {{VT_BYREF | VT_I4, Raw(VT_BYREF | VT_I4, reinterpret_cast<LONGLONG>(&counter))},
          {VT_ARRAY | VT_I4, CComVariant(static_cast<const SAFEARRAY*>(array.m_psa))},
          {VT_R8, Real(VT_R8, 0.5)},
          {VT_VARIANT, CComVariant(L"by value")},
          {VT_I1, Raw(VT_I1, 127)},
          {VT_BYREF | VT_BSTR, Raw(VT_BYREF | VT_BSTR, reinterpret_cast<LONGLONG>(&out))},
          {VT_R4, Real(VT_R4, 0.25)},
          {VT_BYREF | VT_VARIANT, Raw(VT_BYREF | VT_VARIANT, reinterpret_cast<LONGLONG>(static_cast<VARIANT*>(&inout)))}},
         L"*i4:41;array:3;r8:0.5;var8:by value;i1:127;*bstr:old;r4:0.25;*var8:in;"},
        {"integers and reals interleaved",
         reinterpret_cast<void*>(&Interleaved),
         {{VT_I4, Raw(VT_I4, 1)},
          {VT_R8, Real(VT_R8, 1.5)},
          {VT_I4, Raw(VT_I4, 2)},
          {VT_R8, Real(VT_R8, 2.5)},
          {VT_I4, Raw(VT_I4, 3)},
          {VT_R8, Real(VT_R8, 3.5)},
          {VT_UINT, Raw(VT_UINT, 4)},
          {VT_R8, Real(VT_R8, 4.5)}},
         L"i4:1;r8:1.5;i4:2;r8:2.5;i4:3;r8:3.5;i4:4;r8:4.5;"},
        {"variants by value only", reinterpret_cast<void*>(&VariantsOnly),
         {{VT_VARIANT, CComVariant(3.5)}, {VT_VARIANT, CComVariant(L"second")}}, L"var5:3.5;var8:second;"},
        {"no arguments", reinterpret_cast<void*>(&NoArguments), {}, L"called"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Received.clear();
        // The rows are const and DispCallFunc takes pointers to mutable variants, so it gets
        // copies. A copied VT_BYREF variant still points to the same variable, which is why the
        // writes are visible after the loop.
        std::vector<std::pair<VARTYPE, CComVariant>> args = row.args;
        std::vector<std::pair<VARTYPE, VARIANT*>> pass;
        // The pointers into args stay valid because args does not grow after this.
        for (auto& a : args)
            pass.emplace_back(a.first, &a.second);
        EXPECT_EQ(Call(row.fn, pass), S_OK);
        EXPECT_EQ(Received, row.expected);
    }
    // What the callee wrote through the references.
    EXPECT_EQ(counter, 42);
    // The callee freed "old", so what the test frees below is the callee's text.
    EXPECT_STREQ(out, L"written");
    EXPECT_EQ(inout.vt, VT_I4);
    EXPECT_EQ(inout.lVal, 99);
    SysFreeString(out);
}

TEST(DispCallFunc, ResultsOfEveryKind)
{
    auto calc = QyrCom::CreateObject<CCalc>();
    IUnknown* unknown = static_cast<ICalc*>(calc);
    // Static, because the callee that returns it must be a lambda without captures to convert to a
    // function pointer.
    static IUnknown* returnedUnknown = nullptr;
    // Assigned on its own line, since a static initialiser would run only once and keep a dead
    // object if the test were repeated.
    returnedUnknown = unknown;
    struct Row {
        const char* name;
        VARTYPE vt;
        void* fn;
        // Differs from vt in three rows: VT_HRESULT comes back as VT_ERROR, VT_VARIANT as the type
        // of the returned variant and VT_VOID as VT_EMPTY.
        VARTYPE expectedVt;
        std::function<bool(const VARIANT&)> check;
    };
    // The unary plus turns a lambda into a plain function pointer, which the cast needs. Callees
    // that return a BSTR or an interface hand over ownership, so the VT_UNKNOWN one calls AddRef
    // first; the reference is released with the result variant.
    const std::vector<Row> rows = {
        {"VT_I1", VT_I1, reinterpret_cast<void*>(+[]() -> std::int8_t { return -5; }), VT_I1,
         [](const VARIANT& v) { return v.cVal == -5; }},
        {"VT_UI1", VT_UI1, reinterpret_cast<void*>(+[]() -> std::uint8_t { return 250; }), VT_UI1,
         [](const VARIANT& v) { return v.bVal == 250; }},
        {"VT_I2", VT_I2, reinterpret_cast<void*>(+[]() -> std::int16_t { return -1234; }), VT_I2,
         [](const VARIANT& v) { return v.iVal == -1234; }},
        {"VT_UI2", VT_UI2, reinterpret_cast<void*>(+[]() -> std::uint16_t { return 65000; }), VT_UI2,
         [](const VARIANT& v) { return v.uiVal == 65000; }},
        {"VT_I4", VT_I4, reinterpret_cast<void*>(+[]() -> std::int32_t { return -70000; }), VT_I4,
         [](const VARIANT& v) { return v.lVal == -70000; }},
        {"VT_UI4", VT_UI4, reinterpret_cast<void*>(+[]() -> std::uint32_t { return 4000000000u; }), VT_UI4,
         [](const VARIANT& v) { return v.ulVal == 4000000000u; }},
        {"VT_I8", VT_I8, reinterpret_cast<void*>(+[]() -> std::int64_t { return -(1LL << 40); }), VT_I8,
         [](const VARIANT& v) { return v.llVal == -(1LL << 40); }},
        {"VT_UI8", VT_UI8, reinterpret_cast<void*>(+[]() -> std::uint64_t { return 1ULL << 63; }), VT_UI8,
         [](const VARIANT& v) { return v.ullVal == 1ULL << 63; }},
        {"VT_R4", VT_R4, reinterpret_cast<void*>(+[]() -> float { return 2.5f; }), VT_R4,
         [](const VARIANT& v) { return v.fltVal == 2.5f; }},
        {"VT_R8", VT_R8, reinterpret_cast<void*>(+[]() -> double { return -0.125; }), VT_R8,
         [](const VARIANT& v) { return v.dblVal == -0.125; }},
        {"VT_DATE", VT_DATE, reinterpret_cast<void*>(+[]() -> DATE { return 36526.25; }), VT_DATE,
         [](const VARIANT& v) { return v.date == 36526.25; }},
        {"VT_BOOL", VT_BOOL, reinterpret_cast<void*>(+[]() -> VARIANT_BOOL { return VARIANT_TRUE; }), VT_BOOL,
         [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
        {"VT_CY", VT_CY, reinterpret_cast<void*>(+[]() -> CY { CY c; c.int64 = 987654321; return c; }), VT_CY,
         [](const VARIANT& v) { return v.cyVal.int64 == 987654321; }},
        {"VT_ERROR", VT_ERROR, reinterpret_cast<void*>(+[]() -> SCODE { return E_OUTOFMEMORY; }), VT_ERROR,
         [](const VARIANT& v) { return v.scode == E_OUTOFMEMORY; }},
        {"VT_HRESULT as VT_ERROR", VT_HRESULT, reinterpret_cast<void*>(+[]() -> HRESULT { return S_FALSE; }), VT_ERROR,
         [](const VARIANT& v) { return v.scode == S_FALSE; }},
        {"VT_BSTR", VT_BSTR, reinterpret_cast<void*>(+[]() -> BSTR { return SysAllocString(L"result"); }), VT_BSTR,
         [](const VARIANT& v) { return std::wstring(v.bstrVal) == L"result"; }},
        {"VT_UNKNOWN", VT_UNKNOWN, reinterpret_cast<void*>(+[]() -> IUnknown* { returnedUnknown->AddRef(); return returnedUnknown; }),
         VT_UNKNOWN, [unknown](const VARIANT& v) { return v.punkVal == unknown; }},
        {"VT_VARIANT", VT_VARIANT,
         reinterpret_cast<void*>(+[]() -> VARIANT { VARIANT v; v.vt = VT_BSTR; v.bstrVal = SysAllocString(L"inside"); return v; }),
         VT_BSTR, [](const VARIANT& v) { return std::wstring(v.bstrVal) == L"inside"; }},
        {"VT_VOID", VT_VOID, reinterpret_cast<void*>(&NoArguments), VT_EMPTY, [](const VARIANT&) { return true; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new variant for each row, whose destructor frees the BSTR or releases the interface
        // that the callee returned.
        CComVariant result;
        ASSERT_EQ(Call(row.fn, {}, row.vt, &result), S_OK);
        EXPECT_EQ(result.vt, row.expectedVt);
        EXPECT_TRUE(row.check(result));
    }
}

TEST(DispCallFunc, VirtualCallByVtableOffset)
{
    auto calc = QyrCom::CreateObject<CCalc>();
    ICalc* object = calc;
    CComVariant factor(3), value(1.5), label(L"scaled");
    double written = 0;
    // Carries the address of written, which the callee receives as its double* parameter.
    CComVariant out = Raw(VT_BYREF | VT_R8, reinterpret_cast<LONGLONG>(&written));
    VARTYPE types[] = {VT_I4, VT_R8, VT_BSTR, VT_BYREF | VT_R8};
    // Holds the declared parameters only; the object is passed to DispCallFunc separately.
    VARIANTARG* args[] = {&factor, &value, &label, &out};
    CComVariant result;
    for (CALLCONV cc : {CC_STDCALL, CC_CDECL}) {
        // The offset is in bytes: slot 3 is at 24 when pointers have eight bytes. Scale returns an
        // HRESULT, so the result is asked for as VT_ERROR.
        ASSERT_EQ(DispCallFunc(object, 3 * sizeof(void*), cc, VT_ERROR, 4, types, args, &result), S_OK);
        EXPECT_EQ(result.vt, VT_ERROR);
        EXPECT_EQ(result.scode, S_OK);
        EXPECT_EQ(written, 5.0);
        EXPECT_EQ(Received, L"i4:3;r8:1.5;bstr:scaled;i4:1;");
    }
    // The callee's failure is the result, not DispCallFunc's.
    factor = 0;
    // args points at factor, so the new value of 0 is passed without rebuilding the array.
    ASSERT_EQ(DispCallFunc(object, 3 * sizeof(void*), CC_STDCALL, VT_ERROR, 4, types, args, &result), S_OK);
    EXPECT_EQ(result.scode, E_INVALIDARG);
    // The next slot is the next function.
    CComVariant offsetArg(10);
    VARTYPE offsetType[] = {VT_I4};
    VARIANTARG* offsetArgs[] = {&offsetArg};
    ASSERT_EQ(DispCallFunc(object, 4 * sizeof(void*), CC_STDCALL, VT_I4, 1, offsetType, offsetArgs, &result), S_OK);
    EXPECT_EQ(result.lVal, 10);
}

TEST(DispCallFunc, MalformedCallsAreRefusedWithoutCalling)
{
    CComVariant number(5);
    VARIANTARG* args[] = {&number};
    VARIANTARG* nullArgs[] = {nullptr};
    VARTYPE good[] = {VT_I4};
    VARTYPE unknownType[] = {VT_RECORD};
    VARTYPE maskedType[] = {0x0fff};
    VARTYPE byrefEmpty[] = {VT_BYREF | VT_EMPTY};
    CComVariant real(2.5);
    VARIANTARG* threeArgs[] = {&number, &real, &number};
    // The null comes third, so the refusal has to hold even when the arguments before it are good.
    VARIANTARG* twoThenNull[] = {&number, &real, nullptr};
    VARIANTARG* eightArgs[] = {&number, &number, &number, &number, &number, &number, &number, &number};
    VARTYPE goodThenUnknown[] = {VT_I4, VT_R8, VT_RECORD};
    VARTYPE goodThenGood[] = {VT_I4, VT_R8, VT_I4};
    VARTYPE sevenThenUnknown[] = {VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_I4, VT_RECORD};
    VARTYPE variantThenGood[] = {VT_VARIANT, VT_R8, VT_I4};
    // The rows pass AllIntegers one, three or eight arguments where it takes eight. It must not
    // run; if it did, Record would overwrite the marker set in the loop.
    const ULONG_PTR fn = reinterpret_cast<ULONG_PTR>(&AllIntegers);
    auto calc = QyrCom::CreateObject<CCalc>();
    ICalc* object = calc;
    CComVariant result;
    struct Row {
        const char* name;
        // Wrapped in a function so that the call happens inside the loop, after the marker is set.
        std::function<HRESULT()> call;
        HRESULT expected;
    };
    // Each row has one fault in an otherwise good call, so the expected code belongs to that
    // fault. In the last row, with eight-byte pointers, the offset is 3 * 8 + 4 = 28, between slot
    // 3 at 24 and slot 4 at 32.
    const std::vector<Row> rows = {
        {"null function", [&] { return DispCallFunc(nullptr, 0, CC_STDCALL, VT_EMPTY, 1, good, args, &result); }, E_INVALIDARG},
        {"unknown argument type",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, unknownType, args, &result); }, DISP_E_BADVARTYPE},
        {"type outside the VARTYPE range",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, maskedType, args, &result); }, DISP_E_BADVARTYPE},
        {"reference to nothing",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, byrefEmpty, args, &result); }, DISP_E_BADVARTYPE},
        {"unknown result type",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_RECORD, 1, good, args, &result); }, DISP_E_BADVARTYPE},
        {"arguments without their array",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, good, nullptr, &result); }, E_INVALIDARG},
        {"arguments without their types",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, nullptr, args, &result); }, E_INVALIDARG},
        {"a null argument", [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 1, good, nullArgs, &result); },
         E_INVALIDARG},
        {"an unknown type after arguments that fit in registers",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 3, goodThenUnknown, threeArgs, &result); },
         DISP_E_BADVARTYPE},
        {"a null argument after arguments that fit in registers",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 3, goodThenGood, twoThenNull, &result); },
         E_INVALIDARG},
        {"an unknown type after more integers than registers",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 8, sevenThenUnknown, eightArgs, &result); },
         DISP_E_BADVARTYPE},
        {"a null argument after a variant by value",
         [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_EMPTY, 3, variantThenGood, twoThenNull, &result); },
         E_INVALIDARG},
        {"a calling convention this platform lacks",
         [&] { return DispCallFunc(nullptr, fn, CC_FASTCALL, VT_EMPTY, 1, good, args, &result); }, DISP_E_BADCALLEE},
        {"a result without room", [&] { return DispCallFunc(nullptr, fn, CC_STDCALL, VT_I4, 1, good, args, nullptr); },
         E_INVALIDARG},
        {"a vtable offset between slots",
         [&] { return DispCallFunc(object, 3 * sizeof(void*) + 4, CC_STDCALL, VT_ERROR, 1, good, args, &result); },
         E_INVALIDARG},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Received = L"not called";
        EXPECT_EQ(row.call(), row.expected);
        // The error code alone would not show that the callee was left alone; the untouched marker
        // does.
        EXPECT_EQ(Received, L"not called");
    }
}

} // namespace DispCallTests
