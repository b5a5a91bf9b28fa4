// Captures and restores the energy-filter settings a task changes.
#include "energy-filter/EnergyFilterSettingsRestorer.h"

#include "energy-filter/DriftTube.h"
#include "energy-filter/ScopedLog.h"
#include "energy-filter/Slit.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace EnergyFilterSettingsRestorerDetail {
class LocalScopedLog : public ScopedLog {
public:
    explicit LocalScopedLog(const std::string& functionName) : ScopedLog(Categories::EnergyFilterSettingsRestorer, functionName) {}
};

const char* const UnknownFailure = "Unknown exception occurred while restoring microscope settings";

// Six decimals in the C locale.
std::string Number(double value)
{
    // Used for log and error text only; the comparisons work on the unrounded doubles.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(6);
    text << value;
    return text.str();
}

std::string SlitPosition(bool inserted)
{
    return inserted ? "inserted" : "retracted";
}

// The in-column filter's multipoles; none on a filter of another kind.
Qyr::Tem::Kelvo::IQyrEnergyFilterMultipoleCollection* Multipoles(Qyr::Tem::Kelvo::IEnergyFilter& filter)
{
    // The Qyr service is asked for only after the type check. With null, Capture records no
    // multipoles, and PutBackChanged reports the ones it had recorded as no longer listed.
    auto& service = filter.GetEnergyFilterService();
    if (service.GetEnergyFilterType() != Qyr::Tem::Kelvo::EnergyFilterType::Qyr)
        return nullptr;
    return &service.GetQyrEnergyFilterService().GetMultipoleCollection();
}
} // namespace EnergyFilterSettingsRestorerDetail

EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer() : instrumentControl(AccessBridgeInstrumentControl())
{
    // This constructor records no multipoles; a caller that needs them passes the scope to the
    // other one.
    Capture(Scope::FilterSettings);
}

EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl,
                                                           Scope scope)
    : instrumentControl(std::move(instrumentControl))
{
    Capture(scope);
}

// Gives the largest difference at which two readings still count as equal. A finite, positive
// resolution is used as it is; otherwise the tolerance is relative with a floor: 1e-9 for a value
// of 0.2, 2.5e-7 for 250. The floor keeps the tolerance above zero for a recorded 0.
double EnergyFilterSettingsRestorer::ReadBackPrecision(double value, double resolution)
{
    if (std::isfinite(resolution) && resolution > 0)
        return resolution;
    return 1e-9 * std::max(1.0, std::fabs(value));
}

// Reads everything and writes nothing. It runs inside the constructor, so when a read throws, the
// object never exists, its destructor does not run and no half-recorded state is written back.
void EnergyFilterSettingsRestorer::Capture(Scope scope)
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::EnergyFilterSettingsRestorer");
    auto& filter = instrumentControl->GetInstrument()->GetEnergyFilter();
    prismEnergyShift = filter.GetPrismEnergyShift();
    zeroLossPeakCalibrationValue = filter.GetEnergyFilterZeroLossPeakCalibration().GetValue();
    // Stays empty when the filter has no drift-tube settings or none is active; both ways of
    // putting back then leave the drift tube alone.
    driftTubeVoltage = DriftTube(instrumentControl).GetVoltage();
    highTensionEnergyShift = filter.GetHighTensionEnergyShift();
    slitWidth = filter.GetSlit().GetWidth();
    slitInserted = filter.GetSlit().IsInserted();
    // The id is stored rather than a pointer, so that PutBackChanged can look the multipole up
    // again, and the resolution is stored as its tolerance for the comparison.
    if (scope == Scope::FilterSettingsAndMultipoles)
        if (auto* list = EnergyFilterSettingsRestorerDetail::Multipoles(filter))
            for (const auto& multipole : *list)
                multipoles.push_back({static_cast<std::int32_t>(multipole->GetId()), multipole->GetValue(), multipole->GetResolution()});
}

// Restoring is the default: unless KeepAll or PutBackChanged was called first, leaving the scope
// writes the recorded settings back, also when an exception is passing through.
EnergyFilterSettingsRestorer::~EnergyFilterSettingsRestorer()
{
    try {
        EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
            "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::~EnergyFilterSettingsRestorer");
        try {
            if (!settled)
                RestoreSettings();
        } catch (...) {
            // Every failure was logged by RestoreSettings as it happened.
        }
    } catch (...) {
        // Not even the log may let anything out while a failed run unwinds.
    }
}

