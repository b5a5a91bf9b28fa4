#pragma once
// The in-column filter prism's coarse alignment: value and range, read and written at the server.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterCoarsePrismAlignment final : public IQyrEnergyFilterCoarsePrismAlignment {
public:
    explicit QyrEnergyFilterCoarsePrismAlignment(IUnknown* server) : m_server(server) {}
    double GetValue() override;
    void SetValue(double value) override;
    Qyr::Imaging::range<double> GetRange() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
