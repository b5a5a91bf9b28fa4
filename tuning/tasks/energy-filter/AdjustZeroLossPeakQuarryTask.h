#pragma once
// The integrated-filter zero-loss-peak task (see IAdjustZeroLossPeakQuarryTask): preconditions,
// the run's activity execution at the data services, the simulator's sample name, diagnostics,
// the camera acquisition and the algorithm driven through four callbacks; the result goes to the
// listeners and to the data services.

#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakQuarryTask.h"
#include "Qyr/Prismo/Tasks/Task.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <optional>
#include <string>

namespace Qyr::Tem::Kelvo {
class IInstrument;
class IEnergyFilter;
class IInstrumentControl;
} // namespace Qyr::Tem::Kelvo

namespace Qyr::Prismo::Infra::RdLogging {
class IRdLogging;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

// One run's activity execution: made from an activity-definition file, an activity name and a
// description; completed and released when the scope ends.
class ActivityExecutionScope {
public:
    ActivityExecutionScope(const std::string& file, const std::string& activity, const std::string& description);
    ~ActivityExecutionScope();
    ActivityExecutionScope(const ActivityExecutionScope&) = delete;
    ActivityExecutionScope& operator=(const ActivityExecutionScope&) = delete;

    const std::shared_ptr<Qyr::Prismo::Infra::RdLogging::IRdLogging>& Logging() const { return logging; }
    const std::string& ExecutionId() const { return executionId; }

private:
    std::shared_ptr<Qyr::Prismo::Infra::RdLogging::IRdLogging> logging;
    std::string executionId;
};

// Saves the "TuneZLPResults" event of a run ("Success", and "ZlpShift" when it succeeded) under
// the scope's execution; a failure becomes a TaskException with its text.
void RecordResults(const ActivityExecutionScope& scope, bool success, double shift);

class AdjustZeroLossPeakQuarryTask : public Qyr::Prismo::Tasks::Unmanaged::Task<Unmanaged::IAdjustZeroLossPeakQuarryTask> {
public:
    explicit AdjustZeroLossPeakQuarryTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);
    ~AdjustZeroLossPeakQuarryTask() override;

    bool IsPausable() override { return false; }

    Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName) override;
    void SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& settings) override;
    const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& GetCameraAcquisitionSettings() override;
    void SetSettings(const Settings& settings) override;
    Settings GetSettings() override;
    void SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& settings) override;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings GetDiagnosticDataSettings() override;
    Results GetResults() override;
    void SubscribeAcquiredImage(AcquiredImageListener listener) override;
    void SubscribeResultsAvailable(ResultsListener listener) override;

protected:
    void OnExecute() override;
    void CheckPreconditions();
    Qyr::Tem::Kelvo::IInstrument& GetInstrument();
    Qyr::Tem::Kelvo::IEnergyFilter& GetEnergyFilter();

private:
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
    std::optional<Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings> cameraAcquisitionSettings;
    std::optional<Settings> settings;
    std::optional<Results> results;
    std::unique_ptr<Qyr::Prismo::Tasks::Basic::DiagnosticDataHandler> diagnosticDataHandler;
    Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings diagnosticDataSettings;
    boost::signals2::signal<void(const Qyr::Prismo::Unmanaged::MicroscopeImage&, Unmanaged::ImageType, const std::wstring&)> AcquiredImage;
    boost::signals2::signal<void(const Results&)> ResultsAvailable;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
