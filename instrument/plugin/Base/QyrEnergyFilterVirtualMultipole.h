#pragma once
// One virtual multipole of the in-column filter: its id and Learn.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterVirtualMultipole final : public IQyrEnergyFilterVirtualMultipole {
public:
    explicit QyrEnergyFilterVirtualMultipole(IUnknown* server) : m_server(server) {}
    EFVirtualMultipoleId GetId() override;
    void Learn(double deltaValue, std::shared_ptr<IEnergyFilterMeasurementResult> pEnergyFilterMeasurementResult) override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
