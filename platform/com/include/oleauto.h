#pragma once
// OLE Automation: BSTR, VARIANT and SAFEARRAY handling, the per-thread error object, the running
// object table and DATE conversions.

#include "objbase.h"

// ---- BSTR -----------------------------------------------------------------------------------------
// A BSTR points just past a 32-bit byte count and is followed by a zero character. The count is in
// bytes of OLECHAR (wchar_t, 4 bytes here), so SysStringByteLen is 4 times SysStringLen.

BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);     // null strIn: ui uninitialised characters
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);          // len bytes, then a zero character
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

// ---- VARIANT --------------------------------------------------------------------------------------

#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (BSTR, interface reference, SAFEARRAY) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the target, then copies the source deeply (new BSTR, AddRef, copied array).
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, resolving a VT_BYREF source into the value it points at.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts between the numeric types, VT_BSTR, VT_BOOL, VT_DATE, VT_DISPATCH and VT_UNKNOWN (see
// the README for the text forms). Destination and source may be the same variant.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt);

// ---- SAFEARRAY ------------------------------------------------------------------------------------
// rgsabound / rgIndices passed in list dimension 1 first; SafeArrayGetLBound/UBound count
// dimensions from 1. Elements of BSTR, VARIANT and interface arrays are owned by the array.

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);                 // DISP_E_ARRAYISLOCKED while locked
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// Copies the element out (a new BSTR, a copied VARIANT, an AddRef'd interface).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Copies the value in, freeing the element's former value. pv points at the value itself for
// plain types, and is the BSTR or interface pointer itself for those types.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Changes the bound of the last dimension (the slowest-varying one); new elements are zero,
// dropped elements are freed.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// ---- error objects ----------------------------------------------------------------------------------
// Each thread has at most one error object. GetErrorInfo hands it over (the thread no longer has
// one) and returns S_FALSE with null when there is none; SetErrorInfo replaces it (null clears).

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);

// ---- running object table ---------------------------------------------------------------------------

#define ACTIVEOBJECT_STRONG 0x0
#define ACTIVEOBJECT_WEAK 0x1

// A strong registration holds a reference until revoked; a weak one does not (the object must
// revoke before it goes). Registering a class that is already registered succeeds with
// MK_S_MONIKERALREADYREGISTERED; GetActiveObject then finds the earlier registration.
HRESULT RegisterActiveObject(IUnknown* punk, REFCLSID rclsid, DWORD dwFlags, DWORD* pdwRegister);
HRESULT RevokeActiveObject(DWORD dwRegister, void* pvReserved);   // E_INVALIDARG for unknown cookies
HRESULT GetActiveObject(REFCLSID rclsid, void* pvReserved, IUnknown** ppunk);   // MK_E_UNAVAILABLE

// ---- DATE -------------------------------------------------------------------------------------------
// DATE counts days from 1899-12-30; before that date the fraction still counts forward from the
// day's midnight (-1.25 is 1899-12-29 06:00). Both return FALSE for dates outside years 100-9999.

INT SystemTimeToVariantTime(SYSTEMTIME* lpSystemTime, DOUBLE* pvtime);
INT VariantTimeToSystemTime(DOUBLE vtime, SYSTEMTIME* lpSystemTime);
