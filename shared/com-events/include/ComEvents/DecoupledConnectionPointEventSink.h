#pragma once
// DecoupledConnectionPointEventSink: receives the events of a COM object's dispatch event
// interface and calls member functions of its owner on the firing thread.
//
//     struct StrainexLibrary { QYR_COM_UUID(StrainexLibrary, "<LIBID>"); };   // the library's tag
//     class LimitNode {
//         void OnLimitReached(LONG frames);
//         Qyr::ComEvents::DecoupledConnectionPointEventSink<LimitNode, StrainexLibrary,
//                                                           ILimitFramesFilterEvents> m_events{*this};
//     };
//     m_events.RegisterHandler(1, &LimitNode::OnLimitReached);   // first: no event finds a half-filled table
//     m_events.Advise(filter);
//     ...
//     m_events.Unadvise();   // first thing in the owner's destructor
//
// - The handler's parameters are passed as the types the event interface's type information
//   declares (read once per handler at registration); each argument of an event is converted to
//   its declared type first (VariantChangeType), and an event with an argument that cannot be
//   converted is refused. At most 8 parameters.
// - The table of handlers is guarded; handlers may be registered before or after Advise.
// - Unadvise (and the destructor) stop deliveries: no handler starts afterwards, and the call waits
//   for the handlers running on other threads. A handler may itself call Unadvise.
// - A handler's exception, a wrong argument count or an argument that cannot be converted does not
//   leave Invoke: it is written to the debug output, handed to the owner's
//   `OnEventSinkError(const std::string&)` when the owner has one, and Invoke returns the failure
//   HRESULT the exception-translator chain gives it (the error object set for the firing thread).
// - Events without a handler, or arriving while not advised, are dropped with S_OK.
//
// Header-only: every deliverable compiles its own copy (its own type information cache and ATL
// module lock) and links com_errors for HResultException and the translator chain. A deliverable
// may name the template in its own namespace with a using-declaration.

#include "ComEvents/CComObjectEx.h"
#include "ComErrors/ExceptionTranslator.h"
#include "ComErrors/HResultException.h"

#include <atlbase.h>
#include <atlcom.h>
#include <debugapi.h>
#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace Qyr::details {

// A copy of one event's DISPPARAMS: the arguments copied with VariantCopy, the named-argument ids
// copied, and a DISPPARAMS that points into the copies. A failed copy raises HResultException.
class CoDispParams {
public:
    explicit CoDispParams(const DISPPARAMS& source)
        : argumentCount(source.cArgs), namedArgumentCount(source.cNamedArgs)
    {
        if ((argumentCount && !source.rgvarg) || (namedArgumentCount && !source.rgdispidNamedArgs) ||
            namedArgumentCount > argumentCount)
            throw HResultException(E_INVALIDARG, "malformed event parameters");
        arguments.resize(argumentCount);
        for (VARIANT& v : arguments)
            VariantInit(&v);
        for (UINT i = 0; i < argumentCount; ++i) {
            const HRESULT hr = VariantCopy(&arguments[i], &source.rgvarg[i]);
            if (FAILED(hr))
                throw HResultException(hr, "VariantCopy of an event argument");
        }
        namedArguments.assign(source.rgdispidNamedArgs, source.rgdispidNamedArgs + namedArgumentCount);
        params.rgvarg = arguments.empty() ? nullptr : arguments.data();
        params.rgdispidNamedArgs = namedArguments.empty() ? nullptr : namedArguments.data();
        params.cArgs = argumentCount;
        params.cNamedArgs = namedArgumentCount;
    }
    ~CoDispParams()
    {
        for (VARIANT& v : arguments)
            VariantClear(&v);
    }
    CoDispParams(const CoDispParams&) = delete;
    CoDispParams& operator=(const CoDispParams&) = delete;

    std::vector<VARIANT> arguments;
    std::vector<DISPID> namedArguments;
    UINT argumentCount;
    UINT namedArgumentCount;
    DISPPARAMS params{};
};

