#pragma once
// ConnectionPointConnection: holds a connection point and the cookie of one Advise. Its destructor
// ends the connection (Unadvise with the cookie); a failure writes
// "ConnectionPointConnection : Unadvise failed : <error text>" and an end of line to the debug
// stream given (the debug output when none) and is otherwise ignored; then the connection point
// is released. Move-only. Header-only.

#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <debugapi.h>
#include <ocidl.h>

#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace Qyr {

class ConnectionPointConnection {
public:
    ConnectionPointConnection() = default;
    // Takes a reference on `point`; `debugStream` (may be null) must outlive this object.
    ConnectionPointConnection(IConnectionPoint* point, DWORD cookie, std::ostream* debugStream = nullptr)
        : m_point(point), m_cookie(cookie), m_debugStream(debugStream)
    {
    }
    // Finds the connection point of `events` in `source`, advises `sink` there and keeps the
    // connection; failures raise HResultException.
    static ConnectionPointConnection Advise(IUnknown* source, REFIID events, IUnknown* sink,
                                            std::ostream* debugStream = nullptr)
    {
        if (!source || !sink)
            throw HResultException(E_POINTER, "null event source or sink");
        ATL::CComPtr<IConnectionPointContainer> container;
        ThrowIfFailed(source->QueryInterface(__uuidof(IConnectionPointContainer), reinterpret_cast<void**>(&container)));
        ATL::CComPtr<IConnectionPoint> point;
        ThrowIfFailed(container->FindConnectionPoint(events, &point));
        DWORD cookie = 0;
        ThrowIfFailed(point->Advise(sink, &cookie));
        return ConnectionPointConnection(point, cookie, debugStream);
    }

    ConnectionPointConnection(ConnectionPointConnection&& other) noexcept
        : m_point(std::move(other.m_point)), m_cookie(std::exchange(other.m_cookie, 0)), m_debugStream(other.m_debugStream)
    {
    }
    ConnectionPointConnection& operator=(ConnectionPointConnection&& other) noexcept
    {
        if (this != &other) {
            Disconnect();
            m_point = std::move(other.m_point);
            m_cookie = std::exchange(other.m_cookie, 0);
            m_debugStream = other.m_debugStream;
        }
        return *this;
    }
    ConnectionPointConnection(const ConnectionPointConnection&) = delete;
    ConnectionPointConnection& operator=(const ConnectionPointConnection&) = delete;
    ~ConnectionPointConnection() { Disconnect(); }

    // Ends the connection now (as the destructor does); afterwards the object holds nothing.
    void Disconnect() noexcept
    {
        if (m_point) {
            const HRESULT hr = m_point->Unadvise(m_cookie);
            if (FAILED(hr))
                ReportUnadviseFailure(hr);
            m_point.Release();
        }
        m_cookie = 0;
    }

    IConnectionPoint* GetConnectionPoint() const { return m_point; }
    DWORD GetCookie() const { return m_cookie; }

private:
    void ReportUnadviseFailure(HRESULT hr) noexcept
    {
        try {
            const std::string text =
                std::string("ConnectionPointConnection : Unadvise failed : ") + HResultException(hr).what();
            if (m_debugStream)
                *m_debugStream << text << std::endl;
            else
                OutputDebugStringA((text + "\n").c_str());
        } catch (...) {
        }
    }

    ATL::CComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    std::ostream* m_debugStream = nullptr;
};

} // namespace Qyr
