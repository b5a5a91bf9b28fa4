// A STEM scan task.
#include "Base/ScanTask.h"

#include "Base/ScanConversions.h"
#include "Base/ScanPosition.h"
#include "Base/ServerValues.h"
#include "Base/SharedTypes.h"
#include "Base/TableConversions.h"
#include "Core/CallPattern.h"
#include "Core/EnumCast.h"
#include "Core/FacadeLog.h"

#include <Keelson/Logging.h>
#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionScanLib/IScanTask.h>
#include <Velloran/Velloran.h>

#include <sstream>

// Pairs the server's scan states with ScanState over the values 0 to 3, both ends included.
// ToScanState relies on this pairing for polled states and for events alike, so a state numbered 4
// would need a wider range here as well as a new enumerator.
QYR_ENUM_CAST_RANGE(Qyr::Tem::Kelvo::ScanState, Qyr::Tem::Rask4::Com::RaskAcquisitionScanLib::enScanState, 0, 3);

namespace Qyr::Tem::Kelvo::Base {

namespace ScanTaskDetail {

namespace CoreLib = Rask4::Com::RaskAcquisitionCoreLib;
using ServerTask = Rask4::Com::RaskAcquisitionScanLib::IScanTask;
using GenericTask = CoreLib::IAcquisitionTask;

// The source of the task's warnings.
constexpr const wchar_t* LogSource = L"ScanTask";

void Warn(const std::string& text) { Logging::Logger::GetInstance()->WriteWarning(LogSource, text); }

// "transform(m11,m12,m13,m21,m22,m23)", each number as a stream writes it by default.
std::string TransformText(const Imaging::transform& t)
{
    // Default stream formatting keeps six significant digits: 0.123456789 is logged as 0.123457.
    // Only the log text is shortened; the server matrix is written from the transform itself.
    std::ostringstream text;
    text << "transform(" << t.m11 << ',' << t.m12 << ',' << t.m13 << ',' << t.m21 << ',' << t.m22 << ',' << t.m23 << ')';
    return text.str();
}

std::string PositionText(const ScanPositionParameters& p)
{
    // For a cycle of -1, index 0 and sub-pattern cycle 1 the text is
    // "ScanPositionParameters{patternRepeatCycle = -1, subPatternIndex =0, subPatternRepeatCycle
    // =1}". The log thus shows the signed cycle, not the unsigned value the server receives.
    return "ScanPositionParameters{patternRepeatCycle = " + std::to_string(p.patternRepeatCycle) + ", subPatternIndex =" +
           std::to_string(p.subPatternIndex) + ", subPatternRepeatCycle =" + std::to_string(p.subPatternRepeatCycle) + "}";
}

// The server hands states over as plain LONG. The inner cast only restores the server's enum type,
// which enum_cast needs to find the range declared above.
ScanState ToScanState(LONG value) { return enum_cast<ScanState>(static_cast<Rask4::Com::RaskAcquisitionScanLib::enScanState>(value)); }

} // namespace ScanTaskDetail

namespace Std = ScanTaskDetail;

// Accepts a server object without the scan-task interface. Such a task keeps m_contexts and m_sink
// null; the operations that need only the generic task interface remain usable, and those that
// require the scan-task interface fail when called.
ScanTask::ScanTask(IUnknown* server) : m_server(server)
{
    auto task = QueryAs<Std::ServerTask>(server);
    if (!task)
        return;   // no scan-task interface: no collection, no sink
    ATL::CComPtr<IUnknown> contexts;
    CallComMethod(task.p, &Std::ServerTask::GetDetectorContexts, &contexts);
    // Made once and never replaced, so references given out by GetScanningDetectorContexts stay
    // valid as long as the task lives.
    m_contexts = std::make_shared<ScanningDetectorContextCollection>(contexts.p);
    auto sink = CreateComEventHandler<ScanTaskComEventHandler>();
    // m_sinkReference is the counted reference that keeps the sink alive; m_sink is a plain
    // pointer to the same object, kept for the calls that are not part of its COM interface. The
    // two must be set together, and m_sink must not be used once the reference is gone.
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise: no notification is lost between the two. The further
    // notification keeps no callback.
    m_sink->SetCallback<2>([this](LONG state) { m_scanStateChanged(Std::ToScanState(state)); });
    // The numbers match the sink's Deliver calls: 1 is task state, 2 scan state, 3 failure. Slots
    // 1 and 2 both take a LONG, so swapping them would compile and send task states to the
    // scan-state signal. The sink widened the enum to LONG; the cast here undoes that before the
    // conversion.
    m_sink->SetCallback<1>([this](LONG state) {
        m_taskStateChanged(Convert<Std::CoreLib::enTaskState, TaskState>(static_cast<Std::CoreLib::enTaskState>(state)));
    });
    // Failures take a detour through OnTaskFailed, which waits for the server's task before
    // raising the signal.
    m_sink->SetCallback<3>([this](std::int32_t code, const std::string& description) { OnTaskFailed(code, description); });
    try {
        m_sink->Advise(server);
    } catch (...) {
        // When a constructor throws, the destructor does not run, so the clean-up has to happen
        // here. The callbacks capture this, and anyone still holding a reference to the sink could
        // otherwise call into a task that was never completed.
        m_sink->ClearCallbacks();
        throw;
    }
}

ScanTask::~ScanTask()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ScanTask::~ScanTask";
    // Clearing comes before the unadvise and outside the try block, so it does not depend on the
    // apartment call succeeding.
    if (m_sink)
        m_sink->ClearCallbacks();   // from here on no notification reaches this task
    try {
        ScopedLog log(name);
        if (m_sink)
            MultiThreadedApartment::GetInstance()->Invoke([this] {
                // Unadvise is attempted only while the server object still answers for the
                // scan-task interface, the same condition under which the constructor subscribed.
                if (QueryAs<Std::ServerTask>(m_server.Get()))
                    m_sink->Unadvise(m_server.Get());
            });
    } catch (...) {
        // Destructors are noexcept by default: an exception leaving this one would end the
        // process, so a failed unadvise has to be dealt with here.
        HandleException(name, false);
    }
}

