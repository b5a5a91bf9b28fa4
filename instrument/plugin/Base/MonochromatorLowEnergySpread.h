#pragma once
// The monochromator's low-energy-spread mode: its state, and starting and awaiting its activation
// and deactivation (the waits are the server's, without a time-out of ours).

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorLowEnergySpread final : public IMonochromatorLowEnergySpread {
public:
    explicit MonochromatorLowEnergySpread(IUnknown* server);
    LowEnergySpreadState GetState() override;
    void StartActivating() override;
    void WaitForActivated() override;
    void StartDeactivating() override;
    void WaitForDeactivated() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