// What the type information says of one event method.
struct EventFunctionInfo {
    CALLCONV callConvention = CC_STDCALL;
    VARTYPE resultType = VT_EMPTY;
    SHORT parameterCount = 0;
    std::array<VARTYPE, 8> parameterTypes{};
};

// The VARTYPE an argument is passed as: pointers become VT_BYREF of the pointee, safe arrays
// VT_ARRAY of the element, aliases their aliased type, enumerations VT_I4; other user-defined
// types (and failed look-ups) stay VT_USERDEFINED.
inline VARTYPE EventArgumentType(ITypeInfo* info, const TYPEDESC& type)
{
    switch (type.vt) {
    case VT_PTR:
        return type.lptdesc ? VARTYPE(EventArgumentType(info, *type.lptdesc) | VT_BYREF) : VARTYPE(VT_PTR);
    case VT_SAFEARRAY:
        return type.lptdesc ? VARTYPE(EventArgumentType(info, *type.lptdesc) | VT_ARRAY) : VARTYPE(VT_SAFEARRAY);
    case VT_USERDEFINED: {
        ATL::CComPtr<ITypeInfo> referenced;
        if (FAILED(info->GetRefTypeInfo(type.hreftype, &referenced)) || !referenced)
            return VT_USERDEFINED;
        TYPEATTR* attributes = nullptr;
        if (FAILED(referenced->GetTypeAttr(&attributes)) || !attributes)
            return VT_USERDEFINED;
        VARTYPE result = VT_USERDEFINED;
        if (attributes->typekind == TKIND_ALIAS)
            result = EventArgumentType(referenced, attributes->tdescAlias);
        else if (attributes->typekind == TKIND_ENUM)
            result = VT_I4;
        referenced->ReleaseTypeAttr(attributes);
        return result;
    }
    case VT_INT: return VT_I4;
    case VT_UINT: return VT_UI4;
    case VT_VOID: return VT_EMPTY;
    case VT_HRESULT: return VT_ERROR;
    default: return type.vt;
    }
}

// Reads the function information of the event `id`; E_FAIL when the interface has no such
// function or it has more than 8 parameters (raised as HResultException).
inline EventFunctionInfo ReadEventFunctionInfo(ITypeInfo* info, DISPID id)
{
    TYPEATTR* attributes = nullptr;
    ThrowIfFailed(info->GetTypeAttr(&attributes));
    const UINT functionCount = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < functionCount; ++i) {
        FUNCDESC* function = nullptr;
        ThrowIfFailed(info->GetFuncDesc(i, &function));
        std::unique_ptr<FUNCDESC, std::function<void(FUNCDESC*)>> held(
            function, [info](FUNCDESC* f) { info->ReleaseFuncDesc(f); });
        if (function->memid != id)
            continue;
        if (function->cParams > 8 || function->cParams < 0)
            throw HResultException(E_FAIL);
        EventFunctionInfo result;
        result.callConvention = function->callconv;
        result.resultType = EventArgumentType(info, function->elemdescFunc.tdesc);
        result.parameterCount = function->cParams;
        for (SHORT p = 0; p < function->cParams; ++p)
            result.parameterTypes[p] = EventArgumentType(info, function->lprgelemdescParam[p].tdesc);
        return result;
    }
    throw HResultException(E_FAIL);
}

// Writes one line of the event sink's diagnostics to the debug output.
inline void EventSinkDebugLine(const std::string& text)
{
    OutputDebugStringA((text + "\n").c_str());
}

// Calls one member function of the owner through DispCallFunc: an object whose only virtual
// function forwards its arguments to the owner.
class EventCallProxyBase {
public:
    virtual ~EventCallProxyBase() = default;
    // The object DispCallFunc calls, its one function at vtable offset 0.
    virtual void* CallTarget() = 0;
};

template <typename Owner, typename Result, typename... Args>
class EventCallProxy final : public EventCallProxyBase {
public:
    using Handler = Result (Owner::*)(Args...);
    EventCallProxy(Owner& owner, Handler handler) : m_target{&owner, handler} {}
    void* CallTarget() override { return &m_target; }

private:
    struct Target {
        Target(Owner* o, Handler h) : owner(o), handler(h) {}
        virtual Result Call(Args... args) { return (owner->*handler)(args...); }
        Owner* owner;
        Handler handler;
    };
    Target m_target;
};

