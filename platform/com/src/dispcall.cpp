// DispCallFunc on x86-64 Linux: the call is built at run time with libffi, each argument described
// by its VARTYPE, so that the callee receives it in the register or stack slot the platform's C
// convention gives a parameter of that C type.
#include "oleauto.h"

#include <ffi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Internal linkage (inlined, not exported), inside a name of this file's own.
namespace ComDispCallDetail {
namespace {

// VARIANT by value: 4 words, then the 16-byte union (8-byte aligned), 24 bytes in all. Larger than
// 16 bytes, so the SysV ABI passes it in memory and returns it through a hidden pointer.
ffi_type* VariantFfiElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                  &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type VariantFfiType = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, VariantFfiElements};
static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8);

// The libffi type of a VARTYPE as an argument (or result); null when it cannot be passed.
[[gnu::always_inline]] inline ffi_type* FfiTypeOf(VARTYPE vt)
{
    if (vt & (VT_BYREF | VT_ARRAY)) {
        const VARTYPE base = static_cast<VARTYPE>(vt & VT_TYPEMASK);
        if ((vt & VT_BYREF) && (base == VT_EMPTY || base == VT_NULL))
            return nullptr;
        if ((vt & ~(VT_BYREF | VT_ARRAY | VT_TYPEMASK)) != 0)
            return nullptr;
        return &ffi_type_pointer;
    }
    switch (vt) {
    case VT_I1:
        return &ffi_type_sint8;
    case VT_UI1:
        return &ffi_type_uint8;
    case VT_I2:
    case VT_BOOL:
        return &ffi_type_sint16;
    case VT_UI2:
        return &ffi_type_uint16;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        return &ffi_type_sint32;
    case VT_UI4:
    case VT_UINT:
        return &ffi_type_uint32;
    case VT_I8:
    case VT_CY:   // a union with a 64-bit integer: passed as that integer
    case VT_INT_PTR:
        return &ffi_type_sint64;
    case VT_UI8:
    case VT_UINT_PTR:
        return &ffi_type_uint64;
    case VT_R4:
        return &ffi_type_float;
    case VT_R8:
    case VT_DATE:
        return &ffi_type_double;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return &ffi_type_pointer;
    case VT_VARIANT:
        return &VariantFfiType;
    default:
        return nullptr;
    }
}

// Stores the raw result of the call into the VARIANT, by the result's VARTYPE.
void StoreResult(VARTYPE vt, const void* raw, VARIANT* result)
{
    if (vt == VT_VARIANT) {
        std::memcpy(result, raw, sizeof(VARIANT));
        return;
    }
    const ffi_arg word = *static_cast<const ffi_arg*>(raw);
    result->llVal = 0;
    switch (vt) {
    case VT_I1:
        result->cVal = static_cast<CHAR>(word);
        break;
    case VT_UI1:
        result->bVal = static_cast<BYTE>(word);
        break;
    case VT_I2:
    case VT_BOOL:
        result->iVal = static_cast<SHORT>(word);
        break;
    case VT_UI2:
        result->uiVal = static_cast<USHORT>(word);
        break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
    case VT_HRESULT:
        result->lVal = static_cast<LONG>(word);
        break;
    case VT_UI4:
    case VT_UINT:
        result->ulVal = static_cast<ULONG>(word);
        break;
    case VT_R4:
        std::memcpy(&result->fltVal, raw, sizeof(FLOAT));
        break;
    default:   // 64-bit integers, doubles, pointers
        std::memcpy(&result->llVal, raw, sizeof(LONGLONG));
        break;
    }
    result->vt = vt == VT_HRESULT ? static_cast<VARTYPE>(VT_ERROR) : vt;
}

// Signatures of up to this many arguments are kept prepared.
constexpr UINT CachedArgs = 15;
constexpr size_t CacheSlots = 8;

struct PreparedSignature {
    bool valid = false;
    bool virtualCall = false;
    VARTYPE result = VT_EMPTY;
    UINT count = 0;
    std::array<VARTYPE, CachedArgs> vts{};
    std::vector<ffi_type*> types;   // what the cif points at
    ffi_cif cif{};
};

