// An X-ray acquisition task.
#include "Base/EdsTask.h"

#include "Base/ScanConversions.h"
#include "Base/SharedTypes.h"
#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>
#include <RaskAcquisitionEdxLib/IEdxTask.h>
#include <RaskAcquisitionEdxLib/ILiveTimeCriterion.h>
#include <RaskAcquisitionEdxLib/IRealTimeCriterion.h>

namespace Qyr::Tem::Kelvo::Base {

namespace EdsTaskDetail {

namespace CoreLib = Rask4::Com::RaskAcquisitionCoreLib;
namespace EdxLib = Rask4::Com::RaskAcquisitionEdxLib;
using ServerTask = EdxLib::IEdxTask;

// The source of the task's warnings.
constexpr const wchar_t* LogSource = L"EdsTask";

// A new criterion object of `clsid` holding `seconds`, set as the task's criterion.
template <typename Criterion>
void SetTimeCriterion(ServerTask* task, const CLSID& clsid, double seconds)
{
    // A fresh criterion object is made for each call, so changing the time never alters an object
    // given to the task earlier.
    auto criterion = CreateComInstance<Criterion>(clsid);
    if (!criterion)
        throw KelvoNotSupportedException("Not Supported");
    // The time goes in before the task sees the object. If this call fails, SetStopCriterion is
    // not reached and the task is not given a criterion without its time.
    CallComMethod(criterion.p, &Criterion::SetTime, seconds);
    CallComMethod(task, &ServerTask::SetStopCriterion, static_cast<IUnknown*>(criterion.p));
}

// The time of a criterion object through interface Criterion, or false when it lacks it.
template <typename Criterion>
bool ReadTimeCriterion(IUnknown* object, double& seconds)
{
    auto criterion = QueryAs<Criterion>(object);
    // The out argument is left untouched on this path, so the caller can try another interface
    // with the same variable.
    if (!criterion)
        return false;
    CallComMethod(criterion.p, &Criterion::GetTime, &seconds);
    return true;
}

} // namespace EdsTaskDetail

namespace Etd = EdsTaskDetail;

// Sets the task up in a fixed order on the worker apartment: the context collection, then the sink
// and its callbacks, and the advise last, because notifications can start as soon as the server
// knows the sink.
EdsTask::EdsTask(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::EdsTask::EdsTask";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            auto task = RequireAs<Etd::ServerTask>(m_server.Get());
            ATL::CComPtr<IUnknown> contexts;
            CallComMethod(task.p, &Etd::ServerTask::GetDetectorContexts, &contexts);
            m_contexts = std::make_shared<EdsDetectorContextCollection>(contexts.p);
            auto sink = CreateComEventHandler<EdsTaskComEventHandler>();
            m_sinkReference = sink->GetUnknown();
            m_sink = sink;
            // Installed before the advise: no notification reaches an uninstalled callback. The
            // argument-free notification keeps none. A state outside 0 to 2 or a throwing
            // subscriber is logged by the sink, which answers S_OK.
            m_sink->SetCallback<EdsTaskComEventHandler::StateChangedEvent>([this](Etd::CoreLib::enTaskState state) {
                // Logged as the raw number before the conversion, so a state that the conversion
                // refuses still shows up in the log.
                LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::EdsTask::EdsTask"), "taskState", static_cast<int>(state));
                m_stateChanged(Convert<Etd::CoreLib::enTaskState, TaskState>(state));
            });
            // The server's code and description are logged and then passed to the subscribers
            // unchanged.
            m_sink->SetCallback<EdsTaskComEventHandler::TaskFailedEvent>([this](std::int32_t hr, const std::string& description) {
                ::LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::EdsTask::EdsTask").c_str(), "hr, description",
                                {std::to_string(hr), ToLogString(description)});
                m_failed(hr, description);
            });
            // A constructor that throws never gets its destructor run, so the callbacks, which
            // hold this, have to be cleared here. Without that the sink could be left pointing at
            // a task that no longer exists. The exception then goes on to the outer handler.
            try {
                m_sink->Advise(m_server.Get());
            } catch (...) {
                m_sink->ClearCallbacks();
                throw;
            }
        });
    } catch (...) {
        HandleException(name, true);
    }
}

// Works in two steps: the callbacks are cut off first, which needs no server call, and only then
// is the server asked to forget the sink. The null tests cover a task without a sink.
EdsTask::~EdsTask()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::EdsTask::~EdsTask";
    // First of all: a notification running on a server thread finishes here, and none reaches the
    // task afterwards, also when the server goes on calling after a failed unadvise.
    if (m_sink)
        m_sink->ClearCallbacks();
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                // QueryAs is used rather than RequireAs so that a server object which no longer
                // answers to the task interface is passed over and does not raise an error during
                // destruction.
                if (QueryAs<Etd::ServerTask>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // process. The flag is false here, where the constructor passes true.
        HandleException(name, false);
    }
}

