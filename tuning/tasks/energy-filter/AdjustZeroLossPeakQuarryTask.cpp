// The integrated-filter zero-loss-peak task: the task object, its run and its records.
#include "energy-filter/AdjustZeroLossPeakQuarryTask.h"

#include "energy-filter/AdjustZeroLossPeakQuarryAlgorithm.h"
#include "energy-filter/BeamAfterRun.h"
#include "energy-filter/DiagnosticNumber.h"
#include "energy-filter/Preconditions.h"
#include "energy-filter/ScopedLog.h"

#include <Kelvo/Cameras.h>
#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Infra/RdLogging/Factory.h>
#include <Qyr/Prismo/Tasks/Basic/CameraAcquisition.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Prismo/Tasks/TaskState.h>
#include <Qyr/Prismo/Unmanaged/MicroscopeImage.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <stdexcept>
#include <vector>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace AdjustZeroLossPeakQuarryTaskDetail {

// Ties the category and qualified class prefix to each log scope, so a method passes just its own
// name: "GetResults" is logged as
// "Qyr::Prismo::Tasks::EnergyFilter::AdjustZeroLossPeakQuarryTask::GetResults".
class TaskScopedLog : public ScopedLog {
public:
    explicit TaskScopedLog(const std::string& functionName)
        : ScopedLog(Categories::AdjustZeroLossPeakQuarryTask, "Qyr::Prismo::Tasks::EnergyFilter::AdjustZeroLossPeakQuarryTask::" + functionName)
    {
    }
};

// Used both for opening the run's activity and for creating the result event, so the two refer to
// the same definition file.
const std::string ActivityFile = "instrument_QuarryAutoTuning.xml";
const std::string ResultEvent = "TuneZLPResults";

// Text for the image_type column of the diagnostics table. A beam-blanked image appears there as
// "screen_inserted". Search images don't come through here: their rows are written by the step
// callback with "iteration".
std::string ImageTypeLabel(Unmanaged::ImageType type)
{
    switch (type) {
    case Unmanaged::ImageType::SlitRetracted: return "slit_retracted";
    case Unmanaged::ImageType::BeamBlanked: return "screen_inserted";
    default: return "unknown";
    }
}

} // namespace AdjustZeroLossPeakQuarryTaskDetail

// ---- ActivityExecutionScope, RecordResults -------------------------------------------------------

ActivityExecutionScope::ActivityExecutionScope(const std::string& file, const std::string& activity, const std::string& description)
    : logging(Qyr::Prismo::Infra::RdLogging::IFactory::CreateRdLogging(file)),
      executionId(logging->CreateActivityExecution(activity, activity, description))
{
}

// Completes the activity the same way after success and failure; the outcome is carried only by
// the result event. Nothing may escape, because an exception leaving a destructor ends the
// process, so even the error logging has its own try block.
ActivityExecutionScope::~ActivityExecutionScope()
{
    try {
        logging->CompleteActivityExecution(executionId);
    } catch (const std::exception& e) {
        try {
            AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog("ActivityExecutionScope").WriteError(
                std::string("Completing the activity execution failed: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

void RecordResults(const ActivityExecutionScope& scope, bool success, double shift)
{
    using AdjustZeroLossPeakQuarryTaskDetail::ResultEvent;
    try {
        auto logging = Qyr::Prismo::Infra::RdLogging::IFactory::CreateRdLogging(AdjustZeroLossPeakQuarryTaskDetail::ActivityFile);
        logging->CreateEvent(ResultEvent);
        logging->AddEventParameter(ResultEvent, "Success", success);
        // Failing callers pass 0.0, which would read as a real shift of zero, so the parameter is
        // left out unless the search succeeded.
        if (success)
            logging->AddEventParameter(ResultEvent, "ZlpShift", shift);
        scope.Logging()->SaveEvent(ResultEvent, scope.ExecutionId());
    } catch (const std::exception& e) {
        throw Qyr::Prismo::Tasks::Unmanaged::TaskException(e.what());
    }
}

// ---- AdjustZeroLossPeakQuarryTask ----------------------------------------------------------------

AdjustZeroLossPeakQuarryTask::AdjustZeroLossPeakQuarryTask(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : Task(L"AdjustZeroLossPeakQuarryTask"), instrumentControl(std::move(instrumentControl))
{
}

AdjustZeroLossPeakQuarryTask::~AdjustZeroLossPeakQuarryTask() = default;

Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings
AdjustZeroLossPeakQuarryTask::CreateCameraAcquisitionSettings(const std::wstring& cameraName)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("CreateCameraAcquisitionSettings");
    return Qyr::Prismo::Tasks::Basic::CreateCameraAcquisitionSettings(cameraName);
}

void AdjustZeroLossPeakQuarryTask::SetCameraAcquisitionSettings(const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& value)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("SetCameraAcquisitionSettings");
    cameraAcquisitionSettings = value;
    // Overrides whatever the caller chose. The dark images are taken with the beam blanked, and an
    // automatic unblank before each acquisition would put signal into them.
    cameraAcquisitionSettings->UnblankBeamBeforeAcquisition(false);
}

// The reference points into the task's own optional, so it lives no longer than the task, and a
// later SetCameraAcquisitionSettings changes what it shows. Throws std::logic_error until settings
// were set.
const Qyr::Prismo::Tasks::Basic::Unmanaged::CameraAcquisitionSettings& AdjustZeroLossPeakQuarryTask::GetCameraAcquisitionSettings()
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("GetCameraAcquisitionSettings");
    if (!cameraAcquisitionSettings) {
        log.WriteError("Camera acquisition settings not set.");
        throw std::logic_error("Camera acquisition settings not set.");
    }
    return *cameraAcquisitionSettings;
}

void AdjustZeroLossPeakQuarryTask::SetSettings(const Settings& value)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("SetSettings");
    settings = value;
}

AdjustZeroLossPeakQuarryTask::Settings AdjustZeroLossPeakQuarryTask::GetSettings()
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("GetSettings");
    if (!settings) {
        log.WriteError("AdjustZeroLossPeakQuarry algorithm settings not set.");
        throw std::logic_error("AdjustZeroLossPeakQuarry algorithm settings not set.");
    }
    return *settings;
}

void AdjustZeroLossPeakQuarryTask::SetDiagnosticDataSettings(const Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings& value)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("SetDiagnosticDataSettings");
    diagnosticDataSettings = value;
}