// The trampoline DispCallFunc calls for a dispatch event: it forwards every argument to the
// handler with the owner first and returns the handler's result.
template <typename Owner, typename Result, typename... Args>
using ForwardToEventHandler = EventCallProxy<Owner, Result, Args...>;

// The COM side of the sink: IUnknown, IDispatch and the Events interface, one object.
template <typename Owner, typename Library, typename Events, WORD MajorVersion, WORD MinorVersion>
class DecoupledConnectionPointEventSinkImpl : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public IDispatch {
public:
    using Handler = std::shared_ptr<EventCallProxyBase>;

    struct HandlerEntry {
        EventFunctionInfo info;
        Handler proxy;
    };

    explicit DecoupledConnectionPointEventSinkImpl(Owner& owner) : m_owner(owner) {}

    Owner& OwnerRef() const { return m_owner; }

    HRESULT _InternalQueryInterface(REFIID iid, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Events)) {
            *ppv = static_cast<IDispatch*>(this);
            InternalAddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    // The event interface's type information, loaded once per instantiation from the registered
    // type library at MajorVersion.MinorVersion; a failed load is returned and tried again later.
    static HRESULT LoadTypeInfo(ITypeInfo** result)
    {
        static std::mutex mutex;
        static ATL::CComPtr<ITypeInfo> cached;
        std::lock_guard lock(mutex);
        if (!cached) {
            ATL::CComPtr<ITypeLib> library;
            HRESULT hr = LoadRegTypeLib(__uuidof(Library), MajorVersion, MinorVersion, 0, &library);
            if (FAILED(hr))
                return hr;
            hr = library->GetTypeInfoOfGuid(__uuidof(Events), &cached);
            if (FAILED(hr))
                return hr;
        }
        *result = cached;
        (*result)->AddRef();
        return S_OK;
    }

    // Adds the handler of one event; see DecoupledConnectionPointEventSink::RegisterHandler.
    void AddHandler(DISPID id, Handler proxy)
    {
        ATL::CComPtr<ITypeInfo> info;
        ThrowIfFailed(LoadTypeInfo(&info));
        HandlerEntry entry{ReadEventFunctionInfo(info, id), std::move(proxy)};
        std::lock_guard lock(m_mutex);
        if (!m_handlers.emplace(id, std::move(entry)).second)
            throw std::runtime_error("Can't register to same event twice (or more)");
    }

    void SetCookie(DWORD cookie)
    {
        std::lock_guard lock(m_mutex);
        m_cookie = cookie;
        if (cookie != 0)
            m_closed = false;
    }
    DWORD GetCookie() const
    {
        std::lock_guard lock(m_mutex);
        return m_cookie;
    }

    // No handler starts after this; returns when the handlers running on other threads are done.
    void CloseAndWait()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        const auto self = std::this_thread::get_id();
        m_idle.wait(lock, [&] {
            return std::all_of(m_delivering.begin(), m_delivering.end(), [&](auto id) { return id == self; });
        });
    }

    // IUnknown and IDispatch; the reference count is CComObjectEx's.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return LoadTypeInfo(result);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        ATL::CComPtr<ITypeInfo> info;
        if (const HRESULT hr = LoadTypeInfo(&info); FAILED(hr))
            return hr;
        return info->GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (!params)
            return E_INVALIDARG;
        ATL::CComPtr<IDispatch> keepAlive(this);
        HandlerEntry entry;
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_handlers.find(id);
            if (m_cookie == 0 || m_closed || found == m_handlers.end())
                return S_OK;
            entry = found->second;
            m_delivering.push_back(std::this_thread::get_id());
        }
        // Declared after keepAlive, so it runs while the object still lives.
        struct DeliveryEnd {
            DecoupledConnectionPointEventSinkImpl& sink;
            ~DeliveryEnd()
            {
                std::lock_guard lock(sink.m_mutex);
                const auto it = std::find(sink.m_delivering.begin(), sink.m_delivering.end(), std::this_thread::get_id());
                if (it != sink.m_delivering.end())
                    sink.m_delivering.erase(it);
                sink.m_idle.notify_all();
            }
        } end{*this};
        try {
            const auto copy = std::make_shared<CoDispParams>(*params);
            CallHandler(entry, copy->params);
            return S_OK;
        } catch (const std::exception& e) {
            ReportFailure(id, e.what());
            return ExceptionToErrorInfo(__uuidof(Events));
        } catch (...) {
            ReportFailure(id, "unknown exception");
            return ExceptionToErrorInfo(__uuidof(Events));
        }
    }

