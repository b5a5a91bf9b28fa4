// The thermionic source facade and its measured-high-tension events.
#include "Base/ThermionicSource.h"
#include "Base/Instrument.h"
#include "Base/ServerValues.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>
#include <RaskGunLib/RaskGunLib.h>

#include <array>

namespace ThermionicServer = Qyr::Tem::Rask::Com::RASKServiceLib;

// Wraps a thermionic gun: the emitter type is read through the gun object, the filament settings
// and emission current through its service interface, which construction insists on. Measured
// high-tension events travel from the server through the sink to OnMeasuredHighVoltageChanged,
// which passes the volts to the subscribed callbacks. The filament setters record their operation
// before calling the server; the getters do not. Enumeration values cross in either direction
// through enum_cast, bounded by the ranges declared here.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EmitterType, Qyr::Tem::Rask4::Com::RaskGunLib::enEmitterType, 0, 1);
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::FilamentControlState, ThermionicServer::enFilamentControlState, 0, 3);
// Each direction needs its own range, since the setter converts to the server's type and the
// getter from it. With 0 to 3 allowed, a state of 4 is refused instead of being cast through.
QYR_ENUM_CAST_RANGE(ThermionicServer::enFilamentControlState, Qyr::Tem::Kelvo::FilamentControlState, 0, 3);

namespace Qyr::Tem::Kelvo {

std::string ValueToString(FilamentControlState state)
{
    // Order matters: the position in the array is the numeric value of the state, so 2 gives
    // "Current". A new state needs its name here and a wider range in both casts above.
    constexpr std::array<const char*, 4> names{"Unknown", "Off", "Current", "Power"};
    const auto number = static_cast<std::int32_t>(state);
    // Both bounds are tested before indexing, because an enum variable can hold any number: -1 and
    // 4 give "?". SetFilamentControlState relies on this, as it logs the state before converting
    // it.
    return number >= 0 && number < static_cast<std::int32_t>(names.size()) ? names[static_cast<size_t>(number)] : "?";
}

namespace Base {

namespace ThermionicDetail {
using Service = ThermionicServer::IThermionicSourceService;

// The gun object's service interface; a gun without it raises HResultException.
IUnknown* CheckedService(IUnknown* gun)
{
    ATL::CComPtr<Service> service;
    // A null gun is turned into E_POINTER, so it takes the same exception path as a gun that
    // refuses the interface.
    ThrowIfFailed(gun ? gun->QueryInterface(__uuidof(Service), reinterpret_cast<void**>(&service)) : E_POINTER);
    return static_cast<IUnknown*>(service.p);   // the gun object holds it while the facade is made
}
} // namespace ThermionicDetail

// The service is checked in the initializer list, outside the try block of the body, so a gun
// without it ends construction before any handler is registered. The sink is given the service
// interface, not the gun, because the events come from there.
ThermionicSource::ThermionicSource(IUnknown* gun, std::shared_ptr<LatencyLib::ITimeManager> latency)
    : m_gun(gun), m_service(ThermionicDetail::CheckedService(gun)), m_sink(*this, ThermionicDetail::CheckedService(gun))
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ThermionicSource::ThermionicSource";
    try {
        ScopedLog log(name);
        if (QueryAs<ThermionicDetail::Service>(gun)) {
            GetFuncInfoFromId<Sink::Shared>(ThermionicServer::DISPID_MeasuredHighVoltageChanged);
            // Events may arrive from here on, before the constructor ends. The handler uses only
            // the signal, not the latency manager that is assigned below.
            m_sink.RegisterHandler(ThermionicServer::DISPID_MeasuredHighVoltageChanged, &ThermionicSource::OnMeasuredHighVoltageChanged);
        }
        // A manager passed in wins and the instrument singleton is then not touched; null falls
        // back to the instrument's own.
        m_latencyManager = latency ? std::move(latency) : Instrument::GetInstance()->GetLatencyManager();
    } catch (...) {
        HandleException(name, true);
    }
}

// The sink goes first (its destructor unadvises and waits for a running handler); it never throws,
// also when the connection point is gone.
ThermionicSource::~ThermionicSource() = default;

EmitterType ThermionicSource::GetEmitterType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::GetEmitterType", [this] {
        namespace Gun = Qyr::Tem::Rask4::Com::RaskGunLib;
        // The emitter type belongs to the gun library's interface, hence the query on m_gun where
        // the other calls use m_service.
        auto gun = RequireAs<Gun::IThermionicSource>(m_gun.Get());
        Gun::enEmitterType type{};
        CallComMethod(gun.p, &Gun::IThermionicSource::GetEmitterType, &type);
        return enum_cast<EmitterType>(type);
    });
}

