// The screen camera's acquisition task.
#include "Base/VistrelDetectorTask.h"

#include "Base/ConversionRanges.h"
#include "Base/Instrument.h"
#include "Base/SharedTypes.h"
#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/TimeManager.h"

#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <Keelson/VistrelDewarp.h>
#include <RaskAcquisitionCameraLib/RaskCameraInterfaces.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>
#include <RaskAcquisitionCoreLib/RaskAcquisitionCoreLib.h>
#include <RaskLegacyLib/RaskLegacyLib.h>

namespace Qyr::Tem::Kelvo {

namespace VistrelDetectorTaskDetail {

namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
namespace CoreLib = Rask4::Com::RaskAcquisitionCoreLib;
namespace LegacyLib = Rask4::Com::RaskLegacyLib;

const wchar_t* const LogSource = L"VistrelDetectorTask";

#define QYR_VDT_NAME(operation) L"Qyr::Tem::Kelvo::Base::VistrelDetectorTask::" operation
#define QYR_VDT_NARROW(operation) "Qyr::Tem::Kelvo::Base::VistrelDetectorTask::" operation

void WarnFailure(const char* operation, const HResultException& failure)
{
    Logging::Logger::GetInstance()->WriteWarning(LogSource, BodyName(operation) + ". " + ToNarrowString(failure.description));
}

// The dewarped copy of `image` with the parameter set the selector picks, handed to the filter.
void DewarpAndHandOver(const MtaComPtr<Pixelbank::IRawImage2>& image, const MtaComPtr<Conduvia::IInputFilter>& filter, bool selector)
{
    auto parameters = VistrelDewarpParameters::GetDefaultDewarpParameters(selector);
    auto dewarped = VistrelImageDewarper::DewarpVistrelImage(image, parameters);
    Utilities::ImageHelper().LoadPipelineSourceImage(dewarped, filter);
}

} // namespace VistrelDetectorTaskDetail

namespace Vdt = VistrelDetectorTaskDetail;

// ---- RawImageObserver ---------------------------------------------------------------------------

RawImageObserver::RawImageObserver(const MtaComPtr<Conduvia::IInputFilter>& filter, const MtaComPtr<Pixelbank::IRawImage2>& image,
                                   bool dewarpSelector)
    : m_filter(filter), m_image(image), m_dewarpSelector(dewarpSelector)
{
}

ATL::CComPtr<Pixelbank::IRawImageEvents> RawImageObserver::Create(const MtaComPtr<Conduvia::IInputFilter>& filter,
                                                                  const MtaComPtr<Pixelbank::IRawImage2>& image, bool dewarpSelector)
{
    ATL::CComPtr<Pixelbank::IRawImageEvents> sink;
    sink.Attach(new RawImageObserver(filter, image, dewarpSelector));
    return sink;
}

HRESULT STDMETHODCALLTYPE RawImageObserver::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != __uuidof(IUnknown) && iid != __uuidof(Pixelbank::IRawImageEvents))
        return E_NOINTERFACE;
    *out = static_cast<Pixelbank::IRawImageEvents*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE RawImageObserver::AddRef() { return ++m_count; }

