// The settling-time manager and recorder.
#include "LatencyLib/TimeManager.h"

#include <Keelson/Logging.h>
#include <QyrClock/Clock.h>
#include <libloaderapi.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace Qyr::Tem::Kelvo::LatencyLib {

namespace ManagerDetail {
// Works out how long an acquisition must wait for earlier operations to settle. LatencyRecorder
// turns calls into records for TimeManager, which looks up each duration in the storage and adds
// the action to the timed list. For an acquisition the manager also adds its sub-tasks, retries
// actions that had no duration and asks the list for the wait, which the recorder then sleeps.
// Storage, list and state keywords share one mutex, and the storage tables start empty until
// LoadConfiguration fills them.
void Warn(const std::string& message) { Logging::Logger::GetInstance()->WriteWarning(L"LatencyLib", message); }
void Inform(const std::string& message) { Logging::Logger::GetInstance()->WriteInfo(L"LatencyLib", message); }
} // namespace ManagerDetail

bool ProbeTimeData::Equals(const IProbeTimeData& other) const
{
    const auto* same = dynamic_cast<const ProbeTimeData*>(&other);
    // Waits less than 1e-9 seconds apart count as equal, so rounding does not matter: 0.1 + 0.2
    // equals 0.3 here.
    return same && std::abs(same->m_wait - m_wait) < 1e-9;
}

TimeManager::TimeManager()
{
    m_timedActions = std::make_unique<TimedActionsList>();
    m_storage = std::make_unique<LatencyDataStorage>();
}

TimeManager::~TimeManager() { m_timedActions->Clear(); }

void TimeManager::AddMicroscopeOperation(const std::unique_ptr<IMicroscopeOperationRecord>& record)
{
    std::lock_guard lock(m_mutex);
    const double duration = AddSubTask(*record);
    ManagerDetail::Inform("Recorded microscope operation " + FormatState(record->GetState()) + ", settling for " +
                          FormatDuration(duration) + " seconds");
}

// The caller must hold m_mutex, as both callers do; std::mutex cannot be locked twice by one
// thread, so no lock is taken here. When the lookup throws LatencyLibException, the action is
// still stored, without a duration, so that ComputeProbeTime can retry it with the mode added. The
// 0 returned then means "not known".
double TimeManager::AddSubTask(const IMicroscopeOperationRecord& record)
{
    double duration = 0;
    try {
        duration = m_storage->GetOperationLatency(record.GetState());
    } catch (const LatencyLibException&) {
        m_timedActions->AddWithoutDuration(record);
        return 0;
    }
    m_timedActions->AddWithDuration(record, duration);
    return duration;
}

std::unique_ptr<IProbeTimeData> TimeManager::ComputeProbeTime(const std::unique_ptr<IAcquisitionOperationRecord>& record)
{
    std::lock_guard lock(m_mutex);
    const State state = record->GetState();
    double offset = 0;
    try {
        // A missing acquisition latency is not fatal: the offset stays 0 and the wait comes from
        // the actions alone.
        offset = m_storage->GetAcquisitionLatency(state);
    } catch (const LatencyLibException&) {
        ManagerDetail::Warn("No duration data were loaded for state: " + FormatState(state));
    }
    double sum = 0;
    // Sub-tasks are timed one after another. For a record at 100.0 and durations 0.5 and 0.2 they
    // are stamped 100.0 and 100.5; one without a known duration adds 0, so the next gets the same
    // stamp.
    for (const auto& subTask : m_storage->GetSubTasks(state)) {
        auto subRecord = CreateMicroscopeOperationRecord(record->GetTimeStamp() + sum, subTask, record->GetSubTaskState(subTask));
        sum += AddSubTask(*subRecord);
    }
    // Sub-tasks have been added by now even in this mode. Expired actions are removed here because
    // the return skips ComputeWait, which otherwise does it.
    if (record->GetPerformanceMode() == Disabled) {
        m_timedActions->RemoveExpired(record->GetTimeStamp());
        return std::make_unique<ProbeTimeData>(0.0);
    }
    const std::wstring modeName = WidenKey(PerformanceModeName(record->GetPerformanceMode()));
    // The loop runs over copies, which is what allows it to add to the list on the way.
    for (const auto& action : m_timedActions->GetActionsWithoutDuration()) {
        State withMode = action->GetState();
        withMode.insert(modeName);
        try {
            const double duration = m_storage->GetOperationLatency(withMode);
            // The identifier is null because the action's state already holds the operation name.
            // The new entry gets a lifetime of 0.0 instead of its duration, and the entry without
            // a duration stays in the list, so a later acquisition in another mode looks it up
            // afresh.
            auto again = CreateMicroscopeOperationRecord(action->GetTimeStamp(), nullptr, withMode);
            m_timedActions->AddWithDuration(*again, duration, 0.0);
        } catch (const LatencyLibException&) {
            // The lookup that failed used the action's state with the mode: that state is named.
            ManagerDetail::Warn("No duration data were loaded for state: " + FormatState(withMode));
        }
    }
    const double wait = m_timedActions->ComputeWait(record->GetTimeStamp(), offset);
    ManagerDetail::Inform("Computed wait duration: " + FormatDuration(wait));
    return std::make_unique<ProbeTimeData>(wait);
}

