#pragma once
// The monochromator's excitation: the actual value and the setpoint, in the server's units.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorExcitation final : public IMonochromatorExcitation {
public:
    explicit MonochromatorExcitation(IUnknown* server);
    double GetActual() override;
    double GetSetpoint() override;
    void SetSetpoint(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