// Unlike the other settings this member is not optional: without a call to the setter a
// default-constructed value comes back and nothing is thrown.
Qyr::Prismo::Tasks::Basic::DiagnosticDataSettings AdjustZeroLossPeakQuarryTask::GetDiagnosticDataSettings()
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("GetDiagnosticDataSettings");
    return diagnosticDataSettings;
}

// A search that ended with a result code also counts as a result, so callers must look at the code
// before using the shift. Throws while no run has stored one.
AdjustZeroLossPeakQuarryTask::Results AdjustZeroLossPeakQuarryTask::GetResults()
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("GetResults");
    if (!results)
        throw Qyr::Prismo::Tasks::Unmanaged::TaskException("Algorithm Result is not yet available");
    return *results;
}

void AdjustZeroLossPeakQuarryTask::SubscribeAcquiredImage(AcquiredImageListener listener)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("SubscribeAcquiredImage");
    // The connection object is dropped, so a listener can't be disconnected individually later.
    // Connecting the same listener twice makes it run twice per image.
    AcquiredImage.connect(std::move(listener));
}

void AdjustZeroLossPeakQuarryTask::SubscribeResultsAvailable(ResultsListener listener)
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("SubscribeResultsAvailable");
    ResultsAvailable.connect(std::move(listener));
}

Qyr::Tem::Kelvo::IInstrument& AdjustZeroLossPeakQuarryTask::GetInstrument()
{
    return *instrumentControl->GetInstrument();
}

// Presence is checked before the filter is fetched and availability after it, each with its own
// message, so the caller learns which of the two failed.
Qyr::Tem::Kelvo::IEnergyFilter& AdjustZeroLossPeakQuarryTask::GetEnergyFilter()
{
    auto& instrument = GetInstrument();
    if (!instrument.HasEnergyFilter())
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Energy filter is not present.");
    auto& filter = instrument.GetEnergyFilter();
    if (!filter.IsAvailable())
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Energy filter is not available.");
    return filter;
}

void AdjustZeroLossPeakQuarryTask::CheckPreconditions()
{
    AdjustZeroLossPeakQuarryTaskDetail::TaskScopedLog log("CheckPreconditions");
    ReportMessage(L"Checking preconditions");
    CheckZeroLossPeakPreconditions(GetInstrument());
}