private:
    void ReportFailure(DISPID id, const std::string& what)
    {
        const std::string text = "Event " + std::to_string(id) + " failed: " + what;
        EventSinkDebugLine(text);
        if constexpr (requires(Owner& o, const std::string& s) { o.OnEventSinkError(s); }) {
            try {
                m_owner.OnEventSinkError(text);
            } catch (...) {
                EventSinkDebugLine("Event " + std::to_string(id) + ": the owner's error path failed");
            }
        }
    }

    // Passes the arguments, converted to the declared types, in declaration order.
    static void CallHandler(const HandlerEntry& entry, const DISPPARAMS& params)
    {
        const UINT count = UINT(entry.info.parameterCount);
        if (params.cArgs != count)
            throw std::invalid_argument("Number of event arguments doesn't match definition, or undefined DISPID used.");
        std::array<VARIANT, 8> converted;
        for (VARIANT& v : converted)
            VariantInit(&v);
        struct ClearAll {
            std::array<VARIANT, 8>& values;
            ~ClearAll()
            {
                for (VARIANT& v : values)
                    VariantClear(&v);
            }
        } clear{converted};
        std::array<VARIANTARG*, 8> arguments{};
        std::array<bool, 8> filled{};
        auto place = [&](UINT index, UINT position) {
            if (filled[position])
                throw std::runtime_error("Named arg not found");
            filled[position] = true;
            const VARTYPE declared = entry.info.parameterTypes[position];
            VARIANT& source = params.rgvarg[index];
            if (declared == VT_VARIANT || declared == VT_USERDEFINED || source.vt == declared) {
                arguments[position] = &source;
                return;
            }
            if (declared & VT_BYREF)
                throw HResultException(DISP_E_TYPEMISMATCH, "Event argument " + std::to_string(position) +
                                                                " is not of its declared reference type");
            const HRESULT hr = VariantChangeType(&converted[position], &source, 0, declared);
            if (FAILED(hr))
                throw HResultException(hr, "Event argument " + std::to_string(position) +
                                               " cannot be converted to its declared type");
            arguments[position] = &converted[position];
        };
        for (UINT i = 0; i < params.cNamedArgs; ++i) {
            const DISPID position = params.rgdispidNamedArgs[i];
            if (count == 0 || position < 0 || position > 7 || UINT(position) >= count)
                throw std::runtime_error("Named arg not found");
            place(i, UINT(position));
        }
        // Positional arguments arrive last first, behind the named ones: argument i goes to
        // position count - i - 1.
        for (UINT i = params.cNamedArgs; i < params.cArgs; ++i)
            place(i, count - i - 1);
        std::array<VARTYPE, 8> types = entry.info.parameterTypes;
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = DispCallFunc(entry.proxy->CallTarget(), 0, entry.info.callConvention, entry.info.resultType,
                                        count, types.data(), arguments.data(), &result);
        VariantClear(&result);
        ThrowIfFailed(hr, "DispCallFunc of an event handler");
    }

    Owner& m_owner;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::map<DISPID, HandlerEntry> m_handlers;
    std::vector<std::thread::id> m_delivering;
    DWORD m_cookie = 0;
    bool m_closed = false;
};

} // namespace Qyr::details

namespace Qyr::ComEvents {

// The owner side: a member of the owner. See the top of this file.
template <typename Owner, typename Library, typename Events, WORD MajorVersion = 1, WORD MinorVersion = 0>
class DecoupledConnectionPointEventSink {
public:
    using Impl = details::DecoupledConnectionPointEventSinkImpl<Owner, Library, Events, MajorVersion, MinorVersion>;

