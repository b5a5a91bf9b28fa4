#pragma once
// The settings the in-column filter supports at one high tension: that high tension and the
// magnifications and dispersions offered at it, each a new object at every call.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class QyrEnergyFilterSupportedSettings final : public IQyrEnergyFilterSupportedSettings {
public:
    explicit QyrEnergyFilterSupportedSettings(IUnknown* server) : m_server(server) {}
    std::shared_ptr<IQyrEnergyFilterHighTension> GetHighTension() override;
    std::shared_ptr<IEnergyFilterMagnificationCollection> GetSupportedMagnifications() override;
    std::shared_ptr<IEnergyFilterDispersionCollection> GetSupportedDispersions() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