ULONG STDMETHODCALLTYPE RawImageObserver::Release()
{
    const ULONG left = --m_count;
    if (left == 0)
        delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE RawImageObserver::ImageRefreshed(LONG)
{
    try {
        Vdt::DewarpAndHandOver(m_image, m_filter, m_dewarpSelector);
        return S_OK;
    } catch (const HResultException& failure) {
        Logging::Logger::GetInstance()->WriteError(Vdt::LogSource, std::string("RawImageObserver: ") + failure.what());
        return failure.hresult;
    } catch (const std::exception& failure) {
        Logging::Logger::GetInstance()->WriteError(Vdt::LogSource, std::string("RawImageObserver: ") + failure.what());
        return E_FAIL;
    } catch (...) {
        Logging::Logger::GetInstance()->WriteError(Vdt::LogSource, std::string("RawImageObserver: unknown failure"));
        return E_UNEXPECTED;
    }
}

namespace Base {

// ---- construction -------------------------------------------------------------------------------

VistrelDetectorTask::VistrelDetectorTask(IUnknown* serverTask, IInstrument* instrument) : m_serverTask(serverTask), m_instrument(instrument) {}

VistrelDetectorTask::VistrelDetectorTask(Legacy, IUnknown* legacyCamera, IUnknown* acquisition, IInstrument* instrument)
    : m_legacyCamera(legacyCamera), m_acquisition(acquisition), m_instrument(instrument)
{
    RunFacade(QYR_VDT_NAME("VistrelDetectorTask"), [this] { m_inputFilter.CoCreateInstance(Conduvia::CLSID_InputFilter, nullptr, 23); });
}

// The worker is joined (its result dropped) and a continuous acquisition is unregistered and
// stopped before the objects they use go; the claim is released.
VistrelDetectorTask::~VistrelDetectorTask()
{
    if (m_worker.joinable())
        m_worker.join();
    m_result = {};
    try {
        if (m_sink)
            DropContinuous(true);
    } catch (...) {
        // The task goes all the same; the failure was logged where it arose.
    }
    m_usageLock.reset();
    m_stateChanged.disconnect_all_slots();
    m_failed.disconnect_all_slots();
}

bool VistrelDetectorTask::DewarpSelector() const
{
    if (!m_instrument)
        throw KelvoException("No instrument");
    return m_instrument->GetConfiguration().GetProductFamily() == ProductFamily::Colosk;
}

void VistrelDetectorTask::NotifyStateChange(TaskState newState)
{
    LogFuncParams(QYR_VDT_NARROW("NotifyStateChange"), "newState", {ValueToString(newState)});
    if (newState == m_lastState)
        return;
    m_lastState = newState;
    m_stateChanged(newState);
}

// ---- state ----------------------------------------------------------------------------------------

TaskState VistrelDetectorTask::GetState()
{
    return RunFacade(QYR_VDT_NAME("GetState"), [this] {
        if (m_serverTask) {
            auto task = RequireAs<Vdt::CoreLib::IAcquisitionTask>(m_serverTask.Get());
            Vdt::CoreLib::enTaskState state{};
            CallComMethod(task.p, &Vdt::CoreLib::IAcquisitionTask::GetState, &state);
            return Convert<Vdt::CoreLib::enTaskState, TaskState>(state);
        }
        auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
        Vdt::LegacyLib::enCameraAcquisitionState state{};
        CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::GetAcquisitionState, &state);
        return enum_cast<TaskState>(state);
    });
}

bool VistrelDetectorTask::IsStartable()
{
    return RunTraced(QYR_VDT_NAME("IsStartable"), [this] { return GetState() == TaskState::Idle; });
}

// ---- start, stop, abort, wait ------------------------------------------------------------------------

void VistrelDetectorTask::Start()
{
    RunFacade(QYR_VDT_NAME("Start"), [this] {
        if (!m_serverTask) {
            StartLegacy();
            return;
        }
        // The claim first; a task's earlier claim goes now.
        m_usageLock.reset();
        m_usageLock = DetectorUsageLock::Make();
        if (!m_usageLock)
            throw KelvoCameraNotStartedException("Detector Vistrel is already in use.");
        auto task = QueryAs<Vdt::CoreLib::IAcquisitionTask>(m_serverTask.Get());
        if (!task) {
            m_usageLock.reset();
            throw KelvoNotSupportedException("Not Supported");
        }
        try {
            CallComMethod(task.p, &Vdt::CoreLib::IAcquisitionTask::Start);
        } catch (const HResultException& failure) {
            Vdt::WarnFailure(QYR_VDT_NARROW("Start"), failure);
            m_usageLock.reset();
            throw KelvoCameraNotStartedException(ToNarrowString(failure.description));
        }
    });
}

void VistrelDetectorTask::StartLegacy()
{
    if (!m_context)
        throw KelvoException("No context has been set, cannot start");
    const CameraAcquisitionMode mode = m_context->GetAcquisitionMode();
    if (mode == CameraAcquisitionMode::Continuous) {
        StartContinuous();
        return;
    }
    if (m_frames == 0)
        throw KelvoException("Number of Frames (integration count) should be >= 1");
    // A pending worker refuses the start before anything is stopped: a refused start changes nothing.
    if (m_worker.joinable())
        throw KelvoException("Execution is still ongoing, thread is joinable, therefore we cannot start");
    if (!IsStartable()) {
        auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
        CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::Stop);
    }
    std::packaged_task<MtaComPtr<Pixelbank::IRawImage2>()> work([this] { return Acquire(); });
    m_result = work.get_future();
    m_worker = std::thread(std::move(work));
}

void VistrelDetectorTask::StartContinuous()
{
    auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
    auto camera = RequireAs<Vdt::LegacyLib::ILegacyCamera>(m_legacyCamera.Get());
    // An earlier continuous registration is taken off its image first.
    if (m_sink)
        DropContinuous(false);
    ATL::CComPtr<IUnknown> refreshed;
    CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::StartContinuous, static_cast<IUnknown*>(camera.p),
                  static_cast<LONG>(m_frames), &refreshed);
    auto image = RequireAs<Pixelbank::IRawImage2>(refreshed.p);
    m_continuousImage = image;
    auto sink = RawImageObserver::Create(m_inputFilter, m_continuousImage, DewarpSelector());
    CallComMethod(m_continuousImage.Get(), &Pixelbank::IRawImage2::RegisterEvents, sink.p, static_cast<LONG>(1));
    m_sink = sink;
}