void ThermionicSource::SetFilamentPower(double power)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::SetFilamentPower", [this, power] {
        auto service = RequireAs<ThermionicDetail::Service>(m_service.Get());
        // The record precedes the call, so it stands even if the server then rejects the power.
        // The power itself is neither logged nor range-checked here.
        RecordOperation(m_latencyManager, "ThermionicSource", "SetFilamentPower");
        CallComMethod(service.p, &ThermionicDetail::Service::SetFilamentPower, power);
    });
}

double ThermionicSource::GetFilamentPower()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::GetFilamentPower", [this] {
        auto service = RequireAs<ThermionicDetail::Service>(m_service.Get());
        double power = 0;
        CallComMethod(service.p, &ThermionicDetail::Service::GetFilamentPower, &power);
        return power;
    });
}

double ThermionicSource::GetActualEmissionCurrent()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::GetActualEmissionCurrent", [this] {
        auto service = RequireAs<ThermionicDetail::Service>(m_service.Get());
        double current = 0;
        CallComMethod(service.p, &ThermionicDetail::Service::GetActualEmissionCurrent, &current);
        return current;
    });
}

void ThermionicSource::SetFilamentControlState(FilamentControlState state)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::SetFilamentControlState", [this, state] {
        // The query comes first; the value is logged and recorded before it is converted, so a
        // value without a server code is logged and recorded and then fails.
        auto service = RequireAs<ThermionicDetail::Service>(m_service.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::ThermionicSource::SetFilamentControlState"), "filamentState", state);
        RecordOperation(m_latencyManager, "ThermionicSource", "SetFilamentControlState");
        const auto code = enum_cast<ThermionicServer::enFilamentControlState>(state);
        CallComMethod(service.p, &ThermionicDetail::Service::SetFilamentControlState, code);
    });
}

FilamentControlState ThermionicSource::GetFilamentControlState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ThermionicSource::GetFilamentControlState", [this] {
        auto service = RequireAs<ThermionicDetail::Service>(m_service.Get());
        ThermionicServer::enFilamentControlState state{};
        CallComMethod(service.p, &ThermionicDetail::Service::GetFilamentControlState, &state);
        // A server code outside 0 to 3 fails here instead of reaching the caller as an unnamed
        // state.
        return enum_cast<FilamentControlState>(state);
    });
}

Subscription ThermionicSource::SubscribeMeasuredHighVoltageChanged(std::function<void(double)> callback)
{
    // Connecting touches only the local signal; the server was already advised in the constructor,
    // so having no subscribers is fine and events then reach nobody.
    return Subscription(m_measuredHighVoltageChanged.connect(std::move(callback)));
}

// Constant because an object without the service interface cannot exist: its construction raises
// first.
bool ThermionicSource::IsSupported() { return true; }

void ThermionicSource::OnMeasuredHighVoltageChanged(double volts)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ThermionicSource::OnMeasuredHighVoltageChanged";
    try {
        ScopedLog log(name);
        // Callbacks run inside this handler, so a slow one also holds up destruction of the
        // source, which waits for a running handler.
        m_measuredHighVoltageChanged(volts);
    } catch (...) {
        HandleException(name, true);
    }
}

void ThermionicSource::OnEventSinkError(const std::string& text)
{
    // An event the sink could not deliver ends as an error line; subscribers are not told.
    Logging::Logger::GetInstance()->WriteError(std::wstring(L"Tem_Kelvo"), "ThermionicSource event refused: " + text);
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo
