#pragma once
// OLE Automation types: VARIANT, SAFEARRAY, DISPPARAMS, EXCEPINFO, and the interfaces IDispatch,
// IEnumVARIANT, IErrorInfo, ICreateErrorInfo and ISupportErrorInfo.

#include "unknwn.h"

struct IDispatch;
struct ITypeInfo;     // declared with the type-library records in oaidltypes.h
struct IRecordInfo;   // user-defined records are not provided; only pointers to it appear

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

// rgsabound holds cDims bounds, the last dimension first (as on Windows): rgsabound[0] describes
// dimension cDims, rgsabound[cDims - 1] dimension 1. Elements lie with dimension 1 varying fastest.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    // Declared with one bound, but a descriptor holds cDims of them, so copying the struct by
    // value loses the rest. For a 3 by 4 array, rgsabound[0].cElements is 4 and
    // rgsabound[1].cElements is 3; the element at zero-based (2, 1) lies at position 2 + 3 * 1 =
    // 5.
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
// A mask, not a feature: the names above cover 0x0FF7, and this is the remainder of the 16 bits.
#define FADF_RESERVED 0xF008

struct VARIANT;
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// A tagged value. `vt` says which member of the union is valid; VT_BYREF members point at a value
// owned elsewhere. Same size as on Windows x64 (24 bytes).
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        // VARIANT_TRUE is -1, not 1, so test against VARIANT_FALSE instead of comparing with a C++
        // true.
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Two pointers, the largest member: 8 bytes of header plus these 16 give the 24.
        struct {
            PVOID pvRecord;
            IRecordInfo* pRecInfo;
        } brecVal;
    };
};

// V_ accessors as on Windows.
#define V_VT(v) ((v)->vt)
// Yields the masked bit, not 0 or 1: VT_BYREF | VT_I4 (0x4003) gives 0x4000, so test for nonzero.
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
// The value accessors neither check nor set vt; a writer must set both.
#define V_UI1(v) ((v)->bVal)
#define V_I1(v) ((v)->cVal)
#define V_I2(v) ((v)->iVal)
#define V_UI2(v) ((v)->uiVal)
#define V_I4(v) ((v)->lVal)
#define V_UI4(v) ((v)->ulVal)
#define V_I8(v) ((v)->llVal)
#define V_UI8(v) ((v)->ullVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_CY(v) ((v)->cyVal)
#define V_DATE(v) ((v)->date)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_ERROR(v) ((v)->scode)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_ARRAY(v) ((v)->parray)
#define V_BYREF(v) ((v)->byref)
#define V_VARIANTREF(v) ((v)->pvarVal)

using DISPID = LONG;
#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
// Names the new value in a property put: it goes in rgdispidNamedArgs[0], with the value in
// rgvarg[0].
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)

// Bits that may be combined in wFlags; the values match INVOKEKIND.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

struct DISPPARAMS {
    // For f(a, b, c), rgvarg[0] is c and rgvarg[2] is a: argument i, counted from 0, is at cArgs -
    // 1 - i.
    VARIANTARG* rgvarg;          // arguments in reverse order
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    // When not null, the caller runs this before reading the strings, which it then has to free.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;

// Declaration order fixes the vtable: after IUnknown's three slots these take 3 to 6, so a dual
// interface's first own function is slot 7, byte offset 56 for DispCallFunc.
struct IDispatch : IUnknown {
    QYR_COM_UUID(IDispatch, "00020400-0000-0000-C000-000000000046");

    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    // puArgErr receives an index into rgvarg, so 0 means the last argument.
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
using LPDISPATCH = IDispatch*;

struct IEnumVARIANT : IUnknown {
    QYR_COM_UUID(IEnumVARIANT, "00020404-0000-0000-C000-000000000046");

    // S_FALSE means fewer than celt items were delivered; the caller clears those it received.
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};

// The error object a failed call leaves on its thread (see GetErrorInfo in oleauto.h).
struct IErrorInfo : IUnknown {
    QYR_COM_UUID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
    QYR_COM_UUID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
    QYR_COM_UUID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119");

    // Answers S_OK for yes and S_FALSE for no; SUCCEEDED accepts both, so compare with S_OK.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

inline constexpr IID IID_IDispatch = IDispatch::QyrComUuid;
inline constexpr IID IID_IEnumVARIANT = IEnumVARIANT::QyrComUuid;
inline constexpr IID IID_IErrorInfo = IErrorInfo::QyrComUuid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::QyrComUuid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::QyrComUuid;

// Type information (ITypeLib, ITypeInfo and their records), LoadRegTypeLib and DispCallFunc.
#include "oaidltypes.h"
