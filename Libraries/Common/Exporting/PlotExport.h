#pragma once
// Plot and spectrum exports: the labels and data sets the plot exporters fill, export file names
// built from data-set names, plain text lines written as UTF-8, and the CSV writer of data sets.

#include "CommonExport.h"
#include "StartupTables/StartupTables.h"

#include <string>
#include <vector>

namespace Qyr::Oskel::Exporting {

// The texts a plot export is labelled with.
struct PlotExportLabels {
    std::wstring DataSetLabel;
    std::wstring XAxisName;
    std::wstring XAxisUnit;
    std::wstring YAxisName;
    std::wstring YAxisUnit;
};

// The three header rows of one CSV column. An x unit of exactly "px" prints x values as integers.
struct PlotExportColumn {
    std::wstring Name;
    std::wstring Quantity;
    std::wstring Unit;
};

// Point i is (X[i], Y[i]); Y must hold at least as many values as X.
struct PlotExportSeries {
    std::vector<double> X;
    std::vector<double> Y;
};

// One series per data column: Series[i] fills the column Columns[i].
struct PlotExportDataSet {
    PlotExportColumn XColumn;
    std::vector<PlotExportColumn> Columns;
    std::vector<PlotExportSeries> Series;
};

class COMMON_EXPORT PlotExportHelper {
public:
    // The base name followed by each non-empty name (after a "-" when text precedes it), with the
    // characters a file name cannot hold replaced in the names, then the type's suffix. Empty when
    // base and names are all empty; std::runtime_error "Unknown file extension." for
    // ExportTypeCount.
    std::wstring GenerateExportFilename(const std::wstring& baseName, const std::vector<std::wstring>& names,
                                        const ExportType& type) const;

    // Writes every line followed by CR LF, as UTF-8 without a byte-order mark, creating or
    // replacing the file: the file is written beside its name and takes it whole
    // (Win32Save::SafeSave), so a failure leaves an earlier file as it was. std::runtime_error
    // "Unable to export to file <path>: could not open it: <reason>" when the file cannot be
    // written there (a missing folder, a read-only file), "Unable to write to file <path>: could
    // not <write|close|replace|create> it: <reason>" when a later step fails.
    void LinesToFile(const std::wstring& filePath, const std::vector<std::wstring>& lines) const;
};

class COMMON_EXPORT SingleFileExport {
public:
    // Writes <filePath>.csv: three quoted header rows (names, quantities, units), then one row per
    // distinct x value in ascending order, with each series' y at that x or an empty cell. Header
    // texts double their quotes, and a text starting with = + - @ tab or CR gets a leading
    // apostrophe so that spreadsheets do not run it. Points with a NaN x are left out.
    // std::invalid_argument (before anything is written) when Series and Columns differ in count or
    // a series has fewer Y than X values.
    static void WriteDataSetToCsv(const std::wstring& filePath, const PlotExportDataSet& dataSet);
};

} // namespace Qyr::Oskel::Exporting
