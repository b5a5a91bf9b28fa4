#pragma once
// Captures the filter settings a task changes and writes them back when destroyed, except the
// prism energy shift and the calibration value once the task chose to keep them. Every restore
// step is tried even when an earlier one fails; each failure is logged, and nothing leaves the
// destructor. A restorer made with the multipoles also records the value of every multipole of
// the in-column filter, for a task whose run may move them (the auto-tune); its owner puts back
// what changed with PutBackChanged, or keeps everything with KeepAll.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class EnergyFilterSettingsRestorer {
public:
    // What is recorded: the filter settings of every task, or those and the in-column filter's
    // multipoles (a filter of another kind has none to record).
    enum class Scope { FilterSettings, FilterSettingsAndMultipoles };

    // The instrument control of the access bridge's current factory.
    EnergyFilterSettingsRestorer();
    explicit EnergyFilterSettingsRestorer(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl,
                                          Scope scope = Scope::FilterSettings);
    ~EnergyFilterSettingsRestorer();
    EnergyFilterSettingsRestorer(const EnergyFilterSettingsRestorer&) = delete;
    EnergyFilterSettingsRestorer& operator=(const EnergyFilterSettingsRestorer&) = delete;

    void KeepPrismEnergyShift();
    void KeepZeroLossPeakCalibrationValue();
    // Writes the captured values back, in order: prism shift, calibration, drift-tube voltage,
    // high-tension shift, slit width, slit position. Every step runs; each failure is logged and
    // the first one is thrown on at the end.
    void RestoreSettings();

    // Puts back what no longer reads as recorded: each setting (and each recorded multipole) whose
    // value differs from the recorded one by more than its read-back precision is written back
    // and read again. Returns one line per setting put back ("multipole 20: -1.250000 -> 0.250000",
    // present value, then the recorded one), in the order of RestoreSettings with the multipoles
    // last; empty when nothing had changed. Every setting is tried; when any could not be written
    // or does not read back as recorded, std::runtime_error names each of them ("multipole 20
    // (recorded 0.250000): <the reason>") after the lines of those put back. Either way the
    // destructor writes nothing afterwards.
    std::vector<std::string> PutBackChanged();
    // Keeps every setting as it is now: the destructor writes nothing.
    void KeepAll();

    // The read-back precision of a recorded value: a multipole's resolution when it reports a
    // positive one, else (and for every other setting) 1e-9 of the value, at least 1e-9.
    static double ReadBackPrecision(double value, double resolution = 0);

private:
    struct Multipole {
        std::int32_t id = 0;
        double value = 0;
        double resolution = 0;
    };

    void Capture(Scope scope);

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
    std::optional<double> prismEnergyShift;
    std::optional<double> zeroLossPeakCalibrationValue;
    std::optional<double> driftTubeVoltage;
    double slitWidth = 0;
    double highTensionEnergyShift = 0;
    bool slitInserted = false;
    std::vector<Multipole> multipoles;
    bool settled = false;   // put back or kept by the owner: the destructor writes nothing
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
