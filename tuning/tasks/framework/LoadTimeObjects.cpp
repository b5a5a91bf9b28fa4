// Everything of Tunewright's own code that exists from load time, in one file so that the order
// below is the order of construction (and the reverse that of destruction at unload).
#include "Qyr/Prismo/Tasks/LogCategories.h"

#include "basic/DebugStream.h"

namespace Qyr::Prismo::Tasks::Categories {

const std::wstring AdjustZeroLossPeakQuarryAlgorithm = L"Prismo.AdjustZeroLossPeakQuarryAlgorithm";
const std::wstring AdjustZeroLossPeakQuarryTask = L"Prismo.AdjustZeroLossPeakQuarryTask";
const std::wstring AdjustZeroLossPeakTask = L"Prismo.AdjustZeroLossPeakTask";
const std::wstring AutoTuneTask = L"Prismo.AutoTuneTask";
const std::wstring DriftTube = L"Prismo.DriftTube";
const std::wstring EnergyFilterSettingsRestorer = L"Prismo.EnergyFilterSettingsRestorer";
const std::wstring Slit = L"Prismo.Slit";
const std::wstring AcquireCameraImage = L"Prismo_Algorithms.AcquireCameraImage";
const std::wstring LoadAlignmentTask = L"Prismo_Algorithms.LoadAlignmentTask";
const std::wstring SaveAlignmentTask = L"Prismo_Algorithms.SaveAlignmentTask";
const std::wstring ContinuousCameraAcquisition = L"Prismo_Algorithms.ContinuousCameraAcquisition";
const std::wstring AlignmentsRepository = L"Prismo_Algorithms.AlignmentsRepository";
const std::wstring DiagnosticDataHandler = L"Prismo.DiagnosticDataHandler";
const std::wstring DiagnosticImageFiles = L"Prismo.DiagnosticDataHandler";
const std::wstring CsvFileWriter = L"Prismo.CsvFileWriter";

} // namespace Qyr::Prismo::Tasks::Categories

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {
std::weak_ptr<Qyr::Prismo::Tasks::EnergyFilter::Factory> FactoryHolder;
}

namespace Qyr::Prismo::Tasks::Server {
std::recursive_mutex ServerProcessMutex;
}

namespace Qyr {
dbgstream DebugOut;
wdbgstream WideDebugOut;
nullstream NullOut;
wnullstream WideNullOut;
} // namespace Qyr
