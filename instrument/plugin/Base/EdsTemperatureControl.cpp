// The X-ray detector's temperature control.
#include "Base/EdsTemperatureControl.h"

#include "Base/ConversionRanges.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionEdxLib/IEdsTemperatureControl.h>
#include <RaskAcquisitionEdxLib/IEdsTemperatureControl2.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsTemperatureControlDetail {
using Newer = Rask4::Com::RaskAcquisitionEdxLib::IEdsTemperatureControl2;
using Older = Rask4::Com::RaskAcquisitionEdxLib::IEdsTemperatureControl;
using ServerState = Rask4::Com::RaskAcquisitionEdxLib::enEdsTemperatureControlState;
} // namespace EdsTemperatureControlDetail

// Serves the detector's temperature operations by asking the held server object for an interface
// on each call and sending one COM call through it; no result is kept between calls. Reading the
// state, going to operational temperature and defrosting need the newer interface and fail without
// it. Only the temperature reading has a second way, through the older interface.
EdsTemperatureControlState EdsTemperatureControl::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTemperatureControl::GetState", [this] {
        using EdsTemperatureControlDetail::Newer;
        auto control = RequireAs<Newer>(m_server.Get());
        LONG state = 0;
        CallComMethod(control.p, &Newer::GetState, &state);
        // The server fills a plain LONG, so it is first made the server's enumeration and then
        // range-checked by the cast: 5 passes, 6 is an error instead of an unnamed client state.
        return enum_cast<EdsTemperatureControlState>(static_cast<EdsTemperatureControlDetail::ServerState>(state));
    });
}

double EdsTemperatureControl::GetHighestSegmentTemperature()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTemperatureControl::GetHighestSegmentTemperature", [this] {
        using EdsTemperatureControlDetail::Newer;
        using EdsTemperatureControlDetail::Older;
        double temperature = 0;
        if (auto newer = QueryAs<Newer>(m_server.Get())) {
            CallComMethod(newer.p, &Newer::GetHighestSegmentTemperature, &temperature);
            return temperature;
        }
        // Reached only when the newer interface is missing. The older one gives its reading
        // through GetTemperature, and an object with neither interface ends here as "Not
        // Supported".
        auto older = RequireAs<Older>(m_server.Get());
        CallComMethod(older.p, &Older::GetTemperature, &temperature);
        return temperature;
    });
}

void EdsTemperatureControl::GotoOperationalTemperature()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTemperatureControl::GotoOperationalTemperature", [this] {
        using EdsTemperatureControlDetail::Newer;
        auto control = RequireAs<Newer>(m_server.Get());
        CallComMethod(control.p, &Newer::GotoOperationalTemperature);
    });
}

void EdsTemperatureControl::StartDefrosting()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTemperatureControl::StartDefrosting", [this] {
        using EdsTemperatureControlDetail::Newer;
        auto control = RequireAs<Newer>(m_server.Get());
        CallComMethod(control.p, &Newer::StartDefrosting);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
