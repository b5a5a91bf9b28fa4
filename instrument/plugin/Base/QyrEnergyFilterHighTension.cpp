// One high tension of the in-column filter.
#include "Base/QyrEnergyFilterHighTension.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterHighTensionDetail {
using HighTension = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IHighTension;
}

std::wstring QyrEnergyFilterHighTension::GetName()
{
    using QyrEnergyFilterHighTensionDetail::HighTension;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterHighTension::GetName",
                     [this] { return EnergyFilterCalls::ReadName<HighTension>(m_server.Get(), &HighTension::GetName); });
}

double QyrEnergyFilterHighTension::GetValue()
{
    using QyrEnergyFilterHighTensionDetail::HighTension;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterHighTension::GetValue",
                     [this] { return EnergyFilterCalls::ReadDouble<HighTension>(m_server.Get(), &HighTension::GetValue); });
}

} // namespace Qyr::Tem::Kelvo::Base
