#pragma once
// IUnknown, the root of every COM interface, and IClassFactory.
//
// Interfaces are abstract structs of pure virtual functions. They have no virtual destructor, as
// on Windows: an object frees itself in Release, never through `delete` on an interface pointer.

#include "wtypes.h"

struct IUnknown {
    QYR_COM_UUID(IUnknown, "00000000-0000-0000-C000-000000000046");

    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <typename Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    QYR_COM_UUID(IClassFactory, "00000001-0000-0000-C000-000000000046");

    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

inline constexpr IID IID_IUnknown = IUnknown::QyrComUuid;
inline constexpr IID IID_IClassFactory = IClassFactory::QyrComUuid;
