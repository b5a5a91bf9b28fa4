// The energy-filter slit wrapper.
#include "energy-filter/Slit.h"

#include "energy-filter/ScopedLog.h"

#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Prismo/Tasks/LogCategories.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <stdexcept>

namespace Qyr::Prismo::Tasks::EnergyFilter {

namespace SlitDetail {
// Inserts or retracts the energy-filter slit through the instrument control. Both operations open
// a scoped log, look the slit up through FindSlit, and send a move only if the slit's reported
// position calls for one. The lookup checks presence, availability and slit in that order and
// throws std::runtime_error at the first that fails. No filter or slit reference is kept between
// calls; the instrument control is the only state.
class LocalScopedLog : public ScopedLog {
public:
    explicit LocalScopedLog(const std::string& functionName) : ScopedLog(Categories::Slit, functionName) {}
};
} // namespace SlitDetail

std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> AccessBridgeInstrumentControl()
{
    auto access = Qyr::Prismo::Infra::KelvoAccess::GetFactory();
    return access->GetInstrumentControl();
}

Qyr::Tem::Kelvo::IEnergyFilter& FindAvailableEnergyFilter(Qyr::Tem::Kelvo::IInstrumentControl& instrumentControl)
{
    auto* instrument = instrumentControl.GetInstrument();
    if (!instrument->HasEnergyFilter())
        throw std::runtime_error("Energy filter is not present.");
    auto& filter = instrument->GetEnergyFilter();
    if (!filter.IsAvailable())
        throw std::runtime_error("Energy filter is not available.");
    return filter;
}

Slit::Slit() : instrumentControl(AccessBridgeInstrumentControl()) {}

Slit::Slit(std::shared_ptr<Qyr::Tem::Kelvo::IInstrumentControl> instrumentControl)
    : instrumentControl(std::move(instrumentControl))
{
}

Qyr::Tem::Kelvo::IEnergyFilterSlit& Slit::FindSlit()
{
    auto& filter = FindAvailableEnergyFilter(*instrumentControl);
    // Asked only once the filter is known to be present and available, so a missing filter is
    // reported as such and not as a missing slit.
    if (!filter.HasSlit())
        throw std::runtime_error("Energy filter has no slit.");
    return filter.GetSlit();
}

void Slit::Insert()
{
    // Opened before the lookup, so a call that throws there still leaves both its entry and its
    // exit record.
    SlitDetail::LocalScopedLog log("Qyr::Prismo::Tasks::EnergyFilter::Slit::Insert");
    auto& slit = FindSlit();
    if (!slit.IsInserted())
        slit.Insert();
}

void Slit::Retract()
{
    SlitDetail::LocalScopedLog log("Qyr::Prismo::Tasks::EnergyFilter::Slit::Retract");
    auto& slit = FindSlit();
    if (slit.IsInserted())
        slit.Retract();
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
