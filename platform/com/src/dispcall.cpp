// DispCallFunc on x86-64 Linux: the call is built at run time with libffi, each argument described
// by its VARTYPE, so that the callee receives it in the register or stack slot the platform's C
// convention gives a parameter of that C type.
#include "oleauto.h"

#include <ffi.h>

#include <array>
#include <cstring>
#include <vector>

namespace ComDispCallDetail {

// VARIANT by value: 4 words, then the 16-byte union (8-byte aligned), 24 bytes in all. Larger than
// 16 bytes, so the SysV ABI passes it in memory and returns it through a hidden pointer.
ffi_type* VariantFfiElements[] = {&ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16, &ffi_type_uint16,
                                  &ffi_type_uint64, &ffi_type_uint64, nullptr};
ffi_type VariantFfiType = {sizeof(VARIANT), alignof(VARIANT), FFI_TYPE_STRUCT, VariantFfiElements};
static_assert(sizeof(VARIANT) == 24 && alignof(VARIANT) == 8);

// The libffi type of a VARTYPE as an argument (or result); null when it cannot be passed.
ffi_type* FfiTypeOf(VARTYPE vt)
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

    // Argument descriptions and value addresses; `this` first for a virtual call.
    const UINT total = cActuals + (pvInstance ? 1u : 0u);
    std::array<ffi_type*, 16> typesSmall;
    std::array<void*, 16> valuesSmall;
    std::vector<ffi_type*> typesLarge;
    std::vector<void*> valuesLarge;
    ffi_type** types = typesSmall.data();
    void** values = valuesSmall.data();
    if (total > typesSmall.size()) {
        typesLarge.resize(total);
        valuesLarge.resize(total);
        types = typesLarge.data();
        values = valuesLarge.data();
    }
    UINT n = 0;
    if (pvInstance) {
        types[n] = &ffi_type_pointer;
        values[n] = &pvInstance;
        ++n;
    }
    for (UINT i = 0; i < cActuals; ++i, ++n) {
        VARIANTARG* arg = prgpvarg[i];
        if (!arg)
            return E_INVALIDARG;
        types[n] = FfiTypeOf(prgvt[i]);
        if (!types[n])
            return DISP_E_BADVARTYPE;
        // Every scalar, pointer and byref value starts the VARIANT's union; a VARIANT by value is
        // the whole structure.
        values[n] = prgvt[i] == VT_VARIANT ? static_cast<void*>(arg) : static_cast<void*>(&arg->llVal);
    }

    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, total, resultType, types) != FFI_OK)
        return DISP_E_BADCALLEE;

    // Room for any result: libffi widens small integers to a full register word.
    alignas(16) unsigned char raw[sizeof(VARIANT) > sizeof(ffi_arg) ? sizeof(VARIANT) : sizeof(ffi_arg)] = {};
    ffi_call(&cif, FFI_FN(function), raw, values);

    if (pvargResult) {
        if (noResult)
            pvargResult->vt = VT_EMPTY;
        else
            StoreResult(vtReturn, raw, pvargResult);
    }
    return S_OK;
}
