// The autoloader's temperature control: the temperature state, the forced refill and the
// temperatures object (through the second temperature-control interface, else the first; made once).
#include "Base/Autoloader.h"

#include "Base/ConversionRanges.h"
#include "Base/Factory.h"
#include "Base/FactoryRows.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

namespace TemperatureControlDetail {
using First = AutoLoaderLib::ITemperatureControl;
using Second = AutoLoaderLib::ITemperatureControl2;
} // namespace TemperatureControlDetail

// Fronts the autoloader's temperature control by querying the held server object for an interface
// on every call. State, refill and waiting need the first interface, while the temperatures object
// may come from either of two and is cached once made. Starting a refill and waiting for it are
// separate calls, so a caller that needs completion makes both, in that order.
TemperatureControl::TemperatureControl(IUnknown* server) : m_server(server) {}

TemperatureControl::~TemperatureControl() = default;

IAutoloaderTemperatures& TemperatureControl::GetTemperature()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemperatureControl::GetTemperature", [this]() -> IAutoloaderTemperatures& {
        return m_temperatures.Get([this] {
            using namespace TemperatureControlDetail;
            ATL::CComPtr<IUnknown> object;
            // QueryAs gives null for a missing interface instead of raising, which is what lets
            // the older interface have its turn below.
            if (auto second = QueryAs<Second>(m_server.Get()))
                CallComMethod(second.p, &Second::GetTemperatures2, &object);
            // The test is on the object, not on the interface: a second interface that answers but
            // hands back null also leads to the first one.
            if (!object)
                if (auto first = QueryAs<First>(m_server.Get()))
                    CallComMethod(first.p, &First::GetTemperatures, &object);
            // Reached when neither interface is there or both handed back null; the facade is
            // therefore not built over a null object.
            if (!object)
                throw KelvoNotSupportedException("Not Supported");
            return Factory::Create<AutoloaderTemperatures>(MtaComPtr<IUnknown>(object.p));
        });
    });
}

TemperatureState TemperatureControl::GetCurrentState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemperatureControl::GetCurrentState", [this] {
        using namespace TemperatureControlDetail;
        auto typed = RequireAs<First>(m_server.Get());
        std::int32_t state = 0;
        CallComMethod(typed.p, &First::GetTemperatureState, &state);
        // The server reports a plain 32-bit number. The static_cast only gives it the server's
        // enum type, which enum_cast needs to select its conversion; the mapping to
        // TemperatureState is left to enum_cast.
        return enum_cast<TemperatureState>(static_cast<AutoLoaderLib::enTemperatureState>(state));
    });
}

bool TemperatureControl::IsForcedRefillAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::TemperatureControl::IsForcedRefillAvailable", [this] {
        using namespace TemperatureControlDetail;
        return ReadBoolProperty<First>(m_server.Get(), &First::IsForcedRefillAvailable);
    });
}

void TemperatureControl::StartForcedRefill()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemperatureControl::StartForcedRefill", [this] {
        using namespace TemperatureControlDetail;
        // Availability is not asked here; a caller who wants to know beforehand uses
        // IsForcedRefillAvailable.
        auto typed = RequireAs<First>(m_server.Get());
        CallComMethod(typed.p, &First::StartForcedRefill);
    });
}

void TemperatureControl::WaitForForcedRefill(int secondsTimeout)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::TemperatureControl::WaitForForcedRefill", [this, secondsTimeout] {
        using namespace TemperatureControlDetail;
        // Logged ahead of the query, so the requested timeout shows in the log even when the
        // interface is missing.
        LogTypedParam("Qyr::Tem::Kelvo::Base::TemperatureControl::WaitForForcedRefill", "secondsTimeout", secondsTimeout);
        auto typed = RequireAs<First>(m_server.Get());
        // The number of seconds is passed on as given, zero and negative values included; their
        // meaning is the server's.
        CallComMethod(typed.p, &First::WaitForForcedRefill, static_cast<std::int32_t>(secondsTimeout));
    });
}

} // namespace Qyr::Tem::Kelvo::Base
