// The simulation object: the sample name per object, the changed flag and its mutex per process.
#include "Simulator/SimulatorManager.h"

#include <Keelson/Logging.h>

#include <mutex>

namespace Qyr::Tem::Kelvo::Simulator {

namespace SimulatorManagerDetail {

// The name of every manager and the one flag are read and written under this mutex.
std::mutex& SampleMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool& SampleChangedFlag()
{
    static bool changed = false;
    return changed;
}

} // namespace SimulatorManagerDetail

SimulatorManager::SimulatorManager()
{
    Logging::Logger::GetInstance()->WriteInfo(L"SimulatorManager", "Qyr::Tem::Kelvo::Simulator::SimulatorManager::SimulatorManager");
}

std::wstring SimulatorManager::GetSampleName()
{
    std::lock_guard lock(SimulatorManagerDetail::SampleMutex());
    return m_sampleName;
}

void SimulatorManager::SetSampleName(const std::wstring& name)
{
    std::lock_guard lock(SimulatorManagerDetail::SampleMutex());
    SimulatorManagerDetail::SampleChangedFlag() = true;
    m_sampleName = name;
}

void SimulatorManager::MarkSampleChanged()
{
    std::lock_guard lock(SimulatorManagerDetail::SampleMutex());
    SimulatorManagerDetail::SampleChangedFlag() = true;
}

bool SimulatorManager::IsSampleChanged()
{
    std::lock_guard lock(SimulatorManagerDetail::SampleMutex());
    const bool changed = SimulatorManagerDetail::SampleChangedFlag();
    SimulatorManagerDetail::SampleChangedFlag() = false;
    return changed;
}

std::shared_ptr<SimulatorManager> CreateSimulatorManager() { return std::make_shared<SimulatorManager>(); }

} // namespace Qyr::Tem::Kelvo::Simulator
