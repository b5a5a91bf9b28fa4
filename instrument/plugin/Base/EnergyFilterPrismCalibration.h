#pragma once
// The prism's calibration factor: prism current per eV of energy shift.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterPrismCalibration final : public IEnergyFilterPrismCalibration {
public:
    explicit EnergyFilterPrismCalibration(IUnknown* server) : m_server(server) {}
    double GetEvToAmpere() override;
    void SetEvToAmpere(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
