// The facade of one of the filter's magnifications: its name and value.
#include "Base/EnergyFilterMagnification.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterMagnificationDetail {
using Server = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IMagnification;
}

std::wstring EnergyFilterMagnification::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMagnification::GetName", [&] {
        return EnergyFilterCalls::ReadName<EnergyFilterMagnificationDetail::Server>(m_server.Get(), &EnergyFilterMagnificationDetail::Server::GetName);
    });
}

double EnergyFilterMagnification::GetValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterMagnification::GetValue", [&] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterMagnificationDetail::Server>(m_server.Get(), &EnergyFilterMagnificationDetail::Server::GetValue);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
