// The zero-loss-peak tasks' preconditions.
#include "energy-filter/Preconditions.h"

#include <Kelvo/ColumnMode.h>
#include <Kelvo/EnergyFilterInterfaces.h>
#include <Kelvo/Interfaces.h>
#include <Kelvo/Vacuum.h>
#include <Qyr/Prismo/Tasks/TaskState.h>

#include <string>
#include <vector>

namespace Qyr::Prismo::Tasks::EnergyFilter {

// Checks the instrument before a zero-loss-peak run and returns silently when it is ready. A
// missing filter or slit is thrown at once; the remaining conditions are all examined and reported
// together in one exception, so an operator can correct them in one go. The function only reads
// state and changes nothing on the instrument.
void CheckZeroLossPeakPreconditions(Qyr::Tem::Kelvo::IInstrument& instrument)
{
    // This has to precede GetEnergyFilter, on which the following checks rely.
    if (!instrument.HasEnergyFilter())
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("No energy filter present.");
    auto& filter = instrument.GetEnergyFilter();
    if (!filter.HasSlit())
        throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException("Required slit not present.");
    std::vector<std::string> unmet;
    if (!filter.IsAvailable())
        unmet.emplace_back("energy filter must be available");
    if (filter.GetEnergyFilterMode() != Qyr::Tem::Kelvo::EnergyFilterMode::Imaging)
        unmet.emplace_back("energy filter must be in 'Imaging' mode");
    if (instrument.GetVacuum().GetColumnValveState() != Qyr::Tem::Kelvo::ColumnValvesState::Open)
        unmet.emplace_back("column valves must be open");
    auto& column = instrument.GetColumn();
    if (column.GetSource().GetHighVoltageState() != Qyr::Tem::Kelvo::HighVoltageState::On)
        unmet.emplace_back("high voltage must be switched on");
    // Fetched once, so both mode checks below use the same mode object.
    const auto mode = column.GetMode();
    if (mode->GetColumnOperatingMode() != Qyr::Tem::Kelvo::ColumnOperatingMode::ZIV)
        unmet.emplace_back("column operating mode must be ZIV");
    if (mode->GetProjectorMode() != Qyr::Tem::Kelvo::ProjectorMode::Imaging)
        unmet.emplace_back("microscope must be in 'Imaging' mode");
    if (unmet.empty())
        return;
    std::string text = "The following precondition(s) are not satisfied: ";
    // The separator goes before every entry but the first. Closed valves and high voltage off end
    // the text with "column valves must be open, high voltage must be switched on.".
    for (std::size_t i = 0; i < unmet.size(); ++i)
        text += (i ? ", " : "") + unmet[i];
    throw Qyr::Prismo::Tasks::Unmanaged::TaskFailedException(text + ".");
}

} // namespace Qyr::Prismo::Tasks::EnergyFilter
