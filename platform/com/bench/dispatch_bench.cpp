// Calls per second of one 4-argument method (LONG, double, VARIANT_BOOL, BSTR) of a dual
// interface: directly through the vtable (the baseline), through DispCallFunc with the argument
// VARIANTs as an event sink makes the call, and through IDispatch::Invoke by DISPID.
#include <atlcom.h>
#include <comtypelib.h>

#include <benchmark/benchmark.h>

namespace ComDispatchBench {

inline constexpr GUID LIBID_Bench = QyrCom::GuidFromLiteral("3E9D0A41-7B2C-4F5E-8A16-C4D2B0E1F001");

struct IBenchTarget : IDispatch {
    QYR_COM_UUID(IBenchTarget, "3E9D0A41-7B2C-4F5E-8A16-C4D2B0E1F010");
    // The first method after the seven inherited from IUnknown (3) and IDispatch (4), so it sits
    // in vtable slot 7; a method added before it would break the offset passed to DispCallFunc.
    virtual HRESULT Accumulate(LONG count, double value, VARIANT_BOOL flag, BSTR label) = 0;
};

const ComStandIn::TypeLibDescription& BenchLib()
{
    using namespace ComStandIn;
    // The ID 1, the argument order and the VT_ types repeat the C++ declaration by hand and must
    // change with it.
    static const TypeLibDescription lib{
        LIBID_Bench, 1, 0, L"BenchLib",
        {DualInterface(__uuidof(IBenchTarget), L"IBenchTarget",
                       {Method(1, L"Accumulate",
                               {In(L"count", VT_I4), In(L"value", VT_R8), In(L"flag", VT_BOOL), In(L"label", VT_BSTR)})})}};
    return lib;
}

TYPELIB_ENTRY_AUTO(BenchLib())

class CBenchTarget : public CComObjectRootEx<CComMultiThreadModel>,
                     public IDispatchImpl<IBenchTarget, &__uuidof(IBenchTarget), &LIBID_Bench, 1, 0> {
public:
    BEGIN_COM_MAP(CBenchTarget)
        COM_INTERFACE_ENTRY(IBenchTarget)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT Accumulate(LONG count, double value, VARIANT_BOOL flag, BSTR label) override
    {
        // The flag counts as 1, although VARIANT_TRUE is -1; a null or empty label adds 0. The
        // fixture's arguments add 3 + 0.5 + 1 + 120 ('x') = 124.5 per call.
        m_sum += count + value + (flag ? 1 : 0) + (label ? label[0] : 0);
        return S_OK;
    }

    double m_sum = 0;
};

struct Fixture {
    CComPtr<CComObject<CBenchTarget>> object = QyrCom::CreateObject<CBenchTarget>();
    // Borrowed from object, which must stay declared first because members are initialized in
    // declaration order.
    IBenchTarget* target = object;
    CComVariant args[4] = {CComVariant(3), CComVariant(0.5), CComVariant(true), CComVariant(L"x")};
};

void DirectVirtualCall(benchmark::State& state)
{
    Fixture f;
    IBenchTarget* target = f.target;
    // Still owned by the fixture's variant, so the loop measures no string allocation.
    BSTR label = f.args[3].bstrVal;
    for (auto _ : state) {
        benchmark::DoNotOptimize(target);   // keeps the call virtual
        benchmark::DoNotOptimize(target->Accumulate(3, 0.5, VARIANT_TRUE, label));
    }
    state.SetItemsProcessed(state.iterations());
}

void ThroughDispCallFunc(benchmark::State& state)
{
    Fixture f;
    VARTYPE types[] = {VT_I4, VT_R8, VT_BOOL, VT_BSTR};
    VARIANTARG* args[] = {&f.args[0], &f.args[1], &f.args[2], &f.args[3]};
    VARIANT result;
    for (auto _ : state) {
        // The offset is in bytes: slot 7 is 56 with 8-byte pointers. VT_ERROR as the return type
        // puts the HRESULT in result.scode.
        DispCallFunc(f.target, 7 * sizeof(void*), CC_STDCALL, VT_ERROR, 4, types, args, &result);
        benchmark::DoNotOptimize(result.scode);
    }
    state.SetItemsProcessed(state.iterations());
}

void ThroughIDispatchInvoke(benchmark::State& state)
{
    Fixture f;
    // DISPPARAMS takes arguments last to first. These are plain VARIANT copies that never free the
    // string, so f must outlive them.
    VARIANTARG reversed[4] = {f.args[3], f.args[2], f.args[1], f.args[0]};
    DISPPARAMS params{reversed, nullptr, 4, 0};
    IDispatch* dispatch = f.target;
    for (auto _ : state)
        benchmark::DoNotOptimize(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(DirectVirtualCall);
BENCHMARK(ThroughDispCallFunc);
BENCHMARK(ThroughIDispatchInvoke);

} // namespace ComDispatchBench

BENCHMARK_MAIN();
