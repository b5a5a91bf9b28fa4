#pragma once
// Captures the filter settings a task changes and writes them back when destroyed, except the
// prism energy shift and the calibration value once the task chose to keep them. Every restore
// step is tried even when an earlier one fails; each failure is logged, and nothing leaves the
// destructor.

#include <memory>
#include <optional>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class EnergyFilterSettingsRestorer {
public:
    // The instrument control of the access bridge's current factory.
    EnergyFilterSettingsRestorer();
    explicit EnergyFilterSettingsRestorer(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);
    ~EnergyFilterSettingsRestorer();
    EnergyFilterSettingsRestorer(const EnergyFilterSettingsRestorer&) = delete;
    EnergyFilterSettingsRestorer& operator=(const EnergyFilterSettingsRestorer&) = delete;

    void KeepPrismEnergyShift();
    void KeepZeroLossPeakCalibrationValue();
    // Writes the captured values back, in order: prism shift, calibration, drift-tube voltage,
    // high-tension shift, slit width, slit position. Every step runs; each failure is logged and
    // the first one is thrown on at the end.
    void RestoreSettings();

private:
    void Capture();

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
    std::optional<double> prismEnergyShift;
    std::optional<double> zeroLossPeakCalibrationValue;
    std::optional<double> driftTubeVoltage;
    double slitWidth = 0;
    double highTensionEnergyShift = 0;
    bool slitInserted = false;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
