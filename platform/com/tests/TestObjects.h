#pragma once
// Small COM objects the stand-in's tests create, advise and query.

#include "atlcom.h"
#include "atlsafe.h"
#include "comdef.h"

#include <string>
#include <vector>

struct ICounter : IUnknown {
    QYR_COM_UUID(ICounter, "6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D01");
    virtual HRESULT Increment(LONG* value) = 0;
};

struct INamed : IUnknown {
    QYR_COM_UUID(INamed, "6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D02");
    virtual HRESULT GetName(BSTR* name) = 0;
};

struct ICounterEvents : IUnknown {
    QYR_COM_UUID(ICounterEvents, "6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D03");
    virtual HRESULT Changed(LONG value) = 0;
};

inline constexpr CLSID CLSID_TestCounter = QyrCom::GuidFromLiteral("6F0C1E52-8B0A-4C25-9E0F-2B8E1F4A7D10");

// Counts how many objects of the test classes are alive, so tests can see them go.
inline int& LiveTestObjects()
{
    static int count = 0;
    return count;
}

class CTestCounter : public CComObjectRootEx<CComMultiThreadModel>,
                     public ICounter,
                     public INamed,
                     public CComConnectionPointContainer {
public:
    CTestCounter() { ++LiveTestObjects(); }
    ~CTestCounter() { --LiveTestObjects(); }

    BEGIN_COM_MAP(CTestCounter)
        COM_INTERFACE_ENTRY(ICounter)
        COM_INTERFACE_ENTRY(INamed)
        COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    QYR_DECLARE_CLASS_INFO(L"Qyr.TestCounter.1", L"Qyr.TestCounter", L"Test Counter")

    HRESULT Increment(LONG* value) override
    {
        const LONG now = ++m_value;
        if (value)
            *value = now;
        m_events.Fire([now](ICounterEvents* sink) { sink->Changed(now); });
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocString(L"counter");
        return S_OK;
    }

    CComConnectionPoint<ICounterEvents> m_events{this};

private:
    LONG m_value = 0;
};

// An event sink that records what it receives; optionally runs a hook on each event.
class CCounterSink : public CComObjectRootEx<CComMultiThreadModel>, public ICounterEvents {
public:
    BEGIN_COM_MAP(CCounterSink)
        COM_INTERFACE_ENTRY(ICounterEvents)
    END_COM_MAP()

    HRESULT Changed(LONG value) override
    {
        received.push_back(value);
        if (onEvent)
            onEvent();
        return S_OK;
    }

    std::vector<LONG> received;
    std::function<void()> onEvent;
};

// Enters the multithreaded apartment for one test and leaves it afterwards.
class ComApartment {
public:
    explicit ComApartment(DWORD kind = COINIT_MULTITHREADED) : m_hr(CoInitializeEx(nullptr, kind)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};
