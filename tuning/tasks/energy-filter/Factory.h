#pragma once
// The energy-filter task factory: the three support queries and the create operations. It
// fetches the instrument control once, on first use, and keeps it while it lives; no lock is
// taken, the caller serialises calls.

#include "Qyr/Prismo/Tasks/EnergyFilter/IFactory.h"

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

class Factory : public Unmanaged::IFactory {
public:
    Factory() = default;
    ~Factory() override;

    std::unique_ptr<Unmanaged::IAdjustZeroLossPeakTask> CreateAdjustZeroLossPeakTask() override;
    bool IsAdjustZeroLossPeakTaskSupported(std::wstring& reason) override;
    std::unique_ptr<Unmanaged::IAutoTuneTask> CreateAutoTuneTask() override;
    bool IsAutoTuneTaskSupported(std::wstring& reason) override;
    // Not built yet: after its support query it refuses with "AdjustZeroLossPeakQuarryTask is not
    // built yet".
    std::unique_ptr<Unmanaged::IAdjustZeroLossPeakQuarryTask> CreateAdjustZeroLossPeakQuarryTask() override;
    bool IsAdjustZeroLossPeakQuarryTaskSupported(std::wstring& reason) override;

private:
    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> GetInstrumentControl();
    // The checks of the three queries: the filter's presence always, the slit and the service
    // type when asked. Writes the reason only once an answer is known.
    bool IsSupported(bool needsSlit, bool needsOwnFilter, std::wstring& reason);

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
};

} // namespace Qyr::Prismo::Tasks::EnergyFilter