struct SignatureCache {
    std::array<PreparedSignature, CacheSlots> slots;
    size_t next = 0;
};

thread_local SignatureCache Signatures;

PreparedSignature* FindCached(bool virtualCall, VARTYPE result, UINT count, const VARTYPE* vts)
{
    for (auto& s : Signatures.slots) {
        if (s.valid && s.virtualCall == virtualCall && s.result == result && s.count == count &&
            std::equal(vts, vts + count, s.vts.begin()))
            return &s;
    }
    return nullptr;
}

PreparedSignature& NextCacheSlot()
{
    PreparedSignature& slot = Signatures.slots[Signatures.next];
    Signatures.next = (Signatures.next + 1) % CacheSlots;
    return slot;
}

HRESULT Prepare(PreparedSignature& s, bool virtualCall, VARTYPE result, ffi_type* resultType, UINT count, const VARTYPE* vts)
{
    s.valid = false;
    s.types.clear();
    if (virtualCall)
        s.types.push_back(&ffi_type_pointer);
    for (UINT i = 0; i < count; ++i) {
        ffi_type* t = FfiTypeOf(vts[i]);
        if (!t)
            return DISP_E_BADVARTYPE;
        s.types.push_back(t);
    }
    if (ffi_prep_cif(&s.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(s.types.size()), resultType, s.types.data()) != FFI_OK)
        return DISP_E_BADCALLEE;
    s.virtualCall = virtualCall;
    s.result = result;
    s.count = count;
    if (count <= CachedArgs)
        std::copy(vts, vts + count, s.vts.begin());
    s.valid = true;
    return S_OK;
}

// ---- the register-only fast path ----------------------------------------------------------------
// Under the SysV x86-64 convention integer-class arguments (integers, pointers, CY) take the six
// integer registers in order and floating-point arguments the eight vector registers in order,
// each sequence independent of the other. A call whose arguments all fit in registers can so be
// made through one function type with six integer and eight double parameters: integers are
// passed widened to 64 bits (as compilers expect small integers extended), a float travels in the
// low half of its vector register. Everything else (stack arguments, VARIANTs by value or as the
// result) goes through libffi.
// One pass over the arguments checks each (present, of a type that can be passed) and puts its
// value in the next register of its class, as a table of the plain VARTYPEs says.
enum class Slot : unsigned char { Integer, SignedInteger, Double, Float, Variant, Refused };
struct ArgPlan {
    Slot slot = Slot::Refused;
    unsigned char shift = 0;   // 64 less the integer's width in bits
};

constexpr std::array<ArgPlan, 64> MakePlans()
{
    std::array<ArgPlan, 64> plans{};
    auto set = [&plans](VARTYPE vt, Slot slot, unsigned bits) { plans[vt] = {slot, static_cast<unsigned char>(64 - bits)}; };
    set(VT_I1, Slot::SignedInteger, 8);
    set(VT_UI1, Slot::Integer, 8);
    set(VT_I2, Slot::SignedInteger, 16);
    set(VT_BOOL, Slot::SignedInteger, 16);
    set(VT_UI2, Slot::Integer, 16);
    for (VARTYPE vt : {VT_I4, VT_INT, VT_ERROR, VT_HRESULT})
        set(vt, Slot::SignedInteger, 32);
    set(VT_UI4, Slot::Integer, 32);
    set(VT_UINT, Slot::Integer, 32);
    // 64-bit integers, CY (a union with one), pointers
    for (VARTYPE vt : {VT_I8, VT_CY, VT_INT_PTR, VT_UI8, VT_UINT_PTR, VT_BSTR, VT_DISPATCH, VT_UNKNOWN})
        set(vt, Slot::Integer, 64);
    set(VT_R4, Slot::Float, 64);
    set(VT_R8, Slot::Double, 64);
    set(VT_DATE, Slot::Double, 64);
    set(VT_VARIANT, Slot::Variant, 64);
    return plans;
}

constexpr std::array<ArgPlan, 64> Plans = MakePlans();
enum class RegisterPass { Called, Refused, NeedsLibffi };

