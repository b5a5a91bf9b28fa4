#pragma once
// The shared part of the plug-in's typed COM event sinks: an ATL object (multithreaded model)
// that implements one custom event interface of the server and holds one callback per event.
//
//     class MonochromatorOutputsComEventHandler
//         : public ComEventHandler<IMonochromatorOutputsEvents, void(double), void(double), ...> {
//         HRESULT CoilCurrentChanged(double value) override { return Deliver<0>(L"...::CoilCurrentChanged", value); }
//         ...
//     };
//
// The owning facade creates the sink (CreateComEventHandler), installs its callbacks and then
// advises it, so no event is lost between the two. Callbacks run under the sink's lock, and
// ClearCallbacks empties them under the same lock: once it returns, a delivery in progress has
// finished and no callback runs again, also when the server keeps calling after a failed
// Unadvise. An exception of a callback never leaves an event method: it is logged under
// "Tem_Kelvo" and the server receives S_OK.

#include "Kelvo/KelvoExceptions.h"

#include <ComErrors/HResultException.h>
#include <ComEvents/CComObjectEx.h>
#include <Keelson/Exceptions.h>

#include <atlbase.h>
#include <atlcom.h>
#include <ocidl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace Qyr::Tem::Kelvo {

// The object's connection-point container: null for a null object; an object that is not a
// container raises HResultException.
ATL::CComPtr<IConnectionPointContainer> QueryConnectionPointContainer(IUnknown* object);

// The connection point of `events` on `source`: the container as above; a connection point the
// container does not know is std::invalid_argument "Event interface not supported"; another
// failure of FindConnectionPoint is HResultException.
ATL::CComPtr<IConnectionPoint> FindEventConnectionPoint(IUnknown* source, const IID& events);

namespace Base {

template <typename Events, typename... Signatures>
class ComEventHandler : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Events {
public:
    BEGIN_COM_MAP(ComEventHandler)
        COM_INTERFACE_ENTRY(Events)
    END_COM_MAP()

    static constexpr std::size_t EventCount = sizeof...(Signatures);
    template <std::size_t I>
    using Callback = std::function<std::tuple_element_t<I, std::tuple<Signatures...>>>;

    // Installs the callback of event I (0 = the interface's first event method).
    template <std::size_t I>
    void SetCallback(Callback<I> callback)
    {
        std::lock_guard lock(m_callbackMutex);
        std::get<I>(m_callbacks) = std::move(callback);
    }

    // Empties every callback; waits for a delivery in progress on another thread.
    void ClearCallbacks()
    {
        std::lock_guard lock(m_callbackMutex);
        m_callbacks = {};
    }

    // Advises the sink on the source's connection point for Events. A sink already advised raises
    // std::runtime_error "Not allowed to register a sink twice".
    void Advise(IUnknown* source)
    {
        if (m_cookie != 0)
            throw std::runtime_error("Not allowed to register a sink twice");
        auto point = FindEventConnectionPoint(source, __uuidof(Events));
        DWORD cookie = 0;
        Qyr::ThrowIfFailed(point->Advise(GetUnknown(), &cookie));
        m_cookie = cookie;
    }

    // Unadvises (nothing when not advised). An HResultException of the container or the
    // connection point is swallowed: the connection is gone on the server's side. The cookie is 0
    // afterwards either way.
    void Unadvise(IUnknown* source)
    {
        const DWORD cookie = m_cookie.exchange(0);
        if (cookie == 0)
            return;
        try {
            auto point = FindEventConnectionPoint(source, __uuidof(Events));
            Qyr::ThrowIfFailed(point->Unadvise(cookie));
        } catch (const Qyr::HResultException&) {
        }
    }

    DWORD Cookie() const { return m_cookie; }

protected:
    // The body of an event method: calls callback I with the arguments when one is installed and
    // answers S_OK, also when the callback throws (the failure is logged under `eventName`).
    template <std::size_t I, typename... Args>
    HRESULT Deliver(const wchar_t* eventName, Args&&... args) noexcept
    {
        try {
            std::lock_guard lock(m_callbackMutex);
            const auto& callback = std::get<I>(m_callbacks);
            if (callback)
                callback(std::forward<Args>(args)...);
        } catch (...) {
            try {
                HandleException(eventName, false);
            } catch (...) {
            }
        }
        return S_OK;
    }

    // As Deliver, but a std::exception of the callback goes to `onError` (the sink's own error
    // line); anything else is swallowed. The answer is S_OK either way.
    template <std::size_t I, typename OnError, typename... Args>
    HRESULT DeliverReporting(OnError&& onError, Args&&... args) noexcept
    {
        try {
            std::lock_guard lock(m_callbackMutex);
            const auto& callback = std::get<I>(m_callbacks);
            if (callback)
                callback(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            try {
                onError(e);
            } catch (...) {
            }
        } catch (...) {
        }
        return S_OK;
    }

private:
    std::recursive_mutex m_callbackMutex;
    std::tuple<std::function<Signatures>...> m_callbacks;
    std::atomic<DWORD> m_cookie{0};
};

// A new sink object holding its first reference.
template <typename Handler>
ATL::CComPtr<Qyr::CComObjectEx<Handler>> CreateComEventHandler()
{
    return Qyr::CreateComObjectEx<Handler>();
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo
