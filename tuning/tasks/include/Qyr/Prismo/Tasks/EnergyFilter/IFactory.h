#pragma once
// The energy-filter task factory that Tunewright hands to a tuning host, and the two exports that
// hand it out. The host asks a support query (with a reason meant for the operator) and creates
// the task; a create operation refuses with TaskNotSupportedException carrying the reason.

#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakQuarryTask.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IAdjustZeroLossPeakTask.h"
#include "Qyr/Prismo/Tasks/EnergyFilter/IAutoTuneTask.h"
#include "Qyr/Prismo/Tasks/TaskState.h"

#include <Tunewright/TunewrightExport.h>

#include <memory>
#include <string>

namespace Qyr::Prismo::Tasks::Unmanaged {

// A create operation of the factory refused: the message is the support query's reason.
class TaskNotSupportedException : public TaskException {
public:
    explicit TaskNotSupportedException(std::string message);
};

} // namespace Qyr::Prismo::Tasks::Unmanaged

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {

class IFactory {
public:
    virtual ~IFactory() = default;
    virtual std::unique_ptr<IAdjustZeroLossPeakTask> CreateAdjustZeroLossPeakTask() = 0;
    virtual bool IsAdjustZeroLossPeakTaskSupported(std::wstring& reason) = 0;
    virtual std::unique_ptr<IAutoTuneTask> CreateAutoTuneTask() = 0;
    virtual bool IsAutoTuneTaskSupported(std::wstring& reason) = 0;
    virtual std::unique_ptr<IAdjustZeroLossPeakQuarryTask> CreateAdjustZeroLossPeakQuarryTask() = 0;
    virtual bool IsAdjustZeroLossPeakQuarryTaskSupported(std::wstring& reason) = 0;
};

// The one factory of the process: the living one while somebody holds it, else a new one. The
// caller serialises calls of the exports and of the factory (no lock is taken).
TUNEWRIGHT_EXPORT std::shared_ptr<IFactory> GetFactory();

} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged

// The plain export a host finds with dlsym: moves the current factory into *factory, releasing
// whatever it held before.
extern "C" TUNEWRIGHT_EXPORT void GetFactory(std::shared_ptr<Qyr::Prismo::Tasks::EnergyFilter::Unmanaged::IFactory>* factory);
