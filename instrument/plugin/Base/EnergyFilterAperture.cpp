// The facade of one of the filter's entrance apertures: its name, diameter and type identifier.
#include "Base/EnergyFilterAperture.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterApertureDetail {
using Server = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IAperture;
}

std::wstring EnergyFilterAperture::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAperture::GetName", [&] {
        return EnergyFilterCalls::ReadName<EnergyFilterApertureDetail::Server>(m_server.Get(), &EnergyFilterApertureDetail::Server::GetName);
    });
}

double EnergyFilterAperture::GetDiameter()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAperture::GetDiameter", [&] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterApertureDetail::Server>(m_server.Get(), &EnergyFilterApertureDetail::Server::GetDiameter);
    });
}

GUID EnergyFilterAperture::GetType()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterAperture::GetType", [&] {
        return EnergyFilterCalls::Read<EnergyFilterApertureDetail::Server, GUID>(m_server.Get(), &EnergyFilterApertureDetail::Server::GetType);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
