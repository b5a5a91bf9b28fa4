#pragma once
// The process's global interface table: interface pointers registered under a cookie and handed
// out again to any thread. COM objects here need no marshalling between apartments, so the table
// keeps one reference per registration and hands out the registered object itself. Its one
// instance is made by CoCreateInstance(CLSID_StdGlobalInterfaceTable); every creation returns it.

#include "unknwn.h"


struct IGlobalInterfaceTable : IUnknown {
    QYR_COM_UUID(IGlobalInterfaceTable, "00000146-0000-0000-C000-000000000046");
    // Takes a reference to the object's interface `riid` (E_NOINTERFACE when it has none).
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
    // Releases the registration (E_INVALIDARG for an unknown cookie).
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
    // The registered object's interface `riid`, with a new reference.
    virtual HRESULT GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;
};

inline constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::QyrComUuid;
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = QyrCom::GuidFromLiteral("00000323-0000-0000-C000-000000000046");

namespace ComTest {
// Registrations the global interface table holds now.
long GlobalInterfaceTableEntries();
} // namespace ComTest
