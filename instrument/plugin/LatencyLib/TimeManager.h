#pragma once
// The settling-time manager and the recorder through which facades record operations and
// acquisitions wait.

#include "LatencyLib/LatencyDataStorage.h"
#include "LatencyLib/TimedActions.h"

#include <mutex>

namespace Qyr::Tem::Kelvo::LatencyLib {

class ProbeTimeData final : public IProbeTimeData {
public:
    explicit ProbeTimeData(double wait) : m_wait(wait) {}
    double GetWaitDuration() const override { return m_wait; }
    bool Equals(const IProbeTimeData& other) const override;
    bool NotEquals(const IProbeTimeData& other) const override { return !Equals(other); }

private:
    double m_wait;
};

// Every operation runs under the manager's one lock; the sleep of an acquisition is outside it.
class TimeManager final : public ITimeManager {
public:
    TimeManager();
    ~TimeManager() override;

    void AddMicroscopeOperation(const std::unique_ptr<IMicroscopeOperationRecord>& record) override;
    std::unique_ptr<IProbeTimeData> ComputeProbeTime(const std::unique_ptr<IAcquisitionOperationRecord>& record) override;
    void LoadConfiguration(const std::wstring& name) override;
    void AddState(const std::wstring& keyword) override;
    void RemoveState(const std::wstring& keyword) override;
    State GetStates() override;

private:
    double AddSubTask(const IMicroscopeOperationRecord& record);

    std::mutex m_mutex;
    std::unique_ptr<ILatencyDataStorage> m_storage;
    std::unique_ptr<ITimedActionsList> m_timedActions;
    std::wstring m_configurationName;
    State m_states;
};

class LatencyRecorder {
public:
    explicit LatencyRecorder(std::shared_ptr<ITimeManager> manager) : m_manager(std::move(manager)) {}
    void AddMicroscopeOperation(std::string component, std::string operation);
    static void AddAcquisitionOperation(std::shared_ptr<ITimeManager> manager, std::int32_t performanceMode,
                                        const std::wstring& detectorName, const std::string& taskName);
    static void WaitForAcquisition(const std::shared_ptr<ITimeManager>& manager,
                                   const std::unique_ptr<IAcquisitionOperationRecord>& record);

private:
    std::shared_ptr<ITimeManager> m_manager;
};

// The folder of the plug-in module with its trailing separator (the whole path, any length).
std::wstring GetModuleFolder();
// The folder, "Kelvo.LatencyLib.Configuration.", the name and ".xml".
std::wstring MakeConfigurationFilePath(const std::wstring& name);

} // namespace Qyr::Tem::Kelvo::LatencyLib
