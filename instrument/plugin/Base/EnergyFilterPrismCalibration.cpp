// The prism's calibration factor.
#include "Base/EnergyFilterPrismCalibration.h"
#include "Base/EnergyFilterCalls.h"

#include <RaskQyrEnergyFilterServiceTypeLib/RaskQyrEnergyFilterService.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterPrismCalibrationDetail {
using Calibration = Qyr::Tem::Rask4::Com::RaskQyrEnergyFilterServiceTypeLib::IPrismCalibration;
}

double EnergyFilterPrismCalibration::GetEvToAmpere()
{
    using EnergyFilterPrismCalibrationDetail::Calibration;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterPrismCalibration::GetEvToAmpere", [this] {
        return EnergyFilterCalls::ReadDouble<Calibration>(m_server.Get(), &Calibration::GetEvToAmpere);
    });
}

void EnergyFilterPrismCalibration::SetEvToAmpere(double value)
{
    using EnergyFilterPrismCalibrationDetail::Calibration;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterPrismCalibration::SetEvToAmpere", [&] {
        EnergyFilterCalls::WriteDouble<Calibration>(m_server.Get(), &Calibration::SetEvToAmpere, value);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
