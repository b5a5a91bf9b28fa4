// One acquisition task of a camera.
#include "Base/CameraDetectorTask.h"

#include "Base/CameraDetectorContext.h"
#include "Base/Instrument.h"
#include "Base/SharedTypes.h"
#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"
#include "LatencyLib/TimeManager.h"

#include <Keelson/Logging.h>
#include <RaskAcquisitionCameraLib/RaskCameraSettings.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorTaskDetail {

namespace CoreLib = Rask4::Com::RaskAcquisitionCoreLib;
namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;

// The source of the task's warnings and of the failures of its notifications.
constexpr const wchar_t* LogSource = L"CameraTask";

// The warning of a failed server call: "<step>. <description>".
void WarnFailure(const char* operation, const HResultException& failure)
{
    // Only writes the log line: Start and Wait call this from their catch blocks and then throw
    // their own exception type carrying the same description, so logging and reporting stay
    // separate.
    Logging::Logger::GetInstance()->WriteWarning(LogSource, BodyName(operation) + ". " + ToNarrowString(failure.description));
}

// Runs a notification's work; nothing it throws goes back toward the server: a failure is logged
// under the task's source.
template <typename Work>
void Guarded(const char* notification, Work&& work) noexcept
{
    // Guarded is noexcept, so an exception that got past these handlers would end the process.
    // That is why the logging inside each handler has a try block of its own.
    try {
        work();
    } catch (const std::exception& e) {
        // Building the message allocates and the write itself may throw; a failure here is
        // dropped, since nobody is left to report it to.
        try {
            Logging::Logger::GetInstance()->WriteError(LogSource, std::string(notification) + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
        // What lands here is not a std::exception and has no what() to quote, so the log gets a
        // fixed text with the notification's name.
        try {
            Logging::Logger::GetInstance()->WriteError(LogSource, std::string(notification) + " failed due to unknown exception");
        } catch (...) {
        }
    }
}

} // namespace CameraDetectorTaskDetail

namespace Ctd = CameraDetectorTaskDetail;

// Checks for the task interface, creates the sink, installs both callbacks and advises, in that
// order. A server object without IAcquisitionTask leaves m_sink null and construction still
// succeeds: the facade then delivers no notifications, and the methods that need the interface
// fail one by one when they are called.
CameraDetectorTask::CameraDetectorTask(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::CameraDetectorTask";
    try {
        ScopedLog log(name);
        if (!QueryAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get()))
            return;
        auto sink = CreateComEventHandler<CameraDetectorTaskComEventHandler>();
        // m_sink is a plain pointer and owns nothing. This member holds the reference that keeps
        // the sink alive, so it must be set before the local handle goes and kept for as long as
        // m_sink is used.
        m_sinkUnknown = sink->GetUnknown();
        m_sink = sink;
        // Installed before the advise: no notification reaches an uninstalled callback.
        m_sink->SetCallback<CameraDetectorTaskComEventHandler::StateChangedEvent>(
            [this](Ctd::CoreLib::enTaskState state) { OnStateChanged(static_cast<std::int32_t>(state)); });
        // Both lambdas hold a raw this, so they must be cleared before the object goes, both in
        // the destructor and when the advise fails.
        m_sink->SetCallback<CameraDetectorTaskComEventHandler::TaskFailedEvent>(
            [this](std::int32_t hr, const std::string& description) { OnTaskFailed(hr, description); });
        try {
            // The advise runs on the multithreaded apartment, as the unadvise in the destructor
            // does, so both calls on the connection are made from the same apartment.
            MultiThreadedApartment::GetInstance()->Invoke([this] { m_sink->Advise(m_server.Get()); });
        } catch (...) {
            // A constructor that throws gets no destructor call. Without this, a sink still
            // referenced elsewhere would keep callbacks that point at an object that was never
            // finished.
            m_sink->ClearCallbacks();
            throw;
        }
    } catch (...) {
        // The flag is true here and false in the destructor: a failed construction has to reach
        // the caller, a failed teardown must not.
        HandleException(name, true);
    }
}

// Takes the connection down in the reverse of the constructor's order: callbacks first, then the
// unadvise. The signals and the sink reference are members, so they go only after this body has
// ended.
CameraDetectorTask::~CameraDetectorTask()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::~CameraDetectorTask";
    // First of all: a notification running on a server thread finishes here, and none reaches the
    // facade afterwards, also when the server goes on calling after a failed unadvise.
    if (m_sink)
        m_sink->ClearCallbacks();
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                // Asks with QueryAs, so an object that no longer answers for the interface only
                // skips the unadvise instead of raising an error during destruction.
                if (QueryAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // process.
        HandleException(name, false);
    }
}

