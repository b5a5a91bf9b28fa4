#pragma once
// The per-curve exports of a quantified spectrum: the measured spectrum and the three curves
// derived from it, each to one file.

#include "ExperimentExport.h"
#include "StartupTables/StartupTables.h"

#include <string>

namespace Qyr::Oskel::Exporting {
struct PlotExportLabels;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT IEdsSpectrumExport
{
public:
    virtual ~IEdsSpectrumExport();
    virtual void ExportSpectrum(const std::wstring& fileName, const Exporting::ExportType& type,
                                const Exporting::PlotExportLabels& labels) = 0;
    virtual void ExportBackground(const std::wstring& fileName, const Exporting::ExportType& type,
                                  const Exporting::PlotExportLabels& labels) = 0;
    virtual void ExportModelled(const std::wstring& fileName, const Exporting::ExportType& type,
                                const Exporting::PlotExportLabels& labels) = 0;
    virtual void ExportResidual(const std::wstring& fileName, const Exporting::ExportType& type,
                                const Exporting::PlotExportLabels& labels) = 0;
};

} // namespace Qyr::Oskel::DataProcessing
