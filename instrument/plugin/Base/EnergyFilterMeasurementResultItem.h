#pragma once
// One named value of a measurement result, read and written at the server at every call.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterMeasurementResultItem final : public IEnergyFilterMeasurementResultItem {
public:
    explicit EnergyFilterMeasurementResultItem(IUnknown* server) : m_server(server) {}
    std::wstring GetName() override;
    double GetValue() override;
    void SetValue(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
