// A recording over a camera acquisition task.
#include "Base/CameraDetectorRecordingTask.h"

#include "Base/CameraDetectorRecordingContext.h"
#include "Base/SharedTypes.h"
#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>

namespace Qyr::Tem::Kelvo::Base {

namespace CameraDetectorRecordingTaskDetail {
namespace CameraLib = Rask4::Com::RaskAcquisitionCameraLib;
using Task = CameraLib::ICameraRecordingTask;
using Context = CameraLib::ICameraRecordingContext;
} // namespace CameraDetectorRecordingTaskDetail

namespace Crt = CameraDetectorRecordingTaskDetail;

CameraDetectorRecordingTask::CameraDetectorRecordingTask(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::CameraDetectorRecordingTask";
    try {
        ScopedLog log(name);
        if (!QueryAs<Crt::Task>(m_server.Get()))
            throw KelvoNotSupportedException("Not Supported");
        auto sink = CreateComEventHandler<CameraDetectorRecordingTaskComEventHandler>();
        m_sinkUnknown = sink->GetUnknown();
        m_sink = sink;
        // Installed before the advise: no notification reaches an uninstalled callback.
        m_sink->SetCallback<CameraDetectorRecordingTaskComEventHandler::RecordingStateChangedEvent>(
            [this](std::int32_t state, const std::wstring& text) { OnRecordingStateChanged(state, text); });
        try {
            MultiThreadedApartment::GetInstance()->Invoke([this] { m_sink->Advise(m_server.Get()); });
        } catch (...) {
            m_sink->ClearCallbacks();
            throw;
        }
    } catch (...) {
        HandleException(name, true);
    }
}

CameraDetectorRecordingTask::~CameraDetectorRecordingTask()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::~CameraDetectorRecordingTask";
    // First of all: a notification running on a server thread finishes here, and none reaches the
    // facade (its signal) afterwards, also when the server goes on calling after a failed unadvise.
    if (m_sink)
        m_sink->ClearCallbacks();
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                if (QueryAs<Crt::Task>(m_server.Get())) {
                    try {
                        m_sink->Unadvise(m_server.Get());
                    } catch (const HResultException&) {
                    }
                }
            });
    } catch (...) {
        HandleException(name, false);
    }
}

// Runs on the server's thread; what it throws is logged by the sink under "CameraRecordingTask".
void CameraDetectorRecordingTask::OnRecordingStateChanged(std::int32_t state, const std::wstring& text)
{
    LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::CameraDetectorRecordingTask"), "recordingTaskState",
                  static_cast<int>(state));
    const auto converted = Convert<Crt::CameraLib::enRecordingTaskState, CameraRecordingTaskState>(static_cast<Crt::CameraLib::enRecordingTaskState>(state));
    m_stateChanged(converted, text);
}

void CameraDetectorRecordingTask::StartRecord()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::StartRecord", [this] {
        auto task = RequireAs<Crt::Task>(m_server.Get());
        try {
            CallComMethod(task.p, &Crt::Task::StartRecord);
        } catch (const HResultException& failure) {
            Logging::Logger::GetInstance()->WriteWarning(
                L"CameraRecordingTask", BodyName("Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::StartRecord") + ". " +
                                            ToNarrowString(failure.description));
            throw KelvoCameraNotStartedException(ToNarrowString(failure.description));
        }
    });
}

void CameraDetectorRecordingTask::StartPreRecord()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::StartPreRecord", [this] {
        auto task = RequireAs<Crt::Task>(m_server.Get());
        CallComMethod(task.p, &Crt::Task::StartPreRecord);
    });
}

void CameraDetectorRecordingTask::StopRecording()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::StopRecording", [this] {
        auto task = RequireAs<Crt::Task>(m_server.Get());
        CallComMethod(task.p, &Crt::Task::StopRecording);
    });
}

CameraRecordingTaskState CameraDetectorRecordingTask::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::GetState", [this] {
        auto task = RequireAs<Crt::Task>(m_server.Get());
        Crt::CameraLib::enRecordingTaskState state{};
        CallComMethod(task.p, &Crt::Task::GetState, &state);
        return Convert<Crt::CameraLib::enRecordingTaskState, CameraRecordingTaskState>(state);
    });
}

std::shared_ptr<ICameraDetectorRecordingContext> CameraDetectorRecordingTask::GetRecordingContext()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::GetRecordingContext",
                     [this]() -> std::shared_ptr<ICameraDetectorRecordingContext> {
                         auto task = RequireAs<Crt::Task>(m_server.Get());
                         ATL::CComPtr<IUnknown> context;
                         CallComMethod(task.p, &Crt::Task::GetRecordingContext, &context);
                         return std::make_shared<CameraDetectorRecordingContext>(context.p);
                     });
}

void CameraDetectorRecordingTask::SetRecordingContext(std::shared_ptr<ICameraDetectorRecordingContext> context)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::CameraDetectorRecordingTask::SetRecordingContext", [this, &context] {
        auto* own = dynamic_cast<CameraDetectorRecordingContext*>(context.get());
        if (!own)
            throw KelvoException("Wrong use of ICameraDetectorRecordingContext");
        const MtaComPtr<IUnknown> server = own->GetServerContext();
        auto task = RequireAs<Crt::Task>(m_server.Get());
        auto typed = RequireAs<Crt::Context>(server.Get());
        CallComMethod(task.p, &Crt::Task::PutRecordingContext, static_cast<IUnknown*>(typed.p));
    });
}

Subscription CameraDetectorRecordingTask::SubscribeRecordingTaskStateChanged(std::function<void(CameraRecordingTaskState, const std::wstring&)> callback)
{
    return Subscription(m_stateChanged.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base
