#pragma once
// What the COM stand-in offers beyond the Windows names: how libraries fill the class registry
// (what registry entries and DllGetClassObject do on Windows), and the test controls.

#include "objbase.h"

#include <functional>
#include <string>

namespace ComStandIn {

// Creates an object of the class and queries it for riid (aggregation is not offered).
using CreateFunction = std::function<HRESULT(REFIID riid, void** ppv)>;

// One class as the registry knows it.
struct ClassInfo {
    CLSID clsid = CLSID_NULL;
    CreateFunction create;
    std::wstring progId;                     // e.g. L"Maker.Thing.1"; may be empty
    std::wstring versionIndependentProgId;   // e.g. L"Maker.Thing"; may be empty
    std::wstring userTypeFull;               // OleRegGetUserType USERCLASSTYPE_FULL
    std::wstring userTypeShort;              // USERCLASSTYPE_SHORT (falls back on the full name)
    std::wstring appName;                    // USERCLASSTYPE_APPNAME (falls back on the full name)
    DWORD context = CLSCTX_INPROC_SERVER;    // contexts CoCreateInstance may find it in
};

// Adds a class; a later registration of the same CLSID or ProgID takes precedence until it is
// removed. Returns a cookie for UnregisterComClass (never 0).
DWORD RegisterComClass(ClassInfo info);
// Removes one registration; false for an unknown cookie.
bool UnregisterComClass(DWORD cookie);

// Registers a class for the lifetime of the object: stand-in libraries hold one per class in a
// static, so that loading the library registers its classes and unloading removes them.
class ClassRegistration {
public:
    explicit ClassRegistration(ClassInfo info) : m_cookie(RegisterComClass(std::move(info))) {}
    ~ClassRegistration() { UnregisterComClass(m_cookie); }
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

private:
    DWORD m_cookie;
};

} // namespace ComStandIn

namespace ComTest {

// Outstanding allocations, for ownership tests (take a count before, compare after).
long LiveBstrCount();
long LiveTaskMemCount();
long LiveSafeArrayCount();

// Threads now in the multithreaded apartment (explicitly, not implicitly).
long MtaThreadCount();

// The calling thread's next CreateErrorInfo / SetErrorInfo fails with the given HRESULT
// (S_OK cancels the injection).
void FailNextCreateErrorInfo(HRESULT hr);
void FailNextSetErrorInfo(HRESULT hr);

} // namespace ComTest