    // Creates the sink object (one reference held); nothing is advised yet.
    explicit DecoupledConnectionPointEventSink(Owner& owner)
    {
        CComObjectEx<Impl>* object = nullptr;
        ThrowIfFailed(CComObjectEx<Impl>::CreateInstance(&object, owner));
        m_impl = object;
        m_sink = static_cast<IDispatch*>(object);
    }
    ~DecoupledConnectionPointEventSink()
    {
        Unadvise();
        m_impl = nullptr;
        m_sink.Release();
        m_source.Release();
    }
    DecoupledConnectionPointEventSink(const DecoupledConnectionPointEventSink&) = delete;
    DecoupledConnectionPointEventSink& operator=(const DecoupledConnectionPointEventSink&) = delete;

    // Advises the sink object at the source's connection point of Events.
    // "Not allowed to register a sink twice" when advised; "Event interface not supported" when the
    // source has no such connection point; COM failures raise HResultException.
    void Advise(IUnknown* source)
    {
        if (m_impl->GetCookie() != 0)
            throw std::runtime_error("Not allowed to register a sink twice");
        if (!source)
            throw HResultException(E_POINTER, "null event source");
        ATL::CComPtr<IConnectionPoint> point = FindConnectionPoint(source);
        DWORD cookie = 0;
        ThrowIfFailed(point->Advise(m_sink, &cookie));
        m_source = source;
        m_impl->SetCookie(cookie);
    }

    // Registers `handler` for the event `id`: a member function of the owner whose parameters are
    // the C++ types of the event method's declared parameters. HResultException for a type library
    // that cannot be loaded, E_FAIL for an unknown id or more than 8 parameters;
    // "Can't register to same event twice (or more)" for a second handler of one id.
    template <typename Result, typename... Args>
    void RegisterHandler(DISPID id, Result (Owner::*handler)(Args...))
    {
        static_assert(sizeof...(Args) <= 8, "an event handler takes at most 8 arguments");
        Owner& owner = OwnerOf();
        m_impl->AddHandler(id, std::make_shared<details::EventCallProxy<Owner, Result, Args...>>(owner, handler));
    }

    // Stops deliveries (waiting for those running on other threads), then ends the connection.
    // A failure of the source (one that has gone away) is swallowed. Does nothing when not advised.
    void Unadvise()
    {
        if (!m_impl)
            return;
        const DWORD cookie = m_impl->GetCookie();
        m_impl->CloseAndWait();
        if (cookie == 0)
            return;
        try {
            ATL::CComPtr<IConnectionPoint> point = FindConnectionPoint(m_source);
            ThrowIfFailed(point->Unadvise(cookie));
        } catch (const HResultException&) {
        } catch (const std::invalid_argument&) {
        }
        m_impl->SetCookie(0);
    }

    bool IsAdvised() const { return m_impl && m_impl->GetCookie() != 0; }
    IUnknown* GetSinkObject() const { return m_sink; }
    Impl* GetImplementation() const { return m_impl; }

private:
    static ATL::CComPtr<IConnectionPoint> FindConnectionPoint(IUnknown* source)
    {
        if (!source)
            throw HResultException(E_POINTER, "null event source");
        ATL::CComPtr<IConnectionPointContainer> container;
        ThrowIfFailed(source->QueryInterface(__uuidof(IConnectionPointContainer), reinterpret_cast<void**>(&container)));
        ATL::CComPtr<IConnectionPoint> point;
        const HRESULT hr = container->FindConnectionPoint(__uuidof(Events), &point);
        if (hr == CONNECT_E_NOCONNECTION)
            throw std::invalid_argument("Event interface not supported");
        ThrowIfFailed(hr);
        if (!point)
            throw std::invalid_argument("Event interface not supported");
        return point;
    }
    Owner& OwnerOf() const { return m_impl->OwnerRef(); }

    ATL::CComPtr<IUnknown> m_source;
    ATL::CComPtr<IDispatch> m_sink;
    Impl* m_impl = nullptr;
};

} // namespace Qyr::ComEvents
