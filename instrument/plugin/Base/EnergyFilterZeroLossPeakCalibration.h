#pragma once
// The filter's zero-loss-peak calibration value (eV) and its range.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterZeroLossPeakCalibration final : public IEnergyFilterZeroLossPeakCalibration {
public:
    explicit EnergyFilterZeroLossPeakCalibration(IUnknown* server) : m_server(server) {}
    double GetValue() override;
    void SetValue(double value) override;
    Qyr::Imaging::range<double> GetRange() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
