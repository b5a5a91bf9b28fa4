#pragma once
// The auto-tune task's interface, as far as the factory hands it out; the task adds its own
// operations when it is built.

#include "Qyr/Prismo/Tasks/ITask.h"

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

class IAutoTuneTask : public Qyr::Prismo::Tasks::Unmanaged::ITask {};

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged
