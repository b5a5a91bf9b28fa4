#pragma once
// The settling-time manager's interface (the records and the storage: LatencyLib/Records.h,
// LatencyLib/LatencyDataStorage.h in the plug-in).

#include <memory>
#include <set>
#include <string>

namespace Qyr::Tem::Kelvo::LatencyLib {

// An ordered set of wide keywords.
using State = std::set<std::wstring>;

class IMicroscopeOperationRecord;
class IAcquisitionOperationRecord;

class IProbeTimeData {
public:
    virtual ~IProbeTimeData() = default;
    virtual double GetWaitDuration() const = 0;
    virtual bool Equals(const IProbeTimeData& other) const = 0;
    virtual bool NotEquals(const IProbeTimeData& other) const = 0;
};

class ITimeManager {
public:
    virtual ~ITimeManager() = default;
    virtual void AddMicroscopeOperation(const std::unique_ptr<IMicroscopeOperationRecord>& record) = 0;
    virtual std::unique_ptr<IProbeTimeData> ComputeProbeTime(const std::unique_ptr<IAcquisitionOperationRecord>& record) = 0;
    virtual void LoadConfiguration(const std::wstring& name) = 0;
    virtual void AddState(const std::wstring& keyword) = 0;
    virtual void RemoveState(const std::wstring& keyword) = 0;
    virtual State GetStates() = 0;
};

} // namespace Qyr::Tem::Kelvo::LatencyLib
