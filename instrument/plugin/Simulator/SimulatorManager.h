#pragma once
// The instrument's simulation object: the simulated sample name and the process-wide flag that
// tells the simulated devices it was set.

#include "Kelvo/Interfaces.h"

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class SimulatorManager final : public ISimulation {
public:
    // Logs its construction under "SimulatorManager".
    SimulatorManager();
    std::wstring GetSampleName() override;
    void SetSampleName(const std::wstring& name) override;
    void MarkSampleChanged() override;
    // The process-wide flag, cleared in the same step under the process-wide mutex: of several
    // readers only one sees a change.
    static bool IsSampleChanged();

private:
    std::wstring m_sampleName;
};

// The manager made with its reference count in one allocation.
std::shared_ptr<SimulatorManager> CreateSimulatorManager();

} // namespace Qyr::Tem::Kelvo::Simulator
