// The facade of one of the filter's dispersions: its name, value and whether the slit is in focus for it.
#include "Base/EnergyFilterDispersion.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterDispersionDetail {
using Server = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IDispersion;
}

std::wstring EnergyFilterDispersion::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersion::GetName", [&] {
        return EnergyFilterCalls::ReadName<EnergyFilterDispersionDetail::Server>(m_server.Get(), &EnergyFilterDispersionDetail::Server::GetName);
    });
}

double EnergyFilterDispersion::GetDispersion()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersion::GetDispersion", [&] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterDispersionDetail::Server>(m_server.Get(), &EnergyFilterDispersionDetail::Server::GetDispersion);
    });
}

bool EnergyFilterDispersion::GetSlitInFocus()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDispersion::GetSlitInFocus", [&] {
        return EnergyFilterCalls::ReadFlag<EnergyFilterDispersionDetail::Server>(m_server.Get(), &EnergyFilterDispersionDetail::Server::GetSlitInFocus);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
