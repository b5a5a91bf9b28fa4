// The column facade and its event sink.
#include "Base/Column.h"
#include "Base/FactoryRows.h"
#include "Base/Instrument.h"

#include <ocidl.h>

#include <sstream>
#include <stdexcept>

namespace Optics = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace Qyr::Tem::Kelvo::Base {

// ---- sink -----------------------------------------------------------------------------------

namespace ColumnDetail {
template <typename Callback, typename... Args>
HRESULT Deliver(std::recursive_mutex& mutex, const Callback& callback, Args... args)
{
    std::lock_guard lock(mutex);
    if (callback)
        callback(args...);
    return S_OK;
}

// The control object's connection point for IColumn2Events.
ATL::CComPtr<IConnectionPoint> FindColumnConnectionPoint(IUnknown* source)
{
    ATL::CComPtr<IConnectionPointContainer> container;
    ThrowIfFailed(source->QueryInterface(__uuidof(IConnectionPointContainer), reinterpret_cast<void**>(&container)));
    ATL::CComPtr<IConnectionPoint> point;
    const HRESULT hr = container->FindConnectionPoint(__uuidof(Optics::IColumn2Events), &point);
    if (!point)
        throw std::invalid_argument("Event interface not supported");
    ThrowIfFailed(hr);
    return point;
}
} // namespace ColumnDetail

HRESULT ColumnComEventHandler::Event1(std::intptr_t value) { return ColumnDetail::Deliver(m_callbackMutex, m_callback1, value); }
HRESULT ColumnComEventHandler::Event2(double value) { return ColumnDetail::Deliver(m_callbackMutex, m_callback2, value); }
HRESULT ColumnComEventHandler::Event3(std::int32_t first, std::int32_t second)
{
    return ColumnDetail::Deliver(m_callbackMutex, m_callback3, first, second);
}
HRESULT ColumnComEventHandler::ColumnStateChanged(VARIANT_BOOL value)
{
    return ColumnDetail::Deliver(m_callbackMutex, m_callback4, static_cast<short>(value));
}
HRESULT ColumnComEventHandler::Event5(std::int16_t value) { return ColumnDetail::Deliver(m_callbackMutex, m_callback5, value); }

void ColumnComEventHandler::SetColumnStateCallback(std::function<void(short)> callback)
{
    std::lock_guard lock(m_callbackMutex);
    m_callback4 = std::move(callback);
}

void ColumnComEventHandler::ClearCallbacks()
{
    std::lock_guard lock(m_callbackMutex);
    m_callback1 = nullptr;
    m_callback2 = nullptr;
    m_callback3 = nullptr;
    m_callback4 = nullptr;
    m_callback5 = nullptr;
}

void ColumnComEventHandler::Advise(IUnknown* source)
{
    if (m_cookie != 0)
        throw std::runtime_error("Not allowed to register a sink twice");
    auto point = ColumnDetail::FindColumnConnectionPoint(source);
    DWORD cookie = 0;
    ThrowIfFailed(point->Advise(GetUnknown(), &cookie));
    m_cookie = cookie;
}

void ColumnComEventHandler::Unadvise(IUnknown* source)
{
    if (m_cookie == 0)
        return;
    try {
        auto point = ColumnDetail::FindColumnConnectionPoint(source);
        ThrowIfFailed(point->Unadvise(m_cookie));
    } catch (const HResultException&) {
        // The connection is gone on the server's side; nothing is left to undo here.
    }
    m_cookie = 0;
}

// ---- column ---------------------------------------------------------------------------------

namespace ColumnDetail {
// The column control object that the access interface hands out; none is "Not Supported".
MtaComPtr<IUnknown> ControlObject(IUnknown* column)
{
    auto access = RequireAs<Optics::IColumnAccess>(column);
    auto control = GetObject(access.p, &Optics::IColumnAccess::GetControl);
    if (!control)
        throw KelvoNotSupportedException("Not Supported");
    return control;
}
} // namespace ColumnDetail

Column::Column(IUnknown* server, IInstrument* instrument) : m_server(server), m_instrument(instrument)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Column::Column";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            auto control = ColumnDetail::ControlObject(m_server.Get());
            ATL::CComPtr<Qyr::CComObjectEx<ColumnComEventHandler>> sink = Qyr::CreateComObjectEx<ColumnComEventHandler>();
            m_sinkReference = sink->GetUnknown();
            m_sink = sink;
            m_sink->SetColumnStateCallback([this](short value) { OnColumnStateChanged(value); });
            m_sink->Advise(control.Get());
            m_latencyManager = Instrument::GetInstance()->GetLatencyManager();
        });
    } catch (...) {
        // No column is made: an advised sink is unadvised, and no event reaches this object.
        if (m_sink) {
            m_sink->ClearCallbacks();
            try {
                MultiThreadedApartment::GetInstance()->Invoke([this] {
                    auto access = QueryAs<Optics::IColumnAccess>(m_server.Get());
                    ATL::CComPtr<IUnknown> control;
                    if (access && SUCCEEDED(access->GetControl(&control)) && control)
                        m_sink->Unadvise(control);
                });
            } catch (...) {
            }
        }
        HandleException(name, true);
    }
}

Column::~Column()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Column::~Column";
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no event reaches this column
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            auto access = QueryAs<Optics::IColumnAccess>(m_server.Get());
            if (!access || !m_sink)
                return;
            ATL::CComPtr<IUnknown> control;
            // A failing getter, or one that hands out no object, only skips the unadvise.
            if (FAILED(access->GetControl(&control)) || !control)
                return;
            m_sink->Unadvise(control);
        });
    } catch (...) {
        HandleException(name, false);
    }
}

ISource& Column::GetSource()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetSource", [this]() -> ISource& {
        return m_source.Get([this] {
            auto access = RequireAs<Optics::IColumnAccess>(m_server.Get());
            return Factory::MakeChecked<Source>(GetObject(access.p, &Optics::IColumnAccess::GetSource));
        });
    });
}

Subscription Column::SubscribeColumnStateChanged(std::function<void(bool)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

void Column::OnColumnStateChanged(short value)
{
    std::ostringstream text;
    text << value;
    LogFuncParams("Qyr::Tem::Kelvo::Base::Column::{ctor}::<lambda_1>::()::<lambda_1>::operator ()", "value", {text.str()});
    // The column state event reads only VARIANT_TRUE as true; its meaning is the server's.
    m_stateChanged(value == VARIANT_TRUE);
}

} // namespace Qyr::Tem::Kelvo::Base
