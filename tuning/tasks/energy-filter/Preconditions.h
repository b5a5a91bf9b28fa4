#pragma once
// The instrument state both zero-loss-peak tasks require before a run.

namespace Qyr::Tem::Kelvo {
class IInstrument;
}

namespace Qyr::Prismo::Tasks::EnergyFilter {

// TaskFailedException "No energy filter present.", "Required slit not present.", or "The following
// precondition(s) are not satisfied: " with every unmet condition (filter available, filter in
// imaging mode, column valves open, high voltage on, operating mode ZIV, projector in imaging
// mode, in this order) joined by ", " and a final ".".
void CheckZeroLossPeakPreconditions(Qyr::Tem::Kelvo::IInstrument& instrument);

} // namespace Qyr::Prismo::Tasks::EnergyFilter
