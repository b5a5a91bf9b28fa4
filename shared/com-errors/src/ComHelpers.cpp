/*
 * Wraps COM library calls so that a failed HRESULT becomes an HResultException through a temporary
 * HResultCheck, while results come back as plain values. Two classes tie a COM state to a scope:
 * the constructor enters the apartment or registers the object, and the destructor undoes it. The
 * class id lookups funnel their narrow and std::wstring overloads into the one taking a wide
 * pointer, which alone calls COM and checks.
 */
#include "ComErrors/ComHelpers.h"

#include <oleauto.h>

namespace Qyr {

using ComErrorsDetail::WidenBytes;

ComInitializer::ComInitializer(DWORD coinit)
{
    // A throw here means the destructor never runs, so a refused entry is not matched by a
    // CoUninitialize. S_FALSE does add an entry and needs one.
    HResultCheck(CoInitializeEx(nullptr, coinit));   // S_FALSE (already in this kind) is a success
}

ComInitializer::~ComInitializer()
{
    CoUninitialize();
}

ActiveObjectRegistration::ActiveObjectRegistration(IUnknown* object, REFCLSID clsid, DWORD flags) : cookie(0)
{
    HResultCheck(RegisterActiveObject(object, clsid, flags, &cookie));
}

ActiveObjectRegistration::~ActiveObjectRegistration()
{
    RevokeActiveObject(cookie, nullptr);
}

std::wstring GuidToWString(const GUID& guid)
{
    // The text takes 38 characters and a terminator, so 64 units are ample.
    wchar_t buffer[64] = {};
    StringFromGUID2(guid, buffer, 64);
    return buffer;
}

std::ostream& operator<<(std::ostream& stream, const GUID& guid)
{
    for (wchar_t c : GuidToWString(guid))
        stream << static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    return stream;
}

std::wostream& operator<<(std::wostream& stream, const GUID& guid)
{
    return stream << GuidToWString(guid);
}

CLSID ClsidFromProgId(const wchar_t* progId)
{
    CLSID clsid{};
    HResultCheck(CLSIDFromProgID(progId, &clsid));
    return clsid;
}

CLSID ClsidFromProgId(const std::wstring& progId)
{
    return ClsidFromProgId(progId.c_str());
}

CLSID ClsidFromProgId(const std::string& progId)
{
    return ClsidFromProgId(WidenBytes(progId).c_str());
}

CLSID ClsidFromProgId(const char* progId)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty string
    // first.
    return ClsidFromProgId(std::string(progId ? progId : ""));
}

CLSID ClsidFromString(const wchar_t* text)
{
    CLSID clsid{};
    HResultCheck(CLSIDFromString(text, &clsid));
    return clsid;
}

CLSID ClsidFromString(const std::wstring& text)
{
    return ClsidFromString(text.c_str());
}

CLSID ClsidFromString(const std::string& text)
{
    return ClsidFromString(WidenBytes(text).c_str());
}

CLSID ClsidFromString(const char* text)
{
    return ClsidFromString(std::string(text ? text : ""));
}

GUID CreateGuid()
{
    GUID guid{};
    HResultCheck(CoCreateGuid(&guid));
    return guid;
}

ATL::CComPtr<IUnknown> QueryIUnknown(IUnknown* object)
{
    ATL::CComPtr<IUnknown> unknown;
    if (object)
        HResultCheck(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    return unknown;
}

bool IsSameComObject(IUnknown* a, IUnknown* b)
{
    // COM promises one fixed pointer per object only for IUnknown. Both references are held until
    // the comparison is done.
    const ATL::CComPtr<IUnknown> second = QueryIUnknown(b);
    const ATL::CComPtr<IUnknown> first = QueryIUnknown(a);
    return first.p == second.p;
}

std::wstring ProgIdFromClsid(const CLSID& clsid)
{
    CoTaskMemPtr text;
    // COM allocates the text; its holder frees it even when the check or the copy throws.
    HResultCheck(ProgIDFromCLSID(clsid, text.put()));
    return text.get() ? std::wstring(text.get()) : std::wstring();
}

std::wstring GetUserTypeName(const CLSID& clsid, DWORD formOfType)
{
    CoTaskMemPtr text;
    HResultCheck(OleRegGetUserType(clsid, formOfType, text.put()));
    return text.get() ? std::wstring(text.get()) : std::wstring();
}

} // namespace Qyr