// Runs on the thread that delivers the server's notification. The state arrives as a plain number
// and is turned back into the server's enumeration for Convert; if Convert throws, Guarded logs it
// and no subscriber is called.
void CameraDetectorTask::OnStateChanged(std::int32_t state)
{
    Ctd::Guarded("Qyr::Tem::Kelvo::Base::CameraDetectorTask::OnStateChanged", [&] {
        // The raw number is logged before the conversion, so it can be found even when the
        // conversion fails. The log line carries the constructor's name, not this method's.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorTask::CameraDetectorTask"), "taskState", static_cast<int>(state));
        const TaskState converted = Convert<Ctd::CoreLib::enTaskState, TaskState>(static_cast<Ctd::CoreLib::enTaskState>(state));
        // Subscribers run one after another on this thread. An exception from one ends the round,
        // so those after it miss this change, and Guarded logs the failure.
        m_stateChanged(converted);
    });
}

// Passes the server's result code and description on unchanged, under the same guard as
// OnStateChanged.
void CameraDetectorTask::OnTaskFailed(std::int32_t hr, const std::string& description)
{
    Ctd::Guarded("Qyr::Tem::Kelvo::Base::CameraDetectorTask::OnTaskFailed", [&] {
        // The code is logged as a signed decimal: E_FAIL, 0x80004005, appears as -2147467259.
        LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorTask::CameraDetectorTask").c_str(), "hr, description",
                      {std::to_string(hr), ToLogString(description)});
        m_taskFailed(hr, description);
    });
}

TaskState CameraDetectorTask::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::GetState", [this] {
        auto task = RequireAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get());
        Ctd::CoreLib::enTaskState state{};
        CallComMethod(task.p, &Ctd::CoreLib::IAcquisitionTask::GetState, &state);
        // Uses the same conversion as OnStateChanged, so a polled state and a notified one have
        // the same meaning.
        return Convert<Ctd::CoreLib::enTaskState, TaskState>(state);
    });
}

bool CameraDetectorTask::IsStartable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::IsStartable", [this] {
        // Asks the server on each call. Start does not consult this answer; it calls the server
        // and reports a refusal as an exception.
        return ReadBoolProperty<Ctd::CoreLib::IAcquisitionTask>(m_server.Get(), &Ctd::CoreLib::IAcquisitionTask::GetIsStartable);
    });
}

// Hands out a copy of the shared pointer made under the lock. The caller then works without the
// lock, and its context stays alive even if SetContext replaces the member meanwhile.
std::shared_ptr<ICameraDetectorContext> CameraDetectorTask::BoundContext() const
{
    std::lock_guard lock(m_contextMutex);
    return m_context;
}

// Records the acquisition with the latency library first, which is where the settling wait
// happens, and starts the server task after it. Reversing the two would start the acquisition
// before the instrument has settled.
void CameraDetectorTask::Start()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::Start", [this] {
        // The context bound through SetContext: a context rebuilt from the server would always
        // carry the mode Disabled. None bound: no settling wait.
        const auto context = BoundContext();
        const LatencyPerformanceMode mode = context ? context->GetLatencyPerformanceMode() : LatencyPerformanceMode::Disabled;
        // With no context bound the mode is Disabled, so this test also guards the use of context
        // in the block below.
        if (mode != LatencyPerformanceMode::Disabled) {
            const std::wstring detector = context->GetDetector().Name();
            LatencyLib::LatencyRecorder::AddAcquisitionOperation(Instrument::GetInstance()->GetLatencyManager(), mode, detector,
                                                                 "CameraDetectorTask");
        }
        // Stands outside the try block, so a task without the interface keeps its own error and is
        // not reported as a camera that did not start.
        auto task = RequireAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get());
        try {
            CallComMethod(task.p, &Ctd::CoreLib::IAcquisitionTask::Start);
        } catch (const HResultException& failure) {
            // Only a failed server call is translated, which lets callers tell a camera that did
            // not start from other errors. Any other exception passes to RunFacade as it is.
            Ctd::WarnFailure("Qyr::Tem::Kelvo::Base::CameraDetectorTask::Start", failure);
            throw KelvoCameraNotStartedException(ToNarrowString(failure.description));
        }
    });
}

// Unlike Start and Wait, Stop and Abort do not translate a failed server call: the exception from
// CallComMethod goes to RunFacade with its own type.
void CameraDetectorTask::Stop()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::Stop", [this] {
        auto task = RequireAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get());
        CallComMethod(task.p, &Ctd::CoreLib::IAcquisitionTask::Stop);
    });
}

void CameraDetectorTask::Abort()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::Abort", [this] {
        auto task = RequireAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get());
        CallComMethod(task.p, &Ctd::CoreLib::IAcquisitionTask::Abort);
    });
}