// On the notification's thread: the failure is passed on once the server's task has finished.
void ScanTask::OnTaskFailed(std::int32_t code, const std::string& description)
{
    auto task = RequireAs<Std::ServerTask>(m_server.Get());
    // The event's code stands unless the wait fails, in which case the wait's HRESULT replaces it.
    // If the event brings 0x80004005 and the wait succeeds, subscribers get -2147467259; if the
    // wait fails with 0x8000FFFF, they get -2147418113.
    std::int32_t reported = code;
    try {
        CallComMethod(static_cast<Std::GenericTask*>(task.p), &Std::GenericTask::Wait);
    } catch (const HResultException& failure) {
        // The wait's own description goes only to this warning. Subscribers are given the event's
        // description in either case.
        Std::Warn(BodyName("Qyr::Tem::Kelvo::Base::ScanTask::ScanTask") + ". " + ToNarrowString(failure.description));
        reported = static_cast<std::int32_t>(failure.hresult);
    }
    m_failed(reported, description);
}

TaskState ScanTask::GetState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::GetState", [this] {
        // Asks for the generic task interface only, so the state can also be read from a task that
        // has no scan-task interface.
        auto task = RequireAs<Std::GenericTask>(m_server.Get());
        Std::CoreLib::enTaskState state{};
        CallComMethod(task.p, &Std::GenericTask::GetState, &state);
        return Convert<Std::CoreLib::enTaskState, TaskState>(state);
    });
}

bool ScanTask::IsStartable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::IsStartable",
                     [this] { return ReadBoolProperty<Std::GenericTask>(m_server.Get(), &Std::GenericTask::GetIsStartable); });
}

