// The single and the continuous camera acquisition, and the choice between them.
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisition.h"

#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSteps.h"
#include "Qyr/Prismo/Tasks/LogCategories.h"
#include "Qyr/Prismo/Tasks/TaskState.h"
#include "basic/ScopedLog.h"

#include <Qyr/Prismo/Infra/Logging/Logger.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>
#include <QyrClock/Clock.h>
#include <flumen/Flumen.h>

#include <sstream>
#include <stdexcept>

namespace Qyr::Prismo::Tasks::Basic {

namespace CameraAcquisitionDetail {

// After this acquisition unblanked the beam and then failed, and the settings do not blank the
// beam anyway, the beam is blanked again so that it does not stay on an idle camera.
void BlankAfterFailure(BeamStateControl& beam, bool unblanked, const Unmanaged::CameraAcquisitionSettings& settings,
                       const std::wstring& source)
{
    // Example: with unblanking on and blanking afterwards off, a failure after the unblank gets
    // past this line and blanks the beam. If the unblank itself threw, the flag is still false and
    // nothing is done.
    if (!unblanked || settings.BlankBeamAfterAcquisition())
        return;
    // Runs inside the callers' catch blocks, before they throw on. An exception from Blank is
    // therefore turned into a warning, so that it does not take the place of the acquisition's own
    // error.
    try {
        beam.Blank();
    } catch (const std::exception& e) {
        Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteWarning(
            source, std::string("Blanking the beam after the failed acquisition failed: ") + e.what());
    } catch (...) {
        Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteWarning(
            source, std::string("Blanking the beam after the failed acquisition failed."));
    }
}

std::string SettingsText(const Unmanaged::CameraAcquisitionSettings& settings)
{
    std::ostringstream stream;
    stream << settings;
    return stream.str();
}

} // namespace CameraAcquisitionDetail

// ---- single acquisition ------------------------------------------------------------------------------

Qyr::Prismo::Unmanaged::MicroscopeImage AcquireCameraImage(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                           const Unmanaged::CameraAcquisitionSettings& settings)
{
    const std::wstring& source = Categories::AcquireCameraImage;
    // Taken before the hardware is prepared, so the logged duration includes positioning,
    // insertion, settling and the dose protector wait as well as the image.
    const auto start = Qyr::Clock::SteadyNow();
    Qyr::Prismo::Infra::Logging::Logger::GetInstance()->WriteInfo(
        source, "CameraAcquisitionSettings: " + CameraAcquisitionDetail::SettingsText(settings));
    auto factory = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    const auto control = factory->GetInstrumentControl();
    auto& instrument = *control->GetInstrument();
    // These preparations stand before the try block because the beam has not been unblanked yet,
    // so a failure here leaves nothing to undo.
    PositionGlowpane(camera, instrument, source);
    InsertCamera(camera, settings.SettlingTimeForInsert(), source);
    camera.Enable();
    WaitForDoseProtector(camera, instrument, source);
    // Declared outside the try block so that the catch block can still use it to blank the beam.
    BeamStateControl beam(settings.BlankBeamAfterAcquisition() ? 1 : 0);
    bool unblanked = false;
    try {
        if (settings.UnblankBeamBeforeAcquisition()) {
            beam.UnblankBeam();
            // Set only after UnblankBeam returned, so the failure path undoes just an unblank that
            // was completed.
            unblanked = true;
        }
        // Released in reverse order when the call ends: sink, output, context, task.
        auto task = camera.CreateTask();
        auto context = ApplySettings(camera, settings, source);
        task->SetContext(context);
        // One frame, so the Wait below ends once the task has delivered it.
        task->SetNumberOfFrames(1);
        auto output = context->GetOutput();
        // The sink is connected to the context's output before Start, so that it is in place when
        // the frame arrives.
        auto sink = factory->CreateImageSink(output.p);
        task->Start();
        task->Wait();
        auto image = sink->GetImage();
        // The metadata corrections are still inside the try block: if one throws, the beam is
        // blanked just as after a failed exposure.
        FixMetadataPixelSize(image, camera, instrument, source);
        FixMetadataAccelerationVoltage(image, instrument, source);
        LogDuration(source, "AcquireCameraImage duration: ", start);
        return image;
    } catch (...) {
        CameraAcquisitionDetail::BlankAfterFailure(beam, unblanked, settings, source);
        // Rethrown unchanged, so callers see the original exception type and text.
        throw;
    }
}

SingleCameraAcquisition::SingleCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                 const Unmanaged::CameraAcquisitionSettings& settings)
    : m_settings(settings), m_camera(camera)
{
}

// Each call runs the whole sequence again, from positioning to the metadata; no task, context or
// sink is kept between images.
Qyr::Prismo::Unmanaged::MicroscopeImage SingleCameraAcquisition::AcquireImage()
{
    return AcquireCameraImage(m_camera, m_settings);
}

