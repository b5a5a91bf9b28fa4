// The column facade and its event sink.
#include "Base/Column.h"
#include "Base/FactoryRows.h"
#include "Base/Instrument.h"

#include <ocidl.h>

#include <sstream>
#include <stdexcept>

namespace OpticsLib = Qyr::Tem::Rask4::Com::RaskOpticsLib;

namespace Qyr::Tem::Kelvo::Base {

// ---- sink -----------------------------------------------------------------------------------

HRESULT ColumnComEventHandler::Event1(std::intptr_t value) { return Deliver<0>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event1", value); }
HRESULT ColumnComEventHandler::Event2(double value) { return Deliver<1>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event2", value); }
HRESULT ColumnComEventHandler::Event3(std::int32_t first, std::int32_t second)
{
    return Deliver<2>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event3", first, second);
}
HRESULT ColumnComEventHandler::ColumnStateChanged(VARIANT_BOOL value)
{
    return Deliver<3>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::ColumnStateChanged", static_cast<short>(value));
}
HRESULT ColumnComEventHandler::Event5(std::int16_t value) { return Deliver<4>(L"Qyr::Tem::Kelvo::Base::ColumnComEventHandler::Event5", value); }

void ColumnComEventHandler::SetColumnStateCallback(std::function<void(short)> callback) { SetCallback<3>(std::move(callback)); }

// ---- column ---------------------------------------------------------------------------------

namespace ColumnDetail {
// The column control object that the access interface hands out; none is "Not Supported".
MtaComPtr<IUnknown> ControlObject(IUnknown* column)
{
    auto access = RequireAs<OpticsLib::IColumnAccess>(column);
    auto control = GetObject(access.p, &OpticsLib::IColumnAccess::GetControl);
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
                    auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get());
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
            auto access = QueryAs<OpticsLib::IColumnAccess>(m_server.Get());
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
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
            return Factory::MakeChecked<Source>(GetObject(access.p, &OpticsLib::IColumnAccess::GetSource));
        });
    });
}

IOptics& Column::GetOptics()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetOptics", [this]() -> IOptics& {
        return m_optics.Get([this] {
            auto access = RequireAs<OpticsLib::IColumnAccess>(m_server.Get());
            return Factory::MakeChecked<Base::Optics>(GetObject(access.p, &OpticsLib::IColumnAccess::GetOptics), m_instrument);
        });
    });
}

INormalization& Column::GetNormalization()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetNormalization", [this]() -> INormalization& {
        return m_normalization.Get([this] {
            auto control = ColumnDetail::ControlObject(m_server.Get());
            auto typed = RequireAs<OpticsLib::IColumnControl>(control.Get());
            MtaComPtr<IUnknown> normalization = GetObject(typed.p, &OpticsLib::IColumnControl::GetNormalization);
            return std::make_shared<Normalization>(normalization.Get());
        });
    });
}

std::shared_ptr<IColumnMode> Column::GetMode()
{
    // A new facade over the object the server hands out now; nothing is cached.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Column::GetMode", [this]() -> std::shared_ptr<IColumnMode> {
        auto control = ColumnDetail::ControlObject(m_server.Get());
        auto typed = RequireAs<OpticsLib::IColumnControl>(control.Get());
        MtaComPtr<IUnknown> mode = GetObject(typed.p, &OpticsLib::IColumnControl::GetColumnMode);
        return std::make_shared<ColumnMode>(mode.Get());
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