using U64 = std::uint64_t;
template <typename R>
using RegisterCall = R (*)(U64, U64, U64, U64, U64, U64, double, double, double, double, double, double, double, double);
template <typename R>
using IntegerCall = R (*)(U64, U64, U64, U64, U64, U64);

template <typename R>
R CallWith(void* function, const U64* n, const double* r, unsigned nReals)
{
    if (nReals == 0)   // no vector register is read: the shorter call loads only the integers
        return reinterpret_cast<IntegerCall<R>>(function)(n[0], n[1], n[2], n[3], n[4], n[5]);
    return reinterpret_cast<RegisterCall<R>>(function)(n[0], n[1], n[2], n[3], n[4], n[5], r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
}

// Makes the call when everything fits in registers. Refused (with `hr` set) when an argument is
// missing or of a type that cannot be passed, as the general path would refuse it; NeedsLibffi
// (nothing called) when stack slots or a VARIANT by value are needed.
RegisterPass CallInRegisters(void* function, void* instance, VARTYPE vtReturn, UINT count, const VARTYPE* vts,
                             VARIANTARG* const* args, unsigned char* raw, HRESULT& hr)
{
    if (vtReturn == VT_VARIANT)
        return RegisterPass::NeedsLibffi;
    U64 ints[6] = {};
    double reals[8] = {};
    unsigned nInts = 0;
    unsigned nReals = 0;
    if (instance)
        ints[nInts++] = reinterpret_cast<std::uintptr_t>(instance);
    for (UINT i = 0; i < count; ++i) {
        const VARTYPE vt = vts[i];
        const VARIANT* arg = args[i];
        if (!arg) {
            hr = E_INVALIDARG;
            return RegisterPass::Refused;
        }
        U64 word;
        if (vt & (VT_BYREF | VT_ARRAY)) {
            if (!FfiTypeOf(vt)) {
                hr = DISP_E_BADVARTYPE;
                return RegisterPass::Refused;
            }
            word = reinterpret_cast<std::uintptr_t>(arg->byref);
        } else {
            const ArgPlan plan = vt < Plans.size() ? Plans[vt] : ArgPlan{};
            if (plan.slot <= Slot::SignedInteger) {
                // The union's first eight bytes, the bits above the type's width cleared or
                // filled with its sign.
                U64 bits;
                std::memcpy(&bits, &arg->llVal, sizeof bits);
                bits <<= plan.shift;
                word = plan.slot == Slot::SignedInteger ? static_cast<U64>(static_cast<std::int64_t>(bits) >> plan.shift)
                                                        : bits >> plan.shift;
            } else if (plan.slot == Slot::Double || plan.slot == Slot::Float) {
                if (nReals == 8)
                    return RegisterPass::NeedsLibffi;
                if (plan.slot == Slot::Double)
                    reals[nReals++] = arg->dblVal;
                else
                    std::memcpy(&reals[nReals++], &arg->fltVal, sizeof(float));   // the low half
                continue;
            } else if (plan.slot == Slot::Variant) {
                return RegisterPass::NeedsLibffi;
            } else {
                hr = DISP_E_BADVARTYPE;
                return RegisterPass::Refused;
            }
        }
        if (nInts == 6)
            return RegisterPass::NeedsLibffi;
        ints[nInts++] = word;
    }
    const U64* n = ints;
    const double* r = reals;
    if (vtReturn == VT_EMPTY || vtReturn == VT_VOID) {
        CallWith<void>(function, n, r, nReals);
    } else if (vtReturn == VT_R4) {
        const float v = CallWith<float>(function, n, r, nReals);
        std::memcpy(raw, &v, sizeof v);
    } else if (vtReturn == VT_R8 || vtReturn == VT_DATE) {
        const double v = CallWith<double>(function, n, r, nReals);
        std::memcpy(raw, &v, sizeof v);
    } else {
        const U64 v = CallWith<U64>(function, n, r, nReals);
        std::memcpy(raw, &v, sizeof v);
    }
    return RegisterPass::Called;
}

// The general call: libffi describes the arguments (the description kept per signature and thread,
// since callers such as event sinks repeat the same few signatures).
HRESULT CallThroughLibffi(void* function, void* instance, VARTYPE vtReturn, ffi_type* resultType, UINT count,
                          const VARTYPE* vts, VARIANTARG* const* args, unsigned char* raw)
{
    const UINT total = count + (instance ? 1u : 0u);
    std::array<void*, CachedArgs + 1> valuesSmall;
    std::vector<void*> valuesLarge;
    void** values = valuesSmall.data();
    if (total > valuesSmall.size()) {
        valuesLarge.resize(total);
        values = valuesLarge.data();
    }
    UINT n = 0;
    if (instance)
        values[n++] = &instance;
    // Every scalar, pointer and byref value starts the VARIANT's union; a VARIANT by value is the
    // whole structure.
    for (UINT i = 0; i < count; ++i, ++n)
        values[n] = vts[i] == VT_VARIANT ? static_cast<void*>(args[i]) : static_cast<void*>(&args[i]->llVal);

    PreparedSignature uncached;
    PreparedSignature* prepared = count <= CachedArgs ? FindCached(instance != nullptr, vtReturn, count, vts) : nullptr;
    if (!prepared) {
        prepared = count <= CachedArgs ? &NextCacheSlot() : &uncached;
        const HRESULT hr = Prepare(*prepared, instance != nullptr, vtReturn, resultType, count, vts);
        if (FAILED(hr))
            return hr;
    }
    // A copy: the callee may make calls of its own on this thread that reuse the cache slot.
    ffi_cif cif = prepared->cif;
    ffi_call(&cif, FFI_FN(function), raw, values);
    return S_OK;
}

} // namespace
} // namespace ComDispCallDetail

