// The filter's zero-loss-peak calibration.
#include "Base/EnergyFilterZeroLossPeakCalibration.h"
#include "Base/EnergyFilterCalls.h"
#include "Core/FacadeLog.h"

#include <RaskEnergyFilterTypeLib/RaskEnergyFilterItems.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EnergyFilterZeroLossPeakCalibrationDetail {
using Calibration = Qyr::Tem::Rask4::Com::RaskEnergyFilterTypeLib::IZeroLossPeakCalibration;
}

double EnergyFilterZeroLossPeakCalibration::GetValue()
{
    using EnergyFilterZeroLossPeakCalibrationDetail::Calibration;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterZeroLossPeakCalibration::GetValue", [this] {
        return EnergyFilterCalls::ReadDouble<Calibration>(m_server.Get(), &Calibration::GetValue);
    });
}

void EnergyFilterZeroLossPeakCalibration::SetValue(double value)
{
    using EnergyFilterZeroLossPeakCalibrationDetail::Calibration;
    RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterZeroLossPeakCalibration::SetValue", [&] {
        auto calibration = RequireAs<Calibration>(m_server.Get());
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EnergyFilterZeroLossPeakCalibration::SetValue"), "value", value);
        CallComMethod(calibration.p, &Calibration::SetValue, value);
    });
}

Qyr::Imaging::range<double> EnergyFilterZeroLossPeakCalibration::GetRange()
{
    using EnergyFilterZeroLossPeakCalibrationDetail::Calibration;
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EnergyFilterZeroLossPeakCalibration::GetRange", [this] {
        return EnergyFilterCalls::ReadRange<Calibration>(m_server.Get(), &Calibration::GetRange);
    });
}

} // namespace Qyr::Tem::Kelvo::Base
