#pragma once
// Tunewright's fixed log categories, one per source, and its other process-wide objects that
// exist from load time (all made in framework/LoadTimeObjects.cpp, in that file's order).

#include <memory>
#include <mutex>
#include <string>

namespace Qyr::Prismo::Tasks::EnergyFilter {
class Factory;   // the energy-filter task factory, defined with the energy-filter tasks
}

namespace Qyr::Prismo::Tasks::Categories {

extern const std::wstring AdjustZeroLossPeakQuarryAlgorithm;   // "Prismo.AdjustZeroLossPeakQuarryAlgorithm"
extern const std::wstring AdjustZeroLossPeakQuarryTask;        // "Prismo.AdjustZeroLossPeakQuarryTask"
extern const std::wstring AdjustZeroLossPeakTask;              // "Prismo.AdjustZeroLossPeakTask"
extern const std::wstring AutoTuneTask;                        // "Prismo.AutoTuneTask"
extern const std::wstring DriftTube;                           // "Prismo.DriftTube"
extern const std::wstring EnergyFilterSettingsRestorer;        // "Prismo.EnergyFilterSettingsRestorer"
extern const std::wstring Slit;                                // "Prismo.Slit"
extern const std::wstring AcquireCameraImage;                  // "Prismo_Algorithms.AcquireCameraImage"
extern const std::wstring LoadAlignmentTask;                   // "Prismo_Algorithms.LoadAlignmentTask"
extern const std::wstring SaveAlignmentTask;                   // "Prismo_Algorithms.SaveAlignmentTask"
extern const std::wstring ContinuousCameraAcquisition;         // "Prismo_Algorithms.ContinuousCameraAcquisition"
extern const std::wstring AlignmentsRepository;                // "Prismo_Algorithms.AlignmentsRepository"
// The diagnostics data handler writes from two sources under one text.
extern const std::wstring DiagnosticDataHandler;               // "Prismo.DiagnosticDataHandler"
extern const std::wstring DiagnosticImageFiles;                // "Prismo.DiagnosticDataHandler"
extern const std::wstring CsvFileWriter;                       // "Prismo.CsvFileWriter"

} // namespace Qyr::Prismo::Tasks::Categories

namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged {
// The holder of the process-wide task factory: empty at load; GetFactory fills it.
extern std::weak_ptr<Qyr::Prismo::Tasks::EnergyFilter::Factory> FactoryHolder;
} // namespace Qyr::Prismo::Tasks::EnergyFilter::Unmanaged

namespace Qyr::Prismo::Tasks::Server {
// The algorithm-server bridge's lock around its server-process handling.
extern std::recursive_mutex ServerProcessMutex;
} // namespace Qyr::Prismo::Tasks::Server
