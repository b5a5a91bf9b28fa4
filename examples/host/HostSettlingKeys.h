#pragma once
// A settling-time manager for the instrument sections: it keeps the keys of the records it is
// given, so that a section can show what its changes recorded.

#include "DemoSection.h"

#include "Kelvo/LatencyLib/ITimeManager.h"
#include "LatencyLib/Records.h"

#include <mutex>
#include <string>
#include <vector>

namespace QyrHost {

class SettlingKeyList final : public Qyr::Tem::Kelvo::LatencyLib::ITimeManager {
public:
    void AddMicroscopeOperation(const std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IMicroscopeOperationRecord>& record) override
    {
        std::lock_guard lock(m_mutex);
        m_keys.push_back(Narrow(record->GetOperationId()->GetName()));
    }
    std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IProbeTimeData>
    ComputeProbeTime(const std::unique_ptr<Qyr::Tem::Kelvo::LatencyLib::IAcquisitionOperationRecord>&) override
    {
        return nullptr;
    }
    void LoadConfiguration(const std::wstring&) override {}
    void AddState(const std::wstring&) override {}
    void RemoveState(const std::wstring&) override {}
    Qyr::Tem::Kelvo::LatencyLib::State GetStates() override { return {}; }
    std::vector<std::string> Keys()
    {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_keys;
};

} // namespace QyrHost
