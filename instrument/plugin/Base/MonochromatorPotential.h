#pragma once
// The monochromator's potential: actual value, maximum, setpoint, ramping step, offset and its
// range. The ramp is the server's; WaitRampingCompleted waits for the server's report.

#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class MonochromatorPotential final : public IMonochromatorPotential {
public:
    explicit MonochromatorPotential(IUnknown* server);
    double GetActual() override;
    double GetMaximum() override;
    double GetOffset() override;
    void SetOffset(double value) override;
    // The server's first value is the minimum, its second the maximum, as given.
    Imaging::range<double> GetOffsetRange() override;
    double GetRampingStep() override;
    void SetRampingStep(double value) override;
    double GetSetpoint() override;
    void SetSetpoint(double value) override;
    void WaitRampingCompleted() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
