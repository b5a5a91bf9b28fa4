#pragma once
// ProfileExporter: writes the profile that a retained-data filter keeps (the latest profile of a
// plot) as a text or CSV file, or adds it to a data set written later as one CSV file. Built for
// one export call; it holds its own reference to the filter.
//
// The x values are the sample index times the calibration (times 1 when the x unit is "px").
// File exports bridge missing samples (16-bit samples of 0x7FFF and more; float samples that are
// NaN or not below 1.7014117e38) linearly between present ones and write 0 before the first and
// after the last present sample. Quoted CSV texts double the quotes inside them.

#include "ExperimentExport.h"

#include "Exporting/PlotExport.h"
#include "StartupTables/StartupTables.h"

#include <atlbase.h>

#include <string>

namespace Conduvia {
struct IRetainedDataFilter;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT ProfileExporter
{
public:
    explicit ProfileExporter(ATL::CComPtr<Conduvia::IRetainedDataFilter> filter);
    ~ProfileExporter();

    // The length of one sample along the profile (1.0 at first).
    void SetCalibration(double calibration) { m_calibration = calibration; }
    double GetCalibration() const { return m_calibration; }

    // Types TXT and CSV; any other raises std::runtime_error "Unsupported export format." before
    // anything is read. std::runtime_error "Could not export profile. Unable to retrieve a valid
    // profile from the pipeline." without a profile, "Unsupported data format." for samples that
    // are neither unsigned 16-bit nor float. Nothing is written when any of them is raised.
    void Export(const std::wstring& path, const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels);
    // CSV only ("Unsupported export format." otherwise): one column labelled (title, y label,
    // y unit) with the samples as they are (float values within 1e-8 of 0, or NaN, become 0).
    void ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                            Exporting::PlotExportDataSet& dataSet);

    // The CSV quoting: the text between double quotes, each quote inside doubled.
    static std::wstring Quote(const std::wstring& text);

private:
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_filter;
    double m_calibration = 1.0;
};

} // namespace Qyr::Oskel::DataProcessing
