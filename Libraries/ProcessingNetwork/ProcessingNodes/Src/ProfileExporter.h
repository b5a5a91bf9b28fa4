#pragma once
// ProfileExporter: writes the profile that a retained-data filter keeps (the latest profile of a
// plot) as a text or CSV file, or adds it to a data set written later as one CSV file. Built for
// one export call; it holds its own reference to the filter.
//
// The x values are the sample index times the calibration (times 1 when the x unit is "px").
// File exports bridge missing samples (16-bit samples of 0x7FFF and more; float samples that are
// NaN or not below 1.7014117e38) linearly between present ones and write 0 before the first and
// after the last present sample. Quoted CSV texts double the quotes inside them.
//
// The filter's profile and metadata are replaced together by every new profile, on the filter's
// thread: a caller that steps by the profile's own calibration reads both with ReadRetained and
// hands the profile in (SetProfile), so that the samples written are the ones of that calibration.

#include "ExperimentExport.h"

#include "Exporting/PlotExport.h"
#include "StartupTables/StartupTables.h"

#include <atlbase.h>

#include <string>
#include <utility>

namespace Conduvia {
struct IRetainedDataFilter;
}

namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT ProfileExporter
{
public:
    explicit ProfileExporter(ATL::CComPtr<Conduvia::IRetainedDataFilter> filter);
    ~ProfileExporter();

    // The profile a retained-data filter holds and the metadata that came with it (null when
    // none), read as one: the filter's count of received frames and its frame number are the same
    // before and after both reads. Read anew while profiles arrive in between; std::runtime_error
    // "Could not export profile. New profiles kept arriving while it was read." when that never
    // settles in 1000 reads.
    struct RetainedProfile {
        ATL::CComPtr<IUnknown> data;
        ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    };
    static RetainedProfile ReadRetained(Conduvia::IRetainedDataFilter* filter);

    // The profile the exports write (one ReadRetained gave), instead of the one the filter holds
    // when they read it; null when it gave none: the exports then have no profile (they do not
    // read the filter again, whose profile may have come after the calibration was read).
    void SetProfile(ATL::CComPtr<IUnknown> data)
    {
        m_profile = std::move(data);
        m_profileGiven = true;
    }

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
    ATL::CComPtr<IUnknown> m_profile;
    bool m_profileGiven = false;
    double m_calibration = 1.0;
};

} // namespace Qyr::Oskel::DataProcessing
