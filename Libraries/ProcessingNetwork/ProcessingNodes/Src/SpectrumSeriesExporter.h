#pragma once
// Exports of one quantified spectrum's curves: the measured spectrum, or a derived curve
// (background, model, residual) on the measured spectrum's energy axis, as a text file of one
// "energy;value" line per channel, as an EMSA/MAS spectrum file, or as a column of a plot-export
// data set written later as CSV. Channels whose centre energy lies below the low-energy cut-off
// are written as 0.

#include "ExperimentExport.h"
#include "Exporting/PlotExport.h"
#include "spectrum/SpectrumRef.h"

#include <string>

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT SpectrumSeriesExporter {
public:
    SpectrumSeriesExporter(const Imaging::Spectrum::spectrum_ref& measured, double cutOff);

    // Text (8) or EMSA/MAS (10) of the measured spectrum; std::runtime_error "Unsupported export
    // format." for any other type.
    void Export(const std::wstring& path, const Exporting::ExportType& type,
                const Exporting::PlotExportLabels& labels) const;
    // Text (8) of a derived curve; any other type is refused as above.
    void ExportSeries(const Imaging::Spectrum::spectrum_ref& curve, const std::wstring& path,
                      const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels) const;
    // CSV (9): one column headed by the labels' data-set label, y-axis name and y-axis unit;
    // std::runtime_error "Unsupported dataset export type." for any other type.
    void AddToDataSet(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                      Exporting::PlotExportDataSet& dataSet) const;
    void AddSeriesToDataSet(const Imaging::Spectrum::spectrum_ref& curve, const Exporting::ExportType& type,
                            const Exporting::PlotExportLabels& labels, Exporting::PlotExportDataSet& dataSet) const;

private:
    void WriteText(const Imaging::Spectrum::spectrum_ref& curve, const std::wstring& path,
                   const Exporting::PlotExportLabels& labels) const;

    Imaging::Spectrum::spectrum_ref m_measured;
    double m_cutOff;
};

} // namespace Qyr::Oskel::DataProcessing