// Forgets the recorded shift, so both RestoreSettings and PutBackChanged skip it and the present
// value stays. The other settings are still restored.
void EnergyFilterSettingsRestorer::KeepPrismEnergyShift()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::KeepPrismEnergyShift");
    prismEnergyShift.reset();
}

// Works like KeepPrismEnergyShift: call it once the new calibration should outlive this object,
// because until then a failure brings the old one back.
void EnergyFilterSettingsRestorer::KeepZeroLossPeakCalibrationValue()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::KeepZeroLossPeakCalibrationValue");
    zeroLossPeakCalibrationValue.reset();
}

void EnergyFilterSettingsRestorer::KeepAll()
{
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::KeepAll");
    // Only switches off the restore in the destructor; the recorded values themselves are not
    // cleared.
    settled = true;
}

// Unlike RestoreSettings, this writes only what differs, reads it back to confirm, and returns one
// line of text for each value put back. Failures are collected while the remaining settings are
// still tried, then thrown together as one error, in which case the caller gets no lines; they are
// in the log by then.
std::vector<std::string> EnergyFilterSettingsRestorer::PutBackChanged()
{
    using EnergyFilterSettingsRestorerDetail::Number;
    EnergyFilterSettingsRestorerDetail::LocalScopedLog log(
        "Qyr::Prismo::Tasks::EnergyFilter::EnergyFilterSettingsRestorer::PutBackChanged");
    // Set before the first write, so the destructor does not write everything a second time, even
    // when this method ends by throwing.
    settled = true;
    std::vector<std::string> putBack;
    std::vector<std::string> failures;
    // The filter is fetched anew on each use, within the try of the setting being handled, so a
    // failing lookup counts against that setting and does not end the whole pass.
    const auto filter = [this]() -> Qyr::Tem::Kelvo::IEnergyFilter& { return instrumentControl->GetInstrument()->GetEnergyFilter(); };
    // One setting: read, and when it differs from the recorded value by more than `precision`,
    // write the recorded value and read again.
    const auto number = [&](const std::string& name, double recorded, double precision, const std::function<double()>& read,
                            const std::function<void(double)>& write) {
        try {
            const double present = read();
            // Recorded 100 with a precision of 0.01: a reading of 100.004 is left alone, while
            // 100.5 is written back and listed as 100.500000 -> 100.000000. A NaN reading fails
            // the comparison and so is written too.
            if (std::fabs(present - recorded) <= precision)
                return;
            write(recorded);
            const double again = read();
            // The negated form makes a NaN read-back count as a failure; a plain greater-than test
            // would let it pass.
            if (!(std::fabs(again - recorded) <= precision))
                throw std::runtime_error("it reads " + Number(again) + " after it was written");
            putBack.push_back(name + ": " + Number(present) + " -> " + Number(recorded));
            log.WriteInfo("Put back " + putBack.back());
        } catch (const std::exception& e) {
            failures.push_back(name + " (recorded " + Number(recorded) + "): " + e.what());
            log.WriteError("Could not put back " + failures.back());
        } catch (...) {
            failures.push_back(name + " (recorded " + Number(recorded) + "): " + EnergyFilterSettingsRestorerDetail::UnknownFailure);
            log.WriteError("Could not put back " + failures.back());
        }
    };
    const auto precision = [](double value) { return ReadBackPrecision(value); };
    // Empty after KeepPrismEnergyShift; the calibration below is skipped in the same way after its
    // own Keep call.
    if (prismEnergyShift)
        number("prism energy shift", *prismEnergyShift, precision(*prismEnergyShift), [&] { return filter().GetPrismEnergyShift(); },
               [&](double v) { filter().SetPrismEnergyShift(v); });
    if (zeroLossPeakCalibrationValue)
        number("zero-loss-peak calibration", *zeroLossPeakCalibrationValue, precision(*zeroLossPeakCalibrationValue),
               [&] { return filter().GetEnergyFilterZeroLossPeakCalibration().GetValue(); },
               [&](double v) { filter().GetEnergyFilterZeroLossPeakCalibration().SetValue(v); });
    if (driftTubeVoltage)
        number("drift-tube voltage", *driftTubeVoltage, precision(*driftTubeVoltage),
               [&] {
                   const auto voltage = DriftTube(instrumentControl).GetVoltage();
                   // The voltage was recorded from an active setting, so finding none now is a
                   // failure. The throw is caught in number and listed with the recorded voltage.
                   if (!voltage)
                       throw std::runtime_error("no drift-tube setting is active");
                   return *voltage;
               },
               [&](double v) { DriftTube(instrumentControl).SetVoltage(v); });
    // This shift, the slit width and the slit position have no Keep method of their own, so they
    // are compared unconditionally.
    number("high-tension energy shift", highTensionEnergyShift, precision(highTensionEnergyShift),
           [&] { return filter().GetHighTensionEnergyShift(); }, [&](double v) { filter().SetHighTensionEnergyShift(v); });
    number("slit width", slitWidth, precision(slitWidth), [&] { return filter().GetSlit().GetWidth(); },
           [&](double v) { filter().GetSlit().SetWidth(v); });
    // The position is a yes or no value, so it cannot go through number, but it follows the same
    // pattern: compare, move, read again, then record the line or the failure.
    try {
        auto& slit = filter().GetSlit();
        const bool inserted = slit.IsInserted();
        if (inserted != slitInserted) {
            if (slitInserted)
                slit.Insert();
            else
                slit.Retract();
            // With two possible positions, a slit that is not where it was recorded must be in the
            // opposite one, which is what the message names.
            if (slit.IsInserted() != slitInserted)
                throw std::runtime_error("it is " + EnergyFilterSettingsRestorerDetail::SlitPosition(!slitInserted) + " after it was moved");
            putBack.push_back("slit: " + EnergyFilterSettingsRestorerDetail::SlitPosition(inserted) + " -> " +
                              EnergyFilterSettingsRestorerDetail::SlitPosition(slitInserted));
            log.WriteInfo("Put back " + putBack.back());
        }
    } catch (const std::exception& e) {
        failures.push_back("slit (recorded " + EnergyFilterSettingsRestorerDetail::SlitPosition(slitInserted) + "): " + e.what());
        log.WriteError("Could not put back " + failures.back());
    }
    // Empty for the FilterSettings scope and for a filter of another kind, so the loop then does
    // nothing.
    for (const Multipole& recorded : multipoles) {
        // Found again by its id on every read: the list is the instrument's, not a copy.
        const auto find = [&]() {
            auto* list = EnergyFilterSettingsRestorerDetail::Multipoles(filter());
            if (list)
                for (const auto& multipole : *list)
                    if (static_cast<std::int32_t>(multipole->GetId()) == recorded.id)
                        return multipole;
            throw std::runtime_error("the filter no longer lists it");
        };
        // The multipole's own resolution sets the tolerance, so a value the hardware rounded to
        // its nearest step is not taken for a change.
        number("multipole " + std::to_string(recorded.id), recorded.value, ReadBackPrecision(recorded.value, recorded.resolution),
               [&] { return find()->GetValue(); }, [&](double v) { find()->SetValue(v); });
    }
    // Thrown only after every setting was tried, so the text names all that failed, separated by
    // semicolons.
    if (!failures.empty()) {
        std::string text = "Could not put back ";
        for (std::size_t i = 0; i < failures.size(); ++i)
            text += (i ? "; " : "") + failures[i];
        throw std::runtime_error(text);
    }
    return putBack;
}

// Writes the recorded values without comparing or reading them back; only the slit is read first.
// The destructor calls this and drops the exception, so the log is where its failures remain
// visible.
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
            // Only the first failure is kept, as an exception_ptr taken inside the handler, so the
            // rethrow at the end preserves its original type. Later ones are only logged.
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
    // SetVoltage selects the setting by voltage, so this can also change which drift-tube setting
    // is active, not just a value.
    if (driftTubeVoltage)
        step([&] { DriftTube(instrumentControl).SetVoltage(*driftTubeVoltage); });
    step([&] { filter().SetHighTensionEnergyShift(highTensionEnergyShift); });
    step([&] { filter().GetSlit().SetWidth(slitWidth); });
    step([&] {
        auto& slit = filter().GetSlit();
        const bool inserted = slit.IsInserted();
        // The slit is moved only when its present position differs from the recorded one;
        // otherwise neither call is made.
        if (slitInserted && !inserted)
            slit.Insert();
        else if (!slitInserted && inserted)
            slit.Retract();
    });
    // Reached after all steps ran, so a throw here does not mean that the remaining settings were
    // skipped.
    if (first)
        std::rethrow_exception(first);
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
