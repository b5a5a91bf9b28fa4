#pragma once
// The drift-tube voltage, read and set through the filter's list of drift-tube settings.

#include <memory>
#include <optional>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class DriftTube {
public:
    explicit DriftTube(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);

    // Whether the filter lists at least one drift-tube setting.
    bool IsSupported();
    // The active setting's voltage; empty without settings or without an active one.
    std::optional<double> GetVoltage();
    // Activates the first setting holding the voltage (within 1e-9, not written), else the first
    // whose range [minimum, maximum) holds it, after writing the voltage to it.
    // std::runtime_error "Setting the drift-tube voltage is not supported." or "Drift-tube
    // voltage is out of range.".
    void SetVoltage(double voltage);

private:
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