// Uses the same conversion as the state notification, so a polled state and a notified one are
// mapped alike.
TaskState EdsTask::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::GetState", [this] {
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        Etd::CoreLib::enTaskState state{};
        CallComMethod(task.p, &Etd::ServerTask::GetState, &state);
        return Convert<Etd::CoreLib::enTaskState, TaskState>(state);
    });
}

bool EdsTask::IsStartable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::IsStartable",
                     [this] { return ReadBoolProperty<Etd::ServerTask>(m_server.Get(), &Etd::ServerTask::GetIsStartable); });
}

// Of the calls that control the task, this is the only one that turns a server failure into an
// exception type of its own, so callers can tell a refused start from other errors.
void EdsTask::Start()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::Start", [this] {
        // Kept outside the inner try, so a missing task interface stays "Not Supported" and is not
        // reported as a scan that did not start.
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        try {
            CallComMethod(task.p, &Etd::ServerTask::Start);
        } catch (const HResultException& failure) {
            // The full text of the failure goes to the log as a warning, because the exception
            // thrown next carries only the server's description.
            Logging::Logger::GetInstance()->WriteWarning(Etd::LogSource, std::string(failure.what()));
            throw KelvoScanNotStartedException(ToNarrowString(failure.description));
        }
    });
}

// Stop and Abort differ only in the server method they call; what each does to a running
// acquisition is decided there.
void EdsTask::Stop()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::Stop", [this] {
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        CallComMethod(task.p, &Etd::ServerTask::Stop);
    });
}

void EdsTask::Abort()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::Abort", [this] {
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        CallComMethod(task.p, &Etd::ServerTask::Abort);
    });
}

// No timeout is passed, so how long this takes is up to the server.
void EdsTask::Wait()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::Wait", [this] {
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        CallComMethod(task.p, &Etd::ServerTask::Wait);
    });
}

// Connects the callback to the signal raised by the sink's state notification, after the state has
// been converted to TaskState. The returned Subscription wraps that connection.
Subscription EdsTask::SubscribeTaskStateChanged(std::function<void(TaskState)> callback)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsTask::SubscribeTaskStateChanged",
                     [&] { return Subscription(m_stateChanged.connect(std::move(callback))); });
}

// The callback receives the server's result code and description as they arrived, without
// conversion.
Subscription EdsTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::EdsTask::SubscribeTaskFailed",
                     [&] { return Subscription(m_failed.connect(std::move(callback))); });
}

void EdsTask::SetStopCriterion(const StopCriterionParameters& criterion)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::SetStopCriterion", [this, &criterion] {
        ::LogFuncParams(BodyName("Qyr::Tem::Kelvo::Base::EdsTask::SetStopCriterion").c_str(), "stopCriterion",
                        {ValueToString(criterion)});
        // Only Real and Live use stopTime. For example, Live with 30.0 creates a live-time
        // criterion, sets its time to 30.0 and gives it to the task.
        switch (criterion.stopCriterion) {
        case StopCriterion::None: {
            auto task = RequireAs<Etd::ServerTask>(m_server.Get());
            // None is expressed as a null criterion object; stopTime is not looked at.
            CallComMethod(task.p, &Etd::ServerTask::SetStopCriterion, static_cast<IUnknown*>(nullptr));
            break;
        }
        case StopCriterion::Real: {
            auto task = RequireAs<Etd::ServerTask>(m_server.Get());
            Etd::SetTimeCriterion<Etd::EdxLib::IRealTimeCriterion>(task.p, Etd::EdxLib::CLSID_RealTimeCriterion, criterion.stopTime);
            break;
        }
        case StopCriterion::Live: {
            auto task = RequireAs<Etd::ServerTask>(m_server.Get());
            Etd::SetTimeCriterion<Etd::EdxLib::ILiveTimeCriterion>(task.p, Etd::EdxLib::CLSID_LiveTimeCriterion, criterion.stopTime);
            break;
        }
        // The task interface is requested inside each case, so an unlisted value makes no server
        // call and leaves the task's criterion as it was.
        default:
            break;   // nothing is sent
        }
    });
}

// The kind of criterion is recognised by the interface its object offers, the reverse of
// SetStopCriterion: a real-time object holding 12.5 reads back as Real with 12.5.
StopCriterionParameters EdsTask::GetStopCriterion()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::EdsTask::GetStopCriterion", [this] {
        auto task = RequireAs<Etd::ServerTask>(m_server.Get());
        ATL::CComPtr<IUnknown> object;
        CallComMethod(task.p, &Etd::ServerTask::GetStopCriterion, &object);
        StopCriterionParameters result;
        double seconds = 0.0;
        // The real-time interface is asked first: an object offering both reads as Real.
        if (Etd::ReadTimeCriterion<Etd::EdxLib::IRealTimeCriterion>(object.p, seconds))
            result = {StopCriterion::Real, seconds};
        else if (Etd::ReadTimeCriterion<Etd::EdxLib::ILiveTimeCriterion>(object.p, seconds))
            result = {StopCriterion::Live, seconds};
        // An object with neither time interface leaves result as it was default-constructed, and
        // no error is raised.
        return result;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
