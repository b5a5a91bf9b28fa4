// The simulation control and the tiled copy.
#include "Simulator/SimulatorManager.h"

#include <cstring>

namespace Qyr::Tem::Kelvo::Simulator {

std::string SimulatorManager::GetSample()
{
    std::lock_guard lock(SimulatorFlagMutex);
    return m_sample;
}

void SimulatorManager::SetSample(const std::string& sample)
{
    std::lock_guard lock(SimulatorFlagMutex);
    if (sample != m_sample) {
        m_sample = sample;
        m_sampleChanged = true;
    }
}

bool SimulatorManager::IsSampleChanged()
{
    std::lock_guard lock(SimulatorFlagMutex);
    const bool changed = m_sampleChanged;
    m_sampleChanged = false;
    return changed;
}

std::wstring SimulatorManager::GetSampleName()
{
    std::lock_guard lock(SimulatorFlagMutex);
    std::wstring name;
    for (const char c : m_sample)
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return name;
}

void SimulatorManager::SetSampleName(const std::wstring& name)
{
    std::lock_guard lock(SimulatorFlagMutex);
    m_sampleChanged = true;
    m_sample.clear();
    for (const wchar_t c : name)
        m_sample.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
}

std::shared_ptr<ISimulation> CreateSimulatorManager() { return std::make_shared<SimulatorManager>(); }

void CopyImageRows(std::size_t elementsPerRow, std::size_t rows, void* destination, std::ptrdiff_t destinationElementStep,
                   std::ptrdiff_t destinationRowStep, std::ptrdiff_t destinationOffset, const void* source,
                   std::ptrdiff_t sourceElementStep, std::ptrdiff_t sourceRowStep, std::ptrdiff_t sourceOffset)
{
    auto* to = static_cast<unsigned char*>(destination) + destinationOffset;
    const auto* from = static_cast<const unsigned char*>(source) + sourceOffset;
    const auto count = static_cast<std::ptrdiff_t>(elementsPerRow);
    const bool rowsAsBlocks = destinationElementStep == sourceElementStep && (sourceElementStep == 2 || sourceElementStep == -2);
    for (std::size_t i = 0; i < rows; ++i) {
        unsigned char* toRow = to + static_cast<std::ptrdiff_t>(i) * destinationRowStep;
        const unsigned char* fromRow = from + static_cast<std::ptrdiff_t>(i) * sourceRowStep;
        if (elementsPerRow == 0)
            continue;
        if (rowsAsBlocks) {
            // A backwards row starts at its highest address; its block starts count - 1 elements lower.
            const std::ptrdiff_t lowest = sourceElementStep < 0 ? (count - 1) * sourceElementStep : 0;
            std::memmove(toRow + lowest, fromRow + lowest, static_cast<std::size_t>(count) * 2);
            continue;
        }
        for (std::ptrdiff_t j = 0; j < count; ++j)
            std::memcpy(toRow + j * destinationElementStep, fromRow + j * sourceElementStep, 2);
    }
}

} // namespace Qyr::Tem::Kelvo::Simulator