// Passes no timeout, so how long the calling thread is held is up to the server.
void CameraDetectorTask::Wait()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::Wait", [this] {
        auto task = RequireAs<Ctd::CoreLib::IAcquisitionTask>(m_server.Get());
        try {
            CallComMethod(task.p, &Ctd::CoreLib::IAcquisitionTask::Wait);
        } catch (const HResultException& failure) {
            // A failed wait means no image was made: the caller must not go on to take one.
            Ctd::WarnFailure("Qyr::Tem::Kelvo::Base::CameraDetectorTask::Wait", failure);
            throw KelvoException(ToNarrowString(failure.description));
        }
    });
}

// Connecting does not call the callback: a subscriber hears only of later changes and reads the
// present state with GetState. Callbacks run on the notifying thread, not on the subscriber's.
Subscription CameraDetectorTask::SubscribeTaskStateChanged(std::function<void(TaskState)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

Subscription CameraDetectorTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback)
{
    // The callback is captured by reference and moved inside the lambda, which is fine because the
    // lambda runs before RunFacade returns.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::SubscribeTaskFailed",
                     [this, &callback] { return Subscription(m_taskFailed.connect(std::move(callback))); });
}

std::int32_t CameraDetectorTask::GetNumberOfFrames()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::GetNumberOfFrames", [this] {
        // Frame count and context belong to the camera task interface, not to the one behind
        // GetState and Start. A server task may answer for one and lack the other.
        auto task = RequireAs<Ctd::CameraLib::ICameraAcquisitionTask>(m_server.Get());
        LONG frames = 0;
        CallComMethod(task.p, &Ctd::CameraLib::ICameraAcquisitionTask::GetNumberOfFrames, &frames);
        return static_cast<std::int32_t>(frames);
    });
}

void CameraDetectorTask::SetNumberOfFrames(std::int32_t nrOfFrames)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::SetNumberOfFrames", [this, nrOfFrames] {
        // Logged before the interface is asked for, so the requested value is on record even when
        // the server refuses it.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorTask::SetNumberOfFrames"), "nrOfFrames", static_cast<int>(nrOfFrames));
        auto task = RequireAs<Ctd::CameraLib::ICameraAcquisitionTask>(m_server.Get());
        // No range check is made here: zero or a negative count goes to the server as given, and
        // the server decides.
        CallComMethod(task.p, &Ctd::CameraLib::ICameraAcquisitionTask::PutNumberOfFrames, static_cast<LONG>(nrOfFrames));
    });
}

// Makes a new facade over the server's context on each call, so two calls give two objects, and
// neither is the one bound through SetContext.
std::shared_ptr<ICameraDetectorContext> CameraDetectorTask::GetContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::GetContext", [this]() -> std::shared_ptr<ICameraDetectorContext> {
        auto task = RequireAs<Ctd::CameraLib::ICameraAcquisitionTask>(m_server.Get());
        ATL::CComPtr<IUnknown> context;
        CallComMethod(task.p, &Ctd::CameraLib::ICameraAcquisitionTask::GetContext, &context);
        return std::make_shared<CameraDetectorContext>(context.p);
    });
}

// Binds a context on the server and then remembers the facade for Start. Both steps matter: the
// server does not hold the latency mode, which lives only in the facade.
void CameraDetectorTask::SetContext(std::shared_ptr<ICameraDetectorContext> context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorTask::SetContext", [this, &context] {
        // A null context and another implementation of the interface both give null here, so both
        // end in the same exception.
        auto* ours = dynamic_cast<CameraDetectorContext*>(context.get());
        if (!ours)
            throw KelvoException("Wrong use of CameraDetectorContext");
        auto server = ours->GetServerObject();
        auto task = QueryAs<Ctd::CameraLib::ICameraAcquisitionTask>(m_server.Get());
        auto settings = QueryAs<Ctd::CameraLib::IAcquisitionCameraContext>(server.Get());
        // Both interfaces are checked before anything is changed, so an unsupported pair leaves
        // the old binding in place.
        if (!task || !settings)
            throw KelvoNotSupportedException("Not Supported");
        // The server is told first. If this call throws, m_context still holds the previous
        // context.
        CallComMethod(task.p, &Ctd::CameraLib::ICameraAcquisitionTask::PutContext, static_cast<IUnknown*>(settings.p));
        // Taken only for the swap, not during the server call, so a slow server does not hold up
        // BoundContext.
        std::lock_guard lock(m_contextMutex);
        m_context = std::move(context);
    });
}

MtaComPtr<IUnknown> CameraDetectorTask::GetServerTask() const
{
    return MtaComPtr<IUnknown>(m_server.Get());
}

} // namespace Qyr::Tem::Kelvo::Base
