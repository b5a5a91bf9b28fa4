#pragma once
// Exception-throwing wrappers around the COM library for the jobs the system's COM code repeats.
// Every checked call goes through HResultCheck, so a failure arrives as HResultException.

#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <objbase.h>

#include <ostream>
#include <string>

namespace Qyr {

// One successful CoInitializeEx on the current thread, balanced by the destructor. Must be
// destroyed on the thread that made it, after every COM object of its apartment is released.
class ComInitializer {
public:
    explicit ComInitializer(DWORD coinit);   // throws HResultException (e.g. RPC_E_CHANGED_MODE)
    ~ComInitializer();
    ComInitializer(const ComInitializer&) = delete;
    ComInitializer& operator=(const ComInitializer&) = delete;
};

// An object registered in the running object table, revoked by the destructor.
class ActiveObjectRegistration {
public:
    ActiveObjectRegistration(IUnknown* object, REFCLSID clsid, DWORD flags);   // ACTIVEOBJECT_STRONG/_WEAK
    ~ActiveObjectRegistration();
    ActiveObjectRegistration(const ActiveObjectRegistration&) = delete;
    ActiveObjectRegistration& operator=(const ActiveObjectRegistration&) = delete;

    DWORD cookie;
};

// Holds a wide text from the COM task allocator and frees it.
class CoTaskMemPtr {
public:
    CoTaskMemPtr() = default;
    ~CoTaskMemPtr() { reset(); }
    CoTaskMemPtr(const CoTaskMemPtr&) = delete;
    CoTaskMemPtr& operator=(const CoTaskMemPtr&) = delete;

    void reset()
    {
        CoTaskMemFree(pointer);
        pointer = nullptr;
    }
    LPOLESTR get() const { return pointer; }
    // For an out parameter: frees what is held and returns the pointer's address.
    LPOLESTR* put()
    {
        reset();
        return &pointer;
    }

    LPOLESTR pointer = nullptr;
};

// The registry form of a GUID: 38 characters, braces, upper-case digits and four dashes.
std::wstring GuidToWString(const GUID& guid);
// Writes GuidToWString; the narrow form keeps the low 8 bits of each character.
std::ostream& operator<<(std::ostream& stream, const GUID& guid);
std::wostream& operator<<(std::wostream& stream, const GUID& guid);

// CLSIDFromProgID / CLSIDFromString; narrow texts are widened byte by byte (ASCII ids only).
CLSID ClsidFromProgId(const wchar_t* progId);
CLSID ClsidFromProgId(const std::wstring& progId);
CLSID ClsidFromProgId(const std::string& progId);
CLSID ClsidFromProgId(const char* progId);
CLSID ClsidFromString(const wchar_t* text);
CLSID ClsidFromString(const std::wstring& text);
CLSID ClsidFromString(const std::string& text);
CLSID ClsidFromString(const char* text);

GUID CreateGuid();

// The object's IUnknown (null for null); COM identity compares these.
ATL::CComPtr<IUnknown> QueryIUnknown(IUnknown* object);
// True when both are the same COM object; two nulls are the same.
bool IsSameComObject(IUnknown* a, IUnknown* b);

std::wstring ProgIdFromClsid(const CLSID& clsid);
std::wstring GetUserTypeName(const CLSID& clsid, DWORD formOfType);   // USERCLASSTYPE_FULL, _SHORT, _APPNAME

} // namespace Qyr
