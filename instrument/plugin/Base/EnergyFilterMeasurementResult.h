#pragma once
// A measurement result: named values a client hands to the in-column filter service with a
// correction, and reads back afterwards. Its item collection is read once, at the first
// GetResults, and kept.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterMeasurementResultItemCollection;

class EnergyFilterMeasurementResult final : public IEnergyFilterMeasurementResult {
public:
    explicit EnergyFilterMeasurementResult(IUnknown* server);
    ~EnergyFilterMeasurementResult() override;
    void Add(const std::string& name, double value) override;
    void Remove(const std::string& name) override;
    void Clear() override;
    IEnergyFilterMeasurementResultItemCollection& GetResults() override;
    // A new pointer to the server object.
    MtaComPtr<IUnknown> GetComPtr() const { return m_server; }

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<EnergyFilterMeasurementResultItemCollection> m_results;
};

} // namespace Qyr::Tem::Kelvo::Base