void VistrelDetectorTask::DropContinuous(bool stopServer)
{
    MultiThreadedApartment::GetInstance()->Invoke([this, stopServer] {
        if (m_sink && m_continuousImage)
            CallComMethod(m_continuousImage.Get(), &Pixelbank::IRawImage2::UnregisterEvents, m_sink.p);
        m_sink.Release();
        m_continuousImage = static_cast<Pixelbank::IRawImage2*>(nullptr);
        if (stopServer) {
            auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
            CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::Stop);
        }
    });
}

void VistrelDetectorTask::Stop()
{
    RunTraced(QYR_VDT_NAME("Stop"), [] { throw KelvoException("Not supported for Vistrel"); });
}

void VistrelDetectorTask::Abort()
{
    RunFacade(QYR_VDT_NAME("Abort"), [this] {
        if (!m_serverTask) {
            if (m_sink && m_continuousImage)
                CallComMethod(m_continuousImage.Get(), &Pixelbank::IRawImage2::UnregisterEvents, m_sink.p);
            auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
            CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::Stop);
            m_sink.Release();
            m_continuousImage = static_cast<Pixelbank::IRawImage2*>(nullptr);
            return;
        }
        auto task = QueryAs<Vdt::CoreLib::IAcquisitionTask>(m_serverTask.Get());
        if (!task) {
            m_usageLock.reset();
            throw KelvoNotSupportedException("Not Supported");
        }
        try {
            CallComMethod(task.p, &Vdt::CoreLib::IAcquisitionTask::Abort);
        } catch (const HResultException& failure) {
            Vdt::WarnFailure(QYR_VDT_NARROW("Abort"), failure);
            m_usageLock.reset();
            throw KelvoException(ToNarrowString(failure.description));
        }
        m_usageLock.reset();
    });
}

void VistrelDetectorTask::Wait()
{
    RunFacade(QYR_VDT_NAME("Wait"), [this] {
        if (!m_serverTask) {
            WaitLegacy();
            return;
        }
        auto task = QueryAs<Vdt::CoreLib::IAcquisitionTask>(m_serverTask.Get());
        if (!task) {
            m_usageLock.reset();
            throw KelvoNotSupportedException("Not Supported");
        }
        try {
            CallComMethod(task.p, &Vdt::CoreLib::IAcquisitionTask::Wait);
        } catch (const HResultException& failure) {
            Vdt::WarnFailure(QYR_VDT_NARROW("Wait"), failure);
            m_usageLock.reset();
            throw KelvoException(ToNarrowString(failure.description));
        }
        m_usageLock.reset();
    });
}

void VistrelDetectorTask::WaitLegacy()
{
    if (!m_worker.joinable())
        throw KelvoException("No acquisition started.");
    int retries = 0;
    for (;;) {
        try {
            m_worker.join();
            NotifyStateChange(GetState());
            auto image = m_result.get();
            Vdt::DewarpAndHandOver(image, m_inputFilter, DewarpSelector());
            // Wait announces the image: the filters on the output take it up first, so a snapshot
            // filter there holds it once Wait has returned (the input filter hands images off).
            m_inputFilter.Get()->Flush();
            return;
        } catch (const KelvoException& failure) {
            ++retries;
            const std::string text = failure.what();
            if (retries > 2 || text.find("HRESULT 8004FFF7") == std::string::npos)
                throw;
            Logging::Logger::GetInstance()->WriteInfo(Vdt::LogSource, "." + text + ". Image acquire failed. Retrying...");
            Start();
        }
    }
}