void ScanTask::Start()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Start", [this] {
        // Kept outside the try block: a missing interface is a different failure and must not be
        // reported as a scan that did not start.
        auto task = RequireAs<Std::GenericTask>(m_server.Get());
        try {
            CallComMethod(task.p, &Std::GenericTask::Start);
        } catch (const HResultException& failure) {
            const std::string text = failure.what();
            Std::Warn(BodyName("Qyr::Tem::Kelvo::Base::ScanTask::Start") + ": " + text);
            // A separate exception type lets callers tell a refused start from other failures. It
            // carries the same text as the warning.
            throw KelvoScanNotStartedException(text);
        }
    });
}

void ScanTask::Stop()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Stop", [this] {
        auto task = RequireAs<Std::GenericTask>(m_server.Get());
        CallComMethod(task.p, &Std::GenericTask::Stop);
    });
}

void ScanTask::Abort()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Abort", [this] {
        auto task = RequireAs<Std::GenericTask>(m_server.Get());
        CallComMethod(task.p, &Std::GenericTask::Abort);
    });
}

// A failed wait is warned of and raised: callers must not go on to read frames that never came.
void ScanTask::Wait()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Wait", [this] {
        auto task = RequireAs<Std::GenericTask>(m_server.Get());
        try {
            CallComMethod(task.p, &Std::GenericTask::Wait);
        } catch (const HResultException& failure) {
            Std::Warn(BodyName("Qyr::Tem::Kelvo::Base::ScanTask::Wait") + ". " + ToNarrowString(failure.description));
            // Raises the server's description alone, where Start passes on the whole what() text.
            throw KelvoException(ToNarrowString(failure.description));
        }
    });
}

Subscription ScanTask::SubscribeTaskStateChanged(std::function<void(TaskState)> callback)
{
    // Connecting touches no server object, so it also succeeds on a task without a sink; the
    // callback is then simply never called. The returned Subscription holds the connection.
    return Subscription(m_taskStateChanged.connect(std::move(callback)));
}

Subscription ScanTask::SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ScanTask::SubscribeTaskFailed",
                     [&] { return Subscription(m_failed.connect(std::move(callback))); });
}

Subscription ScanTask::SubscribeScanStateChanged(std::function<void(ScanState)> callback)
{
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ScanTask::SubscribeScanStateChanged",
                     [&] { return Subscription(m_scanStateChanged.connect(std::move(callback))); });
}

ScanState ScanTask::GetScanState()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::GetScanState", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        LONG state = 0;
        CallComMethod(task.p, &Std::ServerTask::GetScanState, &state);
        // A polled state takes the same conversion as one delivered by an event, so both report
        // the same ScanState for the same server value.
        return Std::ToScanState(state);
    });
}

void ScanTask::SetScanPattern(const ScanPattern& pattern)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::SetScanPattern", [this, &pattern] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        MtaComPtr<Velloran::IPattern> converted = ConvertScanPatternToCom(pattern);   // kind none: null
        // The local pointer keeps the new renderer object alive until the server call has
        // returned.
        CallComMethod(task.p, &Std::ServerTask::SetPattern, static_cast<IUnknown*>(converted.Get()));
    });
}

ScanPattern ScanTask::GetScanPattern()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::GetScanPattern", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        ATL::CComPtr<IUnknown> object;
        CallComMethod(task.p, &Std::ServerTask::GetPattern, &object);
        // Three outcomes follow: no object at all gives the default pattern, an object with the
        // pattern interface is converted, and an object without it is refused. Testing the query
        // result alone would confuse the first case with the last.
        auto pattern = QueryAs<Velloran::IPattern>(object.p);
        if (object && !pattern)
            throw KelvoException("Unsupported scan pattern");
        return ConvertScanPatternFromCom(pattern.p);
    });
}

