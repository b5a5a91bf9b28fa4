#pragma once
// The energy-selecting slit of the filter: inserted or retracted (each move waits until the server
// reports the slit where it was sent, at most 10 seconds), its width and centre with their ranges.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterSlit final : public IEnergyFilterSlit {
public:
    explicit EnergyFilterSlit(IUnknown* server) : m_server(server) {}
    bool IsInserted() override;
    void Insert() override;
    void Retract() override;
    Qyr::Imaging::range<double> WidthRange() override;
    double GetWidth() override;
    void SetWidth(double value) override;
    Qyr::Imaging::range<double> CenterRange() override;
    double GetCenter() override;
    void SetCenter(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
