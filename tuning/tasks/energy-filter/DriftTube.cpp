// The drift-tube voltage wrapper.
#include "energy-filter/DriftTube.h"

#include "energy-filter/ScopedLog.h"
#include "energy-filter/Slit.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <cmath>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace DriftTubeDetail {
class LocalScopedLog : public ScopedLog {
public:
    explicit LocalScopedLog(const std::string& functionName) : ScopedLog(Categories::DriftTube, functionName) {}
};
} // namespace DriftTubeDetail

DriftTube::DriftTube(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : instrumentControl(std::move(instrumentControl))
{
}

bool DriftTube::IsSupported()
{
    DriftTubeDetail::LocalScopedLog log("Qyr::Prismo::Tasks::EnergyFilter::DriftTube::IsSupported");
    const auto settings = FindAvailableEnergyFilter(*instrumentControl).GetSupportedDriftTubeSettings();
    // A null list counts as an empty one: not supported.
    return settings && settings->Count() != 0;
}

std::optional<double> DriftTube::GetVoltage()
{
    DriftTubeDetail::LocalScopedLog log("Qyr::Prismo::Tasks::EnergyFilter::DriftTube::GetVoltage");
    // Without listed settings the active one is not asked for; the empty result then looks the
    // same as having no active setting.
    if (!IsSupported())
        return std::nullopt;
    const auto active = FindAvailableEnergyFilter(*instrumentControl).GetActiveDriftTubeSetting();
    if (!active)
        return std::nullopt;
    return active->GetValue();
}

void DriftTube::SetVoltage(double voltage)
{
    DriftTubeDetail::LocalScopedLog log("Qyr::Prismo::Tasks::EnergyFilter::DriftTube::SetVoltage");
    auto& filter = FindAvailableEnergyFilter(*instrumentControl);
    const auto settings = filter.GetSupportedDriftTubeSettings();
    // A null list counts as zero settings, so both cases end in the same error before anything is
    // written.
    const std::size_t count = settings ? settings->Count() : 0;
    if (count == 0)
        throw std::runtime_error("Setting the drift-tube voltage is not supported.");
    std::shared_ptr<Qyr::Tem::Kelvo::IEnergyFilterDriftTubeSetting> chosen;
    // All settings are compared with the voltage before any is written, so one that already holds
    // it wins over an earlier one whose range merely contains it. With the first at 0 (range 0 to
    // 200) and the second at 100, asking for 100 picks the second and leaves the first at 0.
    for (std::size_t i = 0; i < count && !chosen; ++i) {
        auto setting = (*settings)[i];
        if (std::abs(setting->GetValue() - voltage) < 1e-9)
            chosen = setting;
    }
    for (std::size_t i = 0; i < count && !chosen; ++i) {
        auto setting = (*settings)[i];
        const auto range = setting->GetRange();
        // The upper end is excluded: a range of 0 to 200 takes 199.9, while 200 moves on to the
        // next setting. NaN fails every comparison in both loops and ends in the out-of-range
        // error.
        if (range.minimum <= voltage && voltage < range.maximum) {
            setting->SetValue(voltage);
            chosen = setting;
        }
    }
    if (!chosen)
        throw std::runtime_error("Drift-tube voltage is out of range.");
    // Reached only after a match or a completed write, so a voltage that fits nowhere leaves the
    // active setting as it was.
    filter.SetActiveDriftTubeSetting(chosen);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
