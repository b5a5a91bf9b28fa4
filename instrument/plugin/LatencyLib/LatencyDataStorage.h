#pragma once
// The settling-time storage: the configuration file's three tables and the best-match lookups.

#include "LatencyLib/Records.h"

#include <map>
#include <memory>
#include <vector>

namespace Qyr::Tem::Kelvo::LatencyLib {

using SubTaskList = std::vector<std::shared_ptr<IOperationId>>;

class ILatencyDataStorage {
public:
    virtual ~ILatencyDataStorage() = default;
    virtual double GetAcquisitionLatency(const State& state) const = 0;
    virtual double GetOperationLatency(const State& state) const = 0;
    virtual SubTaskList GetSubTasks(const State& state) const = 0;
    virtual void Reload(std::wstring path) = 0;
};

class LatencyDataStorage final : public ILatencyDataStorage {
public:
    double GetAcquisitionLatency(const State& state) const override;
    double GetOperationLatency(const State& state) const override;
    SubTaskList GetSubTasks(const State& state) const override;
    // Reads the file into new tables and puts all three in place together; a failure leaves the
    // storage empty (an unreadable file or bad XML is logged; other faults are thrown on).
    void Reload(std::wstring path) override;

private:
    std::map<State, double> m_acquisitions;
    std::map<State, double> m_operations;
    std::map<State, SubTaskList> m_subTasks;
};

} // namespace Qyr::Tem::Kelvo::LatencyLib
