// The facade of one of the filter's drift-tube settings: its name, voltage and range; the voltage can be set.
#include "Base/EnergyFilterDriftTubeSetting.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterDriftTubeSettingDetail {
using Server = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IDriftTubeSetting;
}

std::wstring EnergyFilterDriftTubeSetting::GetName()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSetting::GetName", [&] {
        return EnergyFilterCalls::ReadName<EnergyFilterDriftTubeSettingDetail::Server>(m_server.Get(), &EnergyFilterDriftTubeSettingDetail::Server::GetName);
    });
}

double EnergyFilterDriftTubeSetting::GetValue()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSetting::GetValue", [&] {
        return EnergyFilterCalls::ReadDouble<EnergyFilterDriftTubeSettingDetail::Server>(m_server.Get(), &EnergyFilterDriftTubeSettingDetail::Server::GetValue);
    });
}

Qyr::Imaging::range<double> EnergyFilterDriftTubeSetting::GetRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSetting::GetRange", [&] {
        return EnergyFilterCalls::ReadRange<EnergyFilterDriftTubeSettingDetail::Server>(m_server.Get(), &EnergyFilterDriftTubeSettingDetail::Server::GetRange);
    });
}

void EnergyFilterDriftTubeSetting::SetValue(double value)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterDriftTubeSetting::SetValue", [&] {
        auto typed = QueryAs<EnergyFilterDriftTubeSettingDetail::Server>(m_server.Get());
        if (!typed)
            throw KelvoNotSupportedByServerVersion("This function is not supported by the ZIV server version");
        CallComMethod(typed.p, &EnergyFilterDriftTubeSettingDetail::Server::SetValue, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
