#pragma once
// Connection points: how an object fires events to the sinks its clients advise. ATL-style helpers
// that implement these interfaces are in atlcom.h.

#include "oaidl.h"

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};
using LPCONNECTDATA = CONNECTDATA*;

struct IEnumConnections : IUnknown {
    QYR_COM_UUID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07");

    virtual HRESULT Next(ULONG cConnections, CONNECTDATA* rgcd, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;
};

struct IConnectionPoint : IUnknown {
    QYR_COM_UUID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};

struct IEnumConnectionPoints : IUnknown {
    QYR_COM_UUID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");

    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};

struct IConnectionPointContainer : IUnknown {
    QYR_COM_UUID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};

inline constexpr IID IID_IEnumConnections = IEnumConnections::QyrComUuid;
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::QyrComUuid;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::QyrComUuid;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::QyrComUuid;