// ---- continuous acquisition ----------------------------------------------------------------------------

namespace CameraAcquisitionDetail {

constexpr const char* ContinuousName = "Qyr::Prismo::Tasks::Basic::ContinuousCameraAcquisition::";

// Example: "isAcquiring" becomes
// "Qyr::Prismo::Tasks::Basic::ContinuousCameraAcquisition::isAcquiring", the form in which the
// traces name a method.
std::string Qualified(const char* operation) { return std::string(ContinuousName) + operation; }

// The instrument task's state as the log writes it.
const char* TaskStateText(Qyr::Tem::Kelvo::TaskState state)
{
    switch (state) {
    case Qyr::Tem::Kelvo::TaskState::Idle: return "Idle";
    case Qyr::Tem::Kelvo::TaskState::Active: return "Active";
    case Qyr::Tem::Kelvo::TaskState::Stopping: return "Stopping";
    }
    // Reached only by a value outside the three enumerators. There is no default case, so
    // compilers can warn when a new state is not handled.
    return "?";
}

} // namespace CameraAcquisitionDetail

// Null pointers are accepted here and refused in AcquireImage. Nothing is set up or started until
// the first image is requested.
ContinuousCameraAcquisition::ContinuousCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector* camera,
                                                         const Unmanaged::CameraAcquisitionSettings* settings)
    : m_settings(settings), m_camera(camera)
{
    ScopedTrace trace(Categories::ContinuousCameraAcquisition, CameraAcquisitionDetail::Qualified("ContinuousCameraAcquisition"));
}

// Takes things down in a fixed order: the running task is stopped first, then the sink, the task
// and the context are released. The inner block makes the trace end before the last two go.
ContinuousCameraAcquisition::~ContinuousCameraAcquisition()
{
    {
        ScopedTrace trace(Categories::ContinuousCameraAcquisition, CameraAcquisitionDetail::Qualified("~ContinuousCameraAcquisition"));
        try {
            // StopAcquisition can throw, and an exception leaving a destructor would terminate the
            // program, so it ends here as a log line. Writing that line may throw too, hence the
            // inner try.
            StopAcquisition();
        } catch (...) {
            try {
                trace.WriteError("Exception occured when stopping acquisition as part of deconstruction of ContinuousCameraAcquisition");
            } catch (...) {
            }
        }
        m_sink.reset();
    }
    m_task.reset();
    m_context.reset();
}

// The first call sets up and starts the task; later calls find it running and only fetch the next
// image. A task that has become idle in between is set up again from the start.
Qyr::Prismo::Unmanaged::MicroscopeImage ContinuousCameraAcquisition::AcquireImage()
{
    const std::wstring& source = Categories::ContinuousCameraAcquisition;
    ScopedTrace trace(source, CameraAcquisitionDetail::Qualified("AcquireImage"));
    if (!m_camera || !m_settings) {
        const std::string text = "AcquireCameraImage method called but client did not provided valid detector or acquisition settings";
        trace.WriteError(text);
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(text);
    }
    BeamStateControl beam(m_settings->BlankBeamAfterAcquisition() ? 1 : 0);
    if (!m_camera->SupportsContinuousImageAcquisition())
        throw std::runtime_error("Detector does not support image acquisition using continous acquisition mode");
    if (!isAcquiring()) {
        bool unblanked = false;
        try {
            SetupAcquisition();
            // Comes after the setup and before Start, so the beam is on when the task begins but
            // stays blanked while the camera is being prepared.
            UnblankBeamBeforeAcquisition(*m_settings, beam, source);
            // The helper gets the settings and may have nothing to do, so the flag is copied from
            // them. If the helper throws, it stays false and no blanking follows.
            unblanked = m_settings->UnblankBeamBeforeAcquisition();
            m_task->Start();
        } catch (const std::invalid_argument& e) {
            // An invalid argument reaches the caller with its own type and text, while other
            // failures are replaced by the general message asking for a retry.
            trace.WriteError(e.what());
            CameraAcquisitionDetail::BlankAfterFailure(beam, unblanked, *m_settings, source);
            throw;
        } catch (...) {
            const std::string text = "Setup of continuous acquisition failed. Please retry image acquisition.";
            trace.WriteError(text);
            CameraAcquisitionDetail::BlankAfterFailure(beam, unblanked, *m_settings, source);
            throw std::runtime_error(text);
        }
    } else if (m_settings->UnblankBeamBeforeAcquisition() && m_settings->BlankBeamAfterAcquisition()) {
        // The previous call blanked the beam at its end: unblank it again before this image.
        UnblankBeamBeforeAcquisition(*m_settings, beam, source);
    }
    const auto control = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();
    auto& instrument = *control->GetInstrument();
    // Covers only the wait for this image; SetupAcquisition logs its own duration.
    const auto start = Qyr::Clock::SteadyNow();
    auto image = m_sink->GetImage(1);
    LogDuration(source, "Continuous acquisition duration: ", start);
    FixMetadataPixelSize(image, *m_camera, instrument, source);
    FixMetadataAccelerationVoltage(image, instrument, source);
    return image;
}

