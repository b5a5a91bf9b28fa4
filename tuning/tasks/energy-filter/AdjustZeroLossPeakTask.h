#pragma once
// The zero-loss-peak adjustment task (see IAdjustZeroLossPeakTask): preconditions, dark level,
// optional transparency check, wide and fine signal search over the prism energy shift, onset of
// the spectrum, its steepest rise and the calibration correction. A run restores every filter
// setting it changed except the corrected calibration (and the prism shift, left at 0).

#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakTask.h"
#include "Qyr/Prismo/Tasks/Task.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Qyr::Tem::Kelvo {
class IInstrument;
class IEnergyFilter;
class IInstrumentControl;
} // namespace Qyr::Tem::Kelvo

namespace Qyr::Prismo::Unmanaged {
class MicroscopeImage;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

struct EnergyShiftPoint {
    double EnergyShift = 0;   // prism energy shift, eV
    double Counts = 0;        // corrected mean counts at that shift
};

class ScopedLog;
class ZeroLossPeakDiagnostics;
class SpectrumOnsetTracker;

class AdjustZeroLossPeakTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::IAdjustZeroLossPeakTask> {
public:
    explicit AdjustZeroLossPeakTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);
    ~AdjustZeroLossPeakTask() override;

    Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) override;
    void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) override;
    Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings GetCameraAcquisitionSettings() override;
    void SetSettings(const Settings& settings) override;
    Settings GetSettings() override;
    void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) override;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() override;

protected:
    void OnExecute() override;

private:
    void CheckSettings() const;
    void CheckPreconditions();
    Qyr::Tem::Kelvo::IInstrument& GetInstrument();
    Qyr::Tem::Kelvo::IEnergyFilter& GetEnergyFilter();
    ZeroLossPeakDiagnostics& GetDiagnostics();
    void Report(const std::string& message);

    Qyr::Prismo::Unmanaged::MicroscopeImage AcquireImage();
    double CorrectedCounts(Qyr::Prismo::Unmanaged::MicroscopeImage& frame);
    EnergyShiftPoint GetCorrectedCountsForEnergyShift(double energyShift, const std::string& description);
    bool IsBelowNoiseLevel(double counts);
    bool IsAboveDarkLevel(double counts);
    bool IsSignalDifferent(double a, double b);
    bool HasSignalChanged(double a, double b, ScopedLog& log);
    void AdvanceProgress(double fraction);
    void DetermineDarkLevel();
    void PerformTransparencyCheck();
    void PrepareEnergyFilterOffsets();
    EnergyShiftPoint SearchSignalWithWideSlit();
    EnergyShiftPoint SearchSignalWithFineSlit(double start);
    EnergyShiftPoint SearchSignal(double start, double step, double range);
    std::optional<EnergyShiftPoint> SearchEnergies(std::pair<double, double> interval, double step);
    SpectrumOnsetTracker FindOnsetOfSpectrum(const EnergyShiftPoint& start);
    EnergyShiftPoint FindSteepestRise(const SpectrumOnsetTracker& tracker);
    EnergyShiftPoint ConfirmZeroLossPeak(EnergyShiftPoint rise);
    std::optional<EnergyShiftPoint> FindSignalBelow(double peakShift);
    EnergyShiftPoint ClimbLowestPeak(double windowCentre);
    void CheckPeakIsNarrow(double peakShift);
    void ApplyEnergyShift(double energyShift);

    std::optional<Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings> cameraAcquisitionSettings;
    Settings settings;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnosticDataSettings;
    double darkLevelMean = 0;
    double darkLevelVariation = 0;
    // The prism shift the wide search started from: the search range lies around it.
    double searchStart = 0;
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
    std::unique_ptr<ZeroLossPeakDiagnostics> diagnostics;
    // The run's acquisition settings (the host's, both beam flags off).
    std::optional<Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings> runAcquisitionSettings;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
