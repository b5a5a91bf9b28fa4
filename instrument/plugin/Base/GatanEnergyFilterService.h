#pragma once
// The post-column filter's service facade: its lens collection, made once at the first successful
// listing and kept, and the server's auto-normalize flag.

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class GatanEnergyFilterLensCollection;

class GatanEnergyFilterService final : public IGatanEnergyFilterService {
public:
    // The server's post-column filter-service interface.
    explicit GatanEnergyFilterService(IUnknown* server);
    ~GatanEnergyFilterService() override;
    IGatanEnergyFilterLensCollection& GetEnergyFilterLenses() override;
    bool GetAutoNormalizeLenses() override;
    void SetAutoNormalizeLenses(bool value) override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<GatanEnergyFilterLensCollection> m_lenses;
};

} // namespace Qyr::Tem::Kelvo::Base
