#pragma once
// The in-column filter's service facade: its alignment, AC compensation and prism, each made once
// over the server's object and kept, and new measurement results.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterAlignment;
class EnergyFilterAcCompensation;
class EnergyFilterPrism;

class QyrEnergyFilterService final : public IQyrEnergyFilterService {
public:
    // The server's in-column filter-service object (any of its four interfaces).
    explicit QyrEnergyFilterService(IUnknown* server);
    ~QyrEnergyFilterService() override;
    IEnergyFilterAlignment& GetAlignment() override;
    IEnergyFilterAcCompensation& GetAcCompensation() override;
    IEnergyFilterPrism& GetPrism() override;
    std::shared_ptr<IEnergyFilterMeasurementResult> CreateEnergyFilterMeasurementResult() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<EnergyFilterAlignment> m_alignment;
    OnceCache<EnergyFilterAcCompensation> m_acCompensation;
    OnceCache<EnergyFilterPrism> m_prism;
};

} // namespace Qyr::Tem::Kelvo::Base