HRESULT DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals,
                     VARTYPE* prgvt, VARIANTARG** prgpvarg, VARIANT* pvargResult)
{
    using namespace ComDispCallDetail;
    if (cc != CC_STDCALL && cc != CC_CDECL)
        return DISP_E_BADCALLEE;
    if (cActuals > 0 && (!prgvt || !prgpvarg))
        return E_INVALIDARG;

    const bool noResult = vtReturn == VT_EMPTY || vtReturn == VT_VOID;
    ffi_type* resultType = noResult ? &ffi_type_void : FfiTypeOf(vtReturn);
    if (!resultType)
        return DISP_E_BADVARTYPE;
    if (!noResult && !pvargResult)
        return E_INVALIDARG;

    // The function: a vtable entry of the object, or the address itself.
    void* function = nullptr;
    if (pvInstance) {
        if (oVft % sizeof(void*) != 0)
            return E_INVALIDARG;
        void* const* vtable = *static_cast<void* const* const*>(pvInstance);
        if (!vtable)
            return E_INVALIDARG;
        function = vtable[oVft / sizeof(void*)];
    } else {
        function = reinterpret_cast<void*>(oVft);
    }
    if (!function)
        return E_INVALIDARG;

    // Room for any result: libffi widens small integers to a full register word.
    alignas(16) unsigned char raw[sizeof(VARIANT) > sizeof(ffi_arg) ? sizeof(VARIANT) : sizeof(ffi_arg)];
    HRESULT hr = S_OK;
    const RegisterPass pass = CallInRegisters(function, pvInstance, vtReturn, cActuals, prgvt, prgpvarg, raw, hr);
    if (pass == RegisterPass::Refused)
        return hr;
    if (pass == RegisterPass::NeedsLibffi) {
        // Every argument must be there and of a type that can be passed.
        for (UINT i = 0; i < cActuals; ++i) {
            if (!prgpvarg[i])
                return E_INVALIDARG;
            if (!FfiTypeOf(prgvt[i]))
                return DISP_E_BADVARTYPE;
        }
        std::memset(raw, 0, sizeof raw);
        hr = CallThroughLibffi(function, pvInstance, vtReturn, resultType, cActuals, prgvt, prgpvarg, raw);
        if (FAILED(hr))
            return hr;
    }

    if (pvargResult) {
        if (noResult)
            pvargResult->vt = VT_EMPTY;
        else
            StoreResult(vtReturn, raw, pvargResult);
    }
    return S_OK;
}