// The server's answer is checked: a refused end position raises.
void ScanTask::SetEndPosition(const ScanPositionParameters& position)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::SetEndPosition", [this, &position] {
        ::LogFuncParams("Qyr::Tem::Kelvo::Base::ScanTask::SetEndPosition", "position", {Std::PositionText(position)});
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        // A fresh position object is filled for each call and handed over last. If a setter fails,
        // the exception leaves before SetEndPosition is reached and the task's end position is
        // untouched.
        ScanPosition scanPosition;
        // The field is signed, the position's value unsigned: -1 arrives as 4294967295.
        scanPosition.SetPatternRepeatCycle(static_cast<std::uint32_t>(position.patternRepeatCycle));
        scanPosition.SetSubPatternIndex(position.subPatternIndex);
        scanPosition.SetSubPatternRepeatCycle(position.subPatternRepeatCycle);
        auto serverPosition = scanPosition.GetScanPosition();
        CallComMethod(task.p, &Std::ServerTask::SetEndPosition, static_cast<IUnknown*>(serverPosition.Get()));
    });
}

IScanningDetectorContextCollection& ScanTask::GetScanningDetectorContexts()
{
    // Null only for a task built without the scan-task interface. The collection is returned by
    // reference and belongs to the task, so callers must not use it after the task is destroyed.
    if (!m_contexts)
        throw KelvoNotSupportedException("Not Supported");
    return *m_contexts;
}

Imaging::transform ScanTask::GetScanTransformation()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::GetScanTransformation", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(task.p, &Std::ServerTask::GetTransformation, &matrix);
        // A call that succeeds may still deliver no matrix, so the pointer is tested before it is
        // read.
        if (!matrix)
            throw std::runtime_error("COM pointer is null");
        const Types::Matrix2x3 m = ReadServerMatrix2x3(matrix.p);
        // Filled by position, first row then second: a13 becomes m13 and a21 becomes m21.
        // SetScanTransformation uses the same order, and the two must stay in step for a
        // transformation to survive a round trip.
        return Imaging::transform{m.a11, m.a12, m.a13, m.a21, m.a22, m.a23};
    });
}

void ScanTask::SetScanTransformation(const Imaging::transform& transfrom)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::SetScanTransformation", [this, &transfrom] {
        ::LogFuncParams("Qyr::Tem::Kelvo::Base::ScanTask::SetScanTransformation", "transfrom", {Std::TransformText(transfrom)});
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        // Writes into a new matrix instead of the one the task holds, so a failure halfway through
        // leaves the current transformation unchanged.
        MtaComPtr<ServerMatrix> matrix = NewServerMatrix();
        WriteServerMatrix2x3(matrix.Get(), Types::Matrix2x3{transfrom.m11, transfrom.m12, transfrom.m13, transfrom.m21, transfrom.m22, transfrom.m23});
        CallComMethod(task.p, &Std::ServerTask::SetTransformation, static_cast<IUnknown*>(matrix.Get()));
    });
}

void ScanTask::Synchronize()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Synchronize", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        CallComMethod(task.p, &Std::ServerTask::Synchronize);
    });
}

void ScanTask::Continue()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::Continue", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        CallComMethod(task.p, &Std::ServerTask::Continue);
    });
}

// The loop time's HRESULT is checked: a failed read is not 0.
double ScanTask::GetLoopTime()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanTask::GetLoopTime", [this] {
        auto task = RequireAs<Std::ServerTask>(m_server.Get());
        ATL::CComPtr<IUnknown> object;
        CallComMethod(task.p, &Std::ServerTask::GetPattern, &object);
        auto pattern = QueryAs<Velloran::IPattern>(object.p);
        // Stricter than GetScanPattern: a task with no pattern raises here too, since there is
        // nothing to ask for a loop time.
        if (!pattern)
            throw KelvoException("Unsupported scan pattern");
        double seconds = 0.0;
        CallComMethod(pattern.p, &Velloran::IPattern::GetLoopTime, &seconds);
        return seconds;
    });
}

} // namespace Qyr::Tem::Kelvo::Base