// The order of the locals matters, since they are destroyed in reverse: first the algorithm puts
// the instrument back, then the diagnostics handler is released, then the beam is blanked if
// requested, and last the activity is completed.
void AdjustZeroLossPeakQuarryTask::OnExecute()
{
    using Unmanaged::ImageType;
    CheckPreconditions();
    // Opened after the preconditions, so a run they refuse leaves no activity behind.
    ActivityExecutionScope scope(AdjustZeroLossPeakQuarryTaskDetail::ActivityFile, "TuneZeroLossPeakTask", "Perform Tune Zero Loss Peak activity");

    // The simulator's sample is named after the task on every run, simulated or not.
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> runControl;
    {
        auto access = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
        runControl = access->GetInstrumentControl();
    }
    runControl->GetInstrument()->GetSimulation().SetSampleName(GetName());

    const std::vector<std::string> columns{"iteration", "zlp_shift", "see_image", "image_type"};
    diagnosticDataHandler = std::make_unique<Qyr::Prismo::Tasks::Basic::DiagnosticDataHandler>(
        "AdjustZeroLossPeakQuarryTask", GetDiagnosticDataSettings(), columns, true);

    // The camera settings must be set. The run's acquisitions leave the beam alone (the search
    // drives the blanker itself: a blank after each image would darken every later one); when the
    // host asked for the beam blanked after acquisitions, it is blanked once when the run ends.
    const auto& hostCameraSettings = GetCameraAcquisitionSettings();
    const auto runCameraSettings = RunAcquisitionSettings(hostCameraSettings);
    BlankBeamAfterRun blankAfterRun(instrumentControl, hostCameraSettings, Categories::AdjustZeroLossPeakQuarryTask);
    auto& camera = GetInstrument().GetDetectors().GetCameraDetectors()->GetCameraDetector(runCameraSettings.CameraName());
    const auto cameraAcquisition = Qyr::Prismo::Tasks::Basic::CreateCameraAcquisition(camera, runCameraSettings);

    // Releases the handler on every way out of the run. Declared before the algorithm, so the
    // algorithm, whose callbacks write through the handler, is gone first. Exceptions are
    // swallowed because this may run during unwinding.
    struct DiagnosticsRelease {
        AdjustZeroLossPeakQuarryTask& task;
        ~DiagnosticsRelease()
        {
            try {
                task.diagnosticDataHandler.reset();
            } catch (...) {
            }
        }
    } diagnosticsRelease{*this};

    auto& filter = GetEnergyFilter();
    std::int32_t imageCounter = 0;
    // The counter is captured by reference so that copies of this callback share one numbering; it
    // outlives the algorithm that holds them.
    auto acquireImage = [this, cameraAcquisition, &imageCounter](ImageType type, const std::wstring& description) {
        auto image = cameraAcquisition->AcquireImage();
        // Search images get their row from reportStep, once their seen value is known; a row here
        // as well would list them twice.
        if (type != ImageType::ZlpSearch)
            diagnosticDataHandler->WriteData({"0", "NaN", "NaN", AdjustZeroLossPeakQuarryTaskDetail::ImageTypeLabel(type)});
        // The number counts all images of the run, not search iterations. If three threshold
        // images came first, as image_0 to image_2, search iteration 0 is image_3.
        diagnosticDataHandler->SaveImage(image, "image_" + std::to_string(imageCounter));
        ++imageCounter;
        // Listeners run synchronously, before the algorithm gets the image, so a slow one delays
        // the search.
        AcquiredImage(image, type, description);
        return image;
    };
    auto progress = [this](double value, const std::wstring& message) {
        SetProgress(value);
        ReportMessage(message);
    };
    auto reportStep = [this](const AlgorithmStep& step) {
        diagnosticDataHandler->WriteData(
            {std::to_string(step.Iteration), FormatDiagnosticNumber(step.ZlpShift), FormatDiagnosticNumber(step.SeeImage), "iteration"});
    };
    auto checkPoint = [this] { CheckPoint(); };

    // Construction already sets both energy shifts to 0, and the destructor restores the
    // instrument. As the object is declared outside the try block, results are recorded and
    // listeners called before that restoration.
    AdjustZeroLossPeakQuarryAlgorithm algorithm(this, filter, GetInstrument(), acquireImage, progress, reportStep, checkPoint);
    // Failures from here on are recorded as a result event; earlier ones, such as missing camera
    // settings, leave directly.
    try {
        const double shift = algorithm.Run();
        // Code 1 marks success; the search's own failures bring 2 or 3.
        results = Results{shift, 1};
        diagnosticDataHandler->Stop();
        RecordResults(scope, true, shift);
        ResultsAvailable(*results);
    } catch (const AdjustZlpException& e) {
        // This handler must stay ahead of the TaskException one, its base class, which would
        // otherwise catch the exception and end the run with an error. Here the run returns
        // normally: at the iteration cap listeners get shift 0.0 with code 3.
        results = Results{0.0, e.Code};
        RecordResults(scope, false, 0.0);
        ResultsAvailable(*results);
    } catch (const Qyr::Prismo::Tasks::Unmanaged::TaskException&) {
        RecordResults(scope, false, 0.0);
        // Rethrows the same object, so a derived exception type reaches the caller intact.
        throw;
    } catch (const std::exception& e) {
        RecordResults(scope, false, 0.0);
        // Callers see a TaskException here too; only the text of the original survives.
        throw Qyr::Prismo::Tasks::Unmanaged::TaskException(e.what());
    }
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
