// The coarse prism alignment of the in-column filter.
#include "Base/QyrEnergyFilterCoarsePrismAlignment.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace QyrEnergyFilterCoarsePrismAlignmentDetail {
using Coarse = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::ICoarsePrismAlignment;
}

double QyrEnergyFilterCoarsePrismAlignment::GetValue()
{
    using QyrEnergyFilterCoarsePrismAlignmentDetail::Coarse;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterCoarsePrismAlignment::GetValue",
                     [this] { return EnergyFilterCalls::ReadDouble<Coarse>(m_server.Get(), &Coarse::GetValue); });
}

void QyrEnergyFilterCoarsePrismAlignment::SetValue(double value)
{
    using QyrEnergyFilterCoarsePrismAlignmentDetail::Coarse;
    RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterCoarsePrismAlignment::SetValue",
              [&] { EnergyFilterCalls::WriteDouble<Coarse>(m_server.Get(), &Coarse::SetValue, value); });
}

Qyr::Imaging::range<double> QyrEnergyFilterCoarsePrismAlignment::GetRange()
{
    using QyrEnergyFilterCoarsePrismAlignmentDetail::Coarse;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::QyrEnergyFilterCoarsePrismAlignment::GetRange",
                     [this] { return EnergyFilterCalls::ReadRange<Coarse>(m_server.Get(), &Coarse::GetRange); });
}

} // namespace Qyr::Tem::Kelvo::Base