// Prepares the camera and rebuilds task, context and sink, replacing those of an earlier run. It
// does not start the task: AcquireImage does that after unblanking the beam.
void ContinuousCameraAcquisition::SetupAcquisition()
{
    const std::wstring& source = Categories::ContinuousCameraAcquisition;
    ScopedTrace trace(source, CameraAcquisitionDetail::Qualified("SetupAcquisition"));
    if (!m_camera || !m_settings)
        throw std::runtime_error("Either the provided detector or camera settings is invalid");
    if (!m_camera->SupportsContinuousImageAcquisition()) {
        const std::string text = "Provided detector does not support continuous acquisition. Cannot setup detector context.";
        trace.WriteError(text);
        throw std::runtime_error(text);
    }
    const auto start = Qyr::Clock::SteadyNow();
    auto factory = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    const auto control = factory->GetInstrumentControl();
    auto& instrument = *control->GetInstrument();
    PositionGlowpane(*m_camera, instrument, source);
    InsertCamera(*m_camera, m_settings->SettlingTimeForInsert(), source);
    m_camera->Enable();
    WaitForDoseProtector(*m_camera, instrument, source);
    m_task = m_camera->CreateTask();
    m_context = ApplyCameraSettings(*m_camera, *m_settings, source);
    m_task->SetNumberOfFrames(0);
    // Set on the context after the camera settings were applied and before the task receives it.
    m_context->SetAcquisitionMode(Qyr::Tem::Kelvo::CameraAcquisitionMode::Continuous);
    m_task->SetContext(m_context);
    // Releases the old sink before the new one is created. The assignment below alone would keep
    // both alive for a moment.
    m_sink.reset();
    auto output = m_context->GetOutput();
    m_sink = factory->CreateImageSink(output.p);
    // Follows the last change to the context, once mode and sink are in place.
    m_context->Revise();
    LogDuration(source, "SetupAcquisition duration: ", start);
}

// Everything but Idle counts as acquiring, Stopping included: in that state AcquireImage does not
// set up a new task, and StopAcquisition still acts on the old one.
bool ContinuousCameraAcquisition::isAcquiring()
{
    ScopedTrace trace(Categories::ContinuousCameraAcquisition, CameraAcquisitionDetail::Qualified("isAcquiring"));
    if (!m_task)
        return false;
    const auto state = m_task->GetState();
    trace.WriteInfo("Detector task instantiated and state is " + std::string(CameraAcquisitionDetail::TaskStateText(state)));
    return state != Qyr::Tem::Kelvo::TaskState::Idle;
}

void ContinuousCameraAcquisition::StopAcquisition()
{
    const std::wstring& source = Categories::ContinuousCameraAcquisition;
    ScopedTrace trace(source, CameraAcquisitionDetail::Qualified("StopAcquisition"));
    // Makes the call harmless when nothing was started or the task is already idle, and guarantees
    // a task for the lines below.
    if (!isAcquiring())
        return;
    const auto start = Qyr::Clock::SteadyNow();
    try {
        // Cameras with this text in their name are stopped in an orderly way and waited for; all
        // others are aborted without a wait. The comparison is case-sensitive and matches anywhere
        // in the name.
        if (m_camera && m_camera->Name().find(L"OneView") != std::wstring::npos) {
            m_task->Stop();
            m_task->Wait();
        } else {
            m_task->Abort();
        }
    } catch (...) {
        // Whatever the cause, the caller gets this one error; the destructor catches it and only
        // logs.
        throw std::runtime_error("Unable to stop the acquisition task.");
    }
    LogDuration(source, "Stop acquisition duration: ", start);
}

// A camera that supports both modes gets the continuous acquisition, because that is asked first.
// That object receives the addresses of camera and settings and reads through them at every image
// and when stopping, so both must outlive it.
std::shared_ptr<Unmanaged::ICameraAcquisition> CreateCameraAcquisition(Qyr::Tem::Kelvo::ICameraDetector& camera,
                                                                      const Unmanaged::CameraAcquisitionSettings& settings)
{
    if (camera.SupportsContinuousImageAcquisition())
        return std::make_shared<ContinuousCameraAcquisition>(&camera, &settings);
    if (camera.SupportsSingleImageAcquisition())
        return std::make_shared<SingleCameraAcquisition>(camera, settings);
    throw std::runtime_error("Provided detector supports neither single nor continuous acquisition");
}

} // namespace Qyr::Prismo::Tasks::Basic
