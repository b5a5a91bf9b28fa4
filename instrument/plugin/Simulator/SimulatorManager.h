#pragma once
// The plug-in's simulation control (the simulated sample or model name with a changed flag) and
// the tiled copy of 16-bit image blocks its models use.

#include "Kelvo/Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class SimulatorManager final : public ISimulation {
public:
    SimulatorManager() = default;
    std::string GetSample() override;
    // Sets the sample; the changed flag is raised when the name differs.
    void SetSample(const std::string& sample) override;
    // Whether the sample changed since the last call; the call lowers the flag.
    bool IsSampleChanged() override;
    // The same name on wide text: each character widened from, or narrowed to, its low 8 bits.
    std::wstring GetSampleName() override;
    // Raises the changed flag, then stores the name (also when it equals the old one).
    void SetSampleName(const std::wstring& name) override;

private:
    std::mutex SimulatorFlagMutex;
    std::string m_sample;
    bool m_sampleChanged = false;
};

// Copies a block of 16-bit elements: element j of row i goes from source + sourceOffset +
// i * sourceRowStep + j * sourceElementStep to the place computed alike for the destination.
// Steps and offsets are in bytes and signed. Rows whose element steps are equal and of magnitude
// 2 move as one block (a backwards row from its lowest address).
void CopyImageRows(std::size_t elementsPerRow, std::size_t rows, void* destination, std::ptrdiff_t destinationElementStep,
                   std::ptrdiff_t destinationRowStep, std::ptrdiff_t destinationOffset, const void* source,
                   std::ptrdiff_t sourceElementStep, std::ptrdiff_t sourceRowStep, std::ptrdiff_t sourceOffset);

// The manager made with its reference count in one allocation.
std::shared_ptr<ISimulation> CreateSimulatorManager();

} // namespace Qyr::Tem::Kelvo::Simulator
