#pragma once
// The energy-filter slit, moved only when it is not already where it should be. The filter is
// looked up afresh on every call.

#include <memory>

namespace Qyr::Tem::Kelvo {
class IInstrumentControl;
class IEnergyFilter;
class IEnergyFilterSlit;
} // namespace Qyr::Tem::Kelvo

namespace Qyr::Prismo::Tasks::EnergyFilter {

class Slit {
public:
    // The instrument control of the access bridge's current factory.
    Slit();
    explicit Slit(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl);

    void Insert();
    void Retract();

private:
    Qyr::Tem::Kelvo::IEnergyFilterSlit& FindSlit();

    std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl;
};

// The filter of the instrument control, checked present ("Energy filter is not present.") and
// available ("Energy filter is not available."), as Slit and DriftTube need it.
Qyr::Tem::Kelvo::IEnergyFilter& FindAvailableEnergyFilter(Qyr::Tem::Kelvo::IInstrumentControl& instrumentControl);

// The instrument control of the access bridge's current factory.
std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> AccessBridgeInstrumentControl();

} // namespace Qyr::Prismo::Tasks::EnergyFilter
