// One virtual multipole of the in-column filter.
#include "Base/QyrEnergyFilterVirtualMultipole.h"
#include "Base/EnergyFilterCalls.h"
#include "Base/QyrEnergyFilterMultipole.h"
#include "Core/FacadeLog.h"

#include <Qyr/EnumCast.h>
#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

#include <sstream>

QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::EFVirtualMultipoleId, Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::EFVirtualMultipoleId, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterVirtualMultipoleDetail {
namespace QyrLib = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib;
using Virtual = QyrLib::IVirtualMultipole;

std::string ResultAddressText(const void* object)
{
    std::ostringstream text;
    text << object;
    return text.str();
}
} // namespace QyrEnergyFilterVirtualMultipoleDetail

EFVirtualMultipoleId QyrEnergyFilterVirtualMultipole::GetId()
{
    using namespace QyrEnergyFilterVirtualMultipoleDetail;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipole::GetId", [this] {
        return Qyr::enum_cast<EFVirtualMultipoleId>(EnergyFilterCalls::Read<Virtual, QyrLib::EFVirtualMultipoleId>(m_server.Get(), &Virtual::GetId));
    });
}

void QyrEnergyFilterVirtualMultipole::Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult)
{
    using namespace QyrEnergyFilterVirtualMultipoleDetail;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipole::Learn", [&] {
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::QyrEnergyFilterVirtualMultipole::Learn").c_str(), "deltaValue, pEnergyFilterMeasurementResult",
                      {ValueToString(deltaValue), ResultAddressText(pEnergyFilterMeasurementResult.get())});
        ATL::CComPtr<IUnknown> result = ServerMeasurementResult(pEnergyFilterMeasurementResult);
        auto multipole = RequireAs<Virtual>(m_server.Get());
        CallComMethod(multipole.p, &Virtual::Learn, deltaValue, result.p);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
