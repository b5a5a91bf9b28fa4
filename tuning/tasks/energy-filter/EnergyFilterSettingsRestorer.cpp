// Captures and restores the energy-filter settings a task changes.
#include "energy-filter/EnergyFilterSettingsRestorer.h"

#include "energy-filter/DriftTube.h"
#include "energy-filter/ScopedLog.h"
#include "energy-filter/Slit.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <exception>
#include <functional>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace EnergyFilterSettingsRestorerDetail {
class LocalScopedLog : public ScopedLog {
public:
    explicit LocalScopedLog(const std::string& functionName) : ScopedLog(Categories::EnergyFilterSettingsRestorer, functionName) {}
};

const char* const UnknownFailure = "Unknown exception occurred while restoring microscope settings";
} // namespace EnergyFilterSettingsRestorerDetail

EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer() : instrumentControl(AccessBridgeInstrumentControl())
{
    Capture();
}

EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : instrumentControl(std::move(instrumentControl))
{
    Capture();
}

void EnergyFilterSettingsRestorer::Capture()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer");
    auto& filter = instrumentControl->GetInstrument()->GetEnergyFilter();
    prismEnergyShift = filter.GetPrismEnergyShift();
    zeroLossPeakCalibrationValue = filter.GetEnergyFilterZeroLossPeakCalibration().GetValue();
    driftTubeVoltage = DriftTube(instrumentControl).GetVoltage();
    highTensionEnergyShift = filter.GetHighTensionEnergyShift();
    slitWidth = filter.GetSlit().GetWidth();
    slitInserted = filter.GetSlit().IsInserted();
}

EnergyFilterSettingsRestorer::~EnergyFilterSettingsRestorer()
{
    try {
        EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
            "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::~EnergyFilterSettingsRestorer");
        try {
            RestoreSettings();
        } catch (...) {
            // Every failure was logged by RestoreSettings as it happened.
        }
    } catch (...) {
        // Not even the log may let anything out while a failed run unwinds.
    }
}

void EnergyFilterSettingsRestorer::KeepPrismEnergyShift()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::KeepPrismEnergyShift");
    prismEnergyShift.reset();
}

void EnergyFilterSettingsRestorer::KeepZeroLossPeakCalibrationValue()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::KeepZeroLossPeakCalibrationValue");
    zeroLossPeakCalibrationValue.reset();
}

void EnergyFilterSettingsRestorer::RestoreSettings()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::RestoreSettings");
    // A failing step does not stop the later ones: each captured setting gets its own chance to
    // be put back, and the first failure is passed on once all were tried.
    std::exception_ptr first;
    const auto step = [&](const std::function<void()>& restore) {
        try {
            restore();
        } catch (const std::exception& e) {
            log.WriteError(e.what());
            if (!first)
                first = std::current_exception();
        } catch (...) {
            log.WriteError(EnergyFilterSettingsRestorerDetail::UnknownFailure);
            if (!first)
                first = std::current_exception();
        }
    };
    const auto filter = [this]() -> Qyr::Tem::Kelvo::IEnergyFilter& { return instrumentControl->GetInstrument()->GetEnergyFilter(); };
    if (prismEnergyShift)
        step([&] { filter().SetPrismEnergyShift(*prismEnergyShift); });
    if (zeroLossPeakCalibrationValue)
        step([&] { filter().GetEnergyFilterZeroLossPeakCalibration().SetValue(*zeroLossPeakCalibrationValue); });
    if (driftTubeVoltage)
        step([&] { DriftTube(instrumentControl).SetVoltage(*driftTubeVoltage); });
    step([&] { filter().SetHighTensionEnergyShift(highTensionEnergyShift); });
    step([&] { filter().GetSlit().SetWidth(slitWidth); });
    step([&] {
        auto& slit = filter().GetSlit();
        const bool inserted = slit.IsInserted();
        if (slitInserted && !inserted)
            slit.Insert();
        else if (!slitInserted && inserted)
            slit.Retract();
    });
    if (first)
        std::rethrow_exception(first);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
