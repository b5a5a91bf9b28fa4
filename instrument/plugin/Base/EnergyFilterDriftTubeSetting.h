#pragma once
// The facade of one of the filter's drift-tube settings: its name, voltage and range; the voltage can be set, over the server's item object (which may be null: its operations are then
// not supported).

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterDriftTubeSetting final : public IEnergyFilterDriftTubeSetting {
public:
    explicit EnergyFilterDriftTubeSetting(IUnknown* server) : m_server(server) {}
    std::wstring GetName() override;
    double GetValue() override;
    Qyr::Imaging::range<double> GetRange() override;
    void SetValue(double value) override;
    // A new pointer to the server object (null when none is held).
    MtaComPtr<IUnknown> GetComPtr() const { return m_server; }

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
