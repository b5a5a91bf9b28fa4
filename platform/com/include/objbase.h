#pragma once
// The COM library: apartments, activation over the in-process class registry, the task allocator,
// GUID text, ProgIDs and registered user type names. See platform/com/README.md for the threading
// model and what is left out.

#include "unknwn.h"
#include "objidl.h"
#include "oaidl.h"
#include "ocidl.h"

// ---- apartments ---------------------------------------------------------------------------------

enum COINIT : DWORD {
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum APTTYPE : INT {
    APTTYPE_CURRENT = -1,
    APTTYPE_STA = 0,
    APTTYPE_MTA = 1,
    APTTYPE_NA = 2,
    APTTYPE_MAINSTA = 3,
};

enum APTTYPEQUALIFIER : INT {
    APTTYPEQUALIFIER_NONE = 0,
    APTTYPEQUALIFIER_IMPLICIT_MTA = 1,
    APTTYPEQUALIFIER_NA_ON_MTA = 2,
    APTTYPEQUALIFIER_NA_ON_STA = 3,
    APTTYPEQUALIFIER_NA_ON_IMPLICIT_MTA = 4,
    APTTYPEQUALIFIER_NA_ON_MAINSTA = 5,
    APTTYPEQUALIFIER_APPLICATION_STA = 6,
};

// Enters the calling thread into an apartment: S_OK the first time, S_FALSE when the thread is
// already in an apartment of the same kind (each success needs one CoUninitialize),
// RPC_E_CHANGED_MODE when it is in one of the other kind, E_INVALIDARG for a reserved pointer.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);   // the single-threaded apartment
// Balances one successful CoInitializeEx; the last one leaves the apartment. Does nothing on a
// thread that is not in an apartment.
void CoUninitialize();
// The calling thread's apartment. A thread that never entered one belongs to the implicit
// multithreaded apartment (APTTYPE_MTA, APTTYPEQUALIFIER_IMPLICIT_MTA) while any thread of the
// process is in the multithreaded apartment; otherwise CO_E_NOTINITIALIZED.
HRESULT CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier);

// ---- activation -----------------------------------------------------------------------------------

enum REGCLS : DWORD {
    REGCLS_SINGLEUSE = 0,
    REGCLS_MULTIPLEUSE = 1,
    REGCLS_MULTI_SEPARATE = 2,
    REGCLS_SUSPENDED = 4,
    REGCLS_SURROGATE = 8,
};

// Creates an object of a registered class. CO_E_NOTINITIALIZED on a thread outside any apartment
// (the implicit multithreaded apartment counts), REGDB_E_CLASSNOTREG for an unknown class or one
// not available in the given context, CLASS_E_NOAGGREGATION for an outer unknown.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Makes a class object known to CoCreateInstance until revoked; the registry holds a reference.
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);

// ---- task allocator ---------------------------------------------------------------------------------

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// ---- GUIDs, ProgIDs, user types ------------------------------------------------------------------

// Random version-4 GUID from the operating system's random source.
HRESULT CoCreateGuid(GUID* pguid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case); returns the characters written including
// the terminating zero (39), or 0 when cchMax is smaller than that.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// The same text in memory from CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// A braced GUID text (either case), or else a registered ProgID; CO_E_CLASSSTRING otherwise.
// A null text gives CLSID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
// A braced GUID text only; E_INVALIDARG otherwise. A null text gives IID_NULL.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// ProgIDs compare without regard to case; a version-independent ProgID names the class too.
// An unknown ProgID gives CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
// The class's ProgID in memory from CoTaskMemAlloc; REGDB_E_CLASSNOTREG for a class without one.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

enum USERCLASSTYPE : DWORD {
    USERCLASSTYPE_FULL = 1,
    USERCLASSTYPE_SHORT = 2,
    USERCLASSTYPE_APPNAME = 3,
};

// The class's registered user type name in memory from CoTaskMemAlloc. The short name and the
// application name fall back on the full name; REGDB_E_CLASSNOTREG for an unknown class,
// REGDB_E_READREGDB for a class without a name.
HRESULT OleRegGetUserType(REFCLSID clsid, DWORD dwFormOfType, LPOLESTR* pszUserType);
