// A vacuum gauge: its name, state and pressure, and its pressure events re-published as a signal.
#include "Base/Vacuum.h"

#include "Base/ConversionRanges.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

// Wraps one server gauge: name, state and pressure are fetched from the server on each call, while
// pressure changes arrive through an event sink. The sink hands events to numbered callback slots,
// 0 for state and 1 for pressure, and Gauge fills only slot 1, which passes the value on to its
// signal. The callback holds a bare pointer to the gauge, so it must be cleared before the gauge
// goes away.
HRESULT GaugeComEventHandler::StateChanged(std::int32_t state)
{
    return Deliver<0>(L"Qyr::Tem::Kelvo::Base::GaugeComEventHandler::StateChanged", static_cast<int>(state));
}

HRESULT GaugeComEventHandler::PressureChanged(double pressure)
{
    return Deliver<1>(L"Qyr::Tem::Kelvo::Base::GaugeComEventHandler::PressureChanged", pressure);
}

Gauge::Gauge(IUnknown* server) : m_server(server)
{
    // Checked before the sink exists, so a server that is not a gauge throws with nothing to undo.
    RequireAs<VacuumLib::IGauge>(server);
    auto sink = CreateComEventHandler<GaugeComEventHandler>();
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise: no event is lost between the two.
    m_sink->SetCallback<1>([this](double pressure) {
        LogTypedParam("Qyr::Tem::Kelvo::Base::Gauge::Gauge::<lambda_1>::operator ()", "pressureChanged", pressure);
        m_pressureChanged(pressure);
    });
    try {
        m_sink->Advise(server);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the callback holding this gauge's
        // address has to be removed here.
        m_sink->ClearCallbacks();
        throw;
    }
}

Gauge::~Gauge()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Gauge::~Gauge";
    m_sink->ClearCallbacks();   // from here on no event reaches this gauge
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            // Queried, not required: a server that no longer answers the interface just skips the
            // unadvise and raises no error during destruction.
            if (QueryAs<VacuumLib::IGauge>(m_server.Get()))
                m_sink->Unadvise(m_server.Get());
        });
    } catch (...) {
        HandleException(name, false);
    }
}

std::wstring Gauge::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Gauge::GetName", [this] {
        auto typed = RequireAs<VacuumLib::IGauge>(m_server.Get());
        ATL::CComBSTR text;
        CallComMethod(typed.p, &VacuumLib::IGauge::GetName, &text.m_str);
        // A null string from the server means an empty name; building a std::wstring straight from
        // the null pointer would be undefined behaviour.
        return text.m_str ? std::wstring(text.m_str, text.Length()) : std::wstring();
    });
}

GaugeState Gauge::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Gauge::GetState", [this] {
        auto typed = RequireAs<VacuumLib::IGauge>(m_server.Get());
        std::int32_t state = 0;
        CallComMethod(typed.p, &VacuumLib::IGauge::GetState, &state);
        return enum_cast<GaugeState>(static_cast<VacuumLib::enGaugeState>(state));
    });
}

double Gauge::GetPressure()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Gauge::GetPressure", [this] {
        auto typed = RequireAs<VacuumLib::IGauge>(m_server.Get());
        double pressure = 0;
        CallComMethod(typed.p, &VacuumLib::IGauge::GetPressure, &pressure);
        return pressure;
    });
}

Subscription Gauge::SubscribePressureChanged(std::function<void(double)> handler)
{
    return Subscription(m_pressureChanged.connect(std::move(handler)));
}

} // namespace Qyr::Tem::Kelvo::Base
