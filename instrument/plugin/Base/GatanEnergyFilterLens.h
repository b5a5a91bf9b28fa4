#pragma once
// One lens of the post-column filter: its type and value, read and written at the server.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class GatanEnergyFilterLens final : public IGatanEnergyFilterLens {
public:
    explicit GatanEnergyFilterLens(IUnknown* server) : m_server(server) {}
    double GetValue() override;
    void SetValue(double value) override;
    GatanEnergyFilterLensType GetType() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
