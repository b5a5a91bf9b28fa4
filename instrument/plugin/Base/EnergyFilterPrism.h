#pragma once
// The in-column filter's prism: its total current and its calibration object (made once, kept).

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterPrismCalibration;

class EnergyFilterPrism final : public IEnergyFilterPrism {
public:
    explicit EnergyFilterPrism(IUnknown* server);
    ~EnergyFilterPrism() override;
    IEnergyFilterPrismCalibration& GetCalibration() override;
    double GetTotalCurrent() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<EnergyFilterPrismCalibration> m_calibration;
};

} // namespace Qyr::Tem::Kelvo::Base