void TimeManager::LoadConfiguration(const std::wstring& name)
{
    std::lock_guard lock(m_mutex);
    // The name is stored first and therefore stays even if Reload throws. The lock is held during
    // the read, so no lookup runs while the tables change.
    m_configurationName = name;
    m_storage->Reload(MakeConfigurationFilePath(name));
}

void TimeManager::AddState(const std::wstring& keyword)
{
    std::lock_guard lock(m_mutex);
    m_states.insert(keyword);
}

void TimeManager::RemoveState(const std::wstring& keyword)
{
    std::lock_guard lock(m_mutex);
    m_states.erase(keyword);
}

// Returns a copy made under the lock; later AddState and RemoveState calls do not affect it.
State TimeManager::GetStates()
{
    std::lock_guard lock(m_mutex);
    return m_states;
}

std::wstring GetModuleFolder()
{
    static const int anchor = 0;   // an address inside this module
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the call take the pointer as an address instead of a module name.
    // UNCHANGED_REFCOUNT leaves the module's reference count alone, so the handle must not be
    // freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&anchor), &module))
        throw LatencyLibException("Dll path was not determined - unable to create the data storage.");
    // The whole path, however long: the buffer grows until the name fits.
    std::vector<wchar_t> buffer(260);
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throw LatencyLibException("Dll path was not determined - unable to create the data storage.");
        // A truncated path makes the call return the buffer size, so 260 in a buffer of 260 fails
        // this test and the size doubles to 520. The separator is kept in the result because the
        // file name is appended directly.
        if (length < buffer.size() - 1) {
            const std::wstring path(buffer.data(), length);
            const auto separator = path.find_last_of(L"\\/");
            return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring MakeConfigurationFilePath(const std::wstring& name)
{
    return GetModuleFolder() + L"Kelvo.LatencyLib.Configuration." + name + L".xml";
}

void LatencyRecorder::AddMicroscopeOperation(std::string component, std::string operation)
{
    const std::shared_ptr<IOperationId> id(CreateOperationId(WidenKey(MakeOperationKey(std::move(component), std::move(operation)))));
    // GetStates takes and releases the manager's lock by itself, so the states are a snapshot from
    // just before the operation is added.
    const State states = m_manager->GetStates();
    const double now = Now();
    const auto record = CreateMicroscopeOperationRecord(now, id, states);
    m_manager->AddMicroscopeOperation(record);
}

void LatencyRecorder::AddAcquisitionOperation(std::shared_ptr<ITimeManager> manager, std::int32_t performanceMode,
                                              const std::wstring& detectorName, const std::string& taskName)
{
    const std::shared_ptr<IAcquisitionOperationId> id(CreateAcquisitionOperationId(WidenKey(taskName), detectorName));
    const State states = manager->GetStates();
    // The wait is measured from this stamp, which is taken before ComputeProbeTime queues for the
    // lock.
    const double now = Now();
    const auto record = CreateAcquisitionOperationRecord(now, performanceMode, id, states);
    WaitForAcquisition(manager, record);
}

void LatencyRecorder::WaitForAcquisition(const std::shared_ptr<ITimeManager>& manager,
                                         const std::unique_ptr<IAcquisitionOperationRecord>& record)
{
    // Returning before ComputeProbeTime means that a disabled acquisition made through the
    // recorder adds no sub-tasks and removes no expired actions.
    if (record->GetPerformanceMode() == Disabled)
        return;
    const double wait = manager->ComputeProbeTime(record)->GetWaitDuration();
    ManagerDetail::Inform("Initiating thread sleeping for " + FormatDuration(wait) + " seconds");
    // Written as a negation so that NaN returns here as well as zero and negative waits.
    if (!(wait > 0))
        return;
    // A steady sleep of the duration (a clock set back does not lengthen it), its count clamped
    // so that no wait overflows.
    using Seconds = std::chrono::duration<double>;
    // The limit is about 146 years. The comparison is made in floating point, before the cast,
    // since a larger value could overflow the nanosecond count; infinity takes the clamped branch.
    const auto limit = std::chrono::duration_cast<Seconds>(std::chrono::nanoseconds::max() / 2);
    const auto duration = Seconds(wait) < limit ? std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(wait))
                                                : std::chrono::nanoseconds::max() / 2;
    Clock::SleepFor(duration);
}

} // namespace Qyr::Tem::Kelvo::LatencyLib