MtaComPtr<Pixelbank::IRawImage2> VistrelDetectorTask::Acquire()
{
    return RunFacade(QYR_VDT_NAME("Acquire"), [this] {
        const auto context = GetContext();
        const LatencyPerformanceMode mode = context ? context->GetLatencyPerformanceMode() : LatencyPerformanceMode::Disabled;
        if (mode != LatencyPerformanceMode::Disabled) {
            const std::wstring detector = context->GetDetector().Name();
            LatencyLib::LatencyRecorder::AddAcquisitionOperation(Instrument::GetInstance()->GetLatencyManager(), mode, detector,
                                                                 "VistrelDetectorTask");
        }
        NotifyStateChange(TaskState::Active);
        try {
            auto acquisition = RequireAs<Vdt::LegacyLib::ILegacyAcquisition>(m_acquisition.Get());
            auto camera = RequireAs<Vdt::LegacyLib::ILegacyCamera>(m_legacyCamera.Get());
            ATL::CComPtr<IUnknown> acquired;
            CallComMethod(acquisition.p, &Vdt::LegacyLib::ILegacyAcquisition::AcquireImage, static_cast<IUnknown*>(camera.p),
                          static_cast<LONG>(m_frames), &acquired);
            MtaComPtr<Pixelbank::IRawImage2> image(RequireAs<Pixelbank::IRawImage2>(acquired.p));
            NotifyStateChange(GetState());
            return image;
        } catch (const HResultException& failure) {
            NotifyStateChange(GetState());
            m_failed(static_cast<std::int32_t>(failure.hresult), failure.what());
            throw;
        } catch (...) {
            NotifyStateChange(GetState());
            throw;
        }
    });
}

// ---- subscriptions, frames, context ---------------------------------------------------------------

Subscription VistrelDetectorTask::SubscribeTaskStateChanged(std::function<void(TaskState)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

Subscription VistrelDetectorTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback)
{
    return Subscription(m_failed.connect(std::move(callback)));
}

std::int32_t VistrelDetectorTask::GetNumberOfFrames()
{
    return RunFacade(QYR_VDT_NAME("GetNumberOfFrames"), [this] {
        if (!m_serverTask)
            return m_frames;
        auto task = RequireAs<Vdt::CameraLib::ICameraAcquisitionTask>(m_serverTask.Get());
        LONG frames = 0;
        CallComMethod(task.p, &Vdt::CameraLib::ICameraAcquisitionTask::GetNumberOfFrames, &frames);
        return static_cast<std::int32_t>(frames);
    });
}

void VistrelDetectorTask::SetNumberOfFrames(std::int32_t nrOfFrames)
{
    RunFacade(QYR_VDT_NAME("SetNumberOfFrames"), [this, nrOfFrames] {
        LogTypedParam(BodyName(QYR_VDT_NARROW("SetNumberOfFrames")), "nrOfFrames", static_cast<int>(nrOfFrames));
        if (!m_serverTask) {
            m_frames = nrOfFrames;
            return;
        }
        auto task = RequireAs<Vdt::CameraLib::ICameraAcquisitionTask>(m_serverTask.Get());
        CallComMethod(task.p, &Vdt::CameraLib::ICameraAcquisitionTask::PutNumberOfFrames, static_cast<LONG>(nrOfFrames));
    });
}

std::shared_ptr<ICameraDetectorContext> VistrelDetectorTask::GetContext()
{
    return RunTraced(QYR_VDT_NAME("GetContext"), [this]() -> std::shared_ptr<ICameraDetectorContext> { return GetVistrelContext(); });
}

void VistrelDetectorTask::SetContext(std::shared_ptr<ICameraDetectorContext> context)
{
    RunTraced(QYR_VDT_NAME("SetContext"), [this, &context] {
        auto vistrel = std::dynamic_pointer_cast<IVistrelDetectorContext>(context);
        if (!vistrel)
            throw KelvoException("cameraContext parameter is not of type IVistrelDetectorContext");
        SetVistrelContext(std::move(vistrel));
    });
}

std::shared_ptr<IVistrelDetectorContext> VistrelDetectorTask::GetVistrelContext()
{
    return RunTraced(QYR_VDT_NAME("GetVistrelContext"), [this]() -> std::shared_ptr<IVistrelDetectorContext> { return m_context; });
}

void VistrelDetectorTask::SetVistrelContext(std::shared_ptr<IVistrelDetectorContext> context)
{
    RunFacade(QYR_VDT_NAME("SetVistrelContext"), [this, &context] {
        auto ours = std::dynamic_pointer_cast<VistrelDetectorContext>(context);
        if (!ours)
            throw KelvoException("Not a valid Vistrel context");
        auto settings = ours->GetServerObject();
        if (m_serverTask) {
            auto task = QueryAs<Vdt::CameraLib::ICameraAcquisitionTask>(m_serverTask.Get());
            auto cameraSettings = QueryAs<Vdt::CameraLib::IAcquisitionCameraContext>(settings.Get());
            if (task && cameraSettings) {
                CallComMethod(task.p, &Vdt::CameraLib::ICameraAcquisitionTask::PutContext, static_cast<IUnknown*>(cameraSettings.p));
                return;
            }
        }
        m_context = ours;
        ours->SetInputFilter(m_inputFilter);
    });
}

#undef QYR_VDT_NAME
#undef QYR_VDT_NARROW

} // namespace Base
} // namespace Qyr::Tem::Kelvo
