/*
 * Reads one retained profile through a pattern view, converts its samples to doubles and writes
 * them with computed x positions as text lines or as a column of a data set. The profile is either
 * handed in beforehand or fetched from the filter during the export. ReadRetained serves callers
 * that need profile and metadata from the same frame, and ReadProfile does the conversion for both
 * export paths, with gaps bridged for files and left alone for data sets. Format and source are
 * checked before anything is read, and output is produced after the samples have been converted.
 */
#include "ProfileExporter.h"

#include "Node.h"
#include "PlotDataConversion.h"
#include "Pipeline/PatternAcquisitionBuffer.h"

#include "ComErrors/HResultException.h"
#include "conduvia/Conduvia.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

namespace ProfileExporterDetail {

// The bound itself counts as missing: 32766 is the largest value taken as a sample when gaps are
// filled.
constexpr std::uint16_t kFirstMissing16 = 0x7FFF;

// The retained profile as doubles (with its sample kind), read through the pattern view.
struct ProfileSamples {
    // Selects whole-number text for y in YText; float profiles are written in scientific notation.
    bool sixteenBit = false;
    std::vector<double> values;
};

// The given profile (null: none) when one was given, else the one the filter holds now.
ProfileSamples ReadProfile(Conduvia::IRetainedDataFilter* filter, ATL::CComPtr<IUnknown> data, bool given,
                           bool fillGaps)
{
    CheckMtaApartment();
    // A profile that was given but is null is not replaced by a read from the filter; it ends in
    // the exception below.
    if (!given)
        ThrowIfFailed(filter->GetData(&data), "IRetainedDataFilter::GetData");
    if (!data)
        throw std::runtime_error("Could not export profile. Unable to retrieve a valid profile from the pipeline.");
    auto view = CreatePatternAcquisitionBuffer(data);
    data.Release();
    // A zero or negative count becomes an empty profile, so the conversion to an unsigned size
    // cannot wrap around.
    const std::size_t count = view->Count() > 0 ? static_cast<std::size_t>(view->Count()) : 0;
    ProfileSamples samples;
    if (view->Kind() == 1) {
        samples.sixteenBit = true;
        const std::uint16_t* in = view->Data<std::uint16_t>();
        // Starting from zeros is what leaves 0 before the first and after the last present sample,
        // since the loop below writes just the present samples and the gaps between them.
        samples.values.assign(count, 0.0);
        // Without filling, markers for missing samples are passed on as plain numbers, so 0x7FFF
        // comes out as 32767.
        if (!fillGaps) {
            for (std::size_t i = 0; i < count; ++i)
                samples.values[i] = in[i];
            return samples;
        }
        // Integer interpolation: the step truncated toward zero.
        bool seen = false;
        std::size_t last = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (in[i] >= kFirstMissing16)
                continue;
            // A gap is filled once its right neighbour is known; adjacent samples have nothing
            // between them and skip this.
            if (seen && i > last + 1) {
                // For 10, missing, missing, 20 the step is 10 / 3 = 3, which fills in 13 and 16
                // and then continues with the real 20. A falling gap from 20 to 10 steps by -3 and
                // gives 17 and 14.
                const long a = in[last], b = in[i];
                const long d = (b - a) / static_cast<long>(i - last);
                for (std::size_t j = last + 1; j < i; ++j)
                    samples.values[j] = static_cast<double>(a + static_cast<long>(j - last) * d);
            }
            samples.values[i] = in[i];
            last = i;
            seen = true;
        }
        return samples;
    }
    if (view->Kind() == 2) {
        // Float samples of 32 or 64 bits (a profile of a frame whose values a float does not hold).
        const auto take = [&](const auto* in) {
            if (fillGaps) {
                FillPatternValues(in, count, samples.values);
                return;
            }
            // NaN and values within 1e-8 of zero become 0, so 5e-9 is written as 0 while 2e-8 is
            // kept.
            samples.values.assign(count, 0.0);
            for (std::size_t i = 0; i < count; ++i)
                samples.values[i] = std::isnan(in[i]) || std::fabs(in[i]) <= 1e-8f ? 0.0 : static_cast<double>(in[i]);
        };
        // The element type has to match the stored width, because the samples are indexed through
        // the typed pointer.
        if (view->Bits() == 64)
            take(view->Data<double>());
        else
            take(view->Data<float>());
        return samples;
    }
    throw std::runtime_error("Unsupported data format.");
}

std::wstring XText(double x, bool pixels)
{
    // In pixels x is a whole sample index, so 3 is written as "3"; otherwise 0.5 is written as
    // "5.000000e-01".
    std::wostringstream out;
    if (pixels)
        out << static_cast<long long>(x);
    else
        out << std::scientific << static_cast<float>(x);
    return out.str();
}

std::wstring YText(double y, bool sixteenBit)
{
    std::wostringstream out;
    // Samples bridged in a 16-bit profile are whole numbers too, so the cast drops nothing.
    if (sixteenBit)
        out << static_cast<long long>(y);
    else
        out << std::scientific << static_cast<float>(y);
    return out.str();
}

} // namespace ProfileExporterDetail

ProfileExporter::ProfileExporter(ATL::CComPtr<Conduvia::IRetainedDataFilter> filter) : m_filter(std::move(filter))
{
}

// Defined here, where Conduvia.h completes the filter type that the header just declares;
// releasing m_filter needs the full type.
ProfileExporter::~ProfileExporter() = default;

ProfileExporter::RetainedProfile ProfileExporter::ReadRetained(Conduvia::IRetainedDataFilter* filter)
{
    CheckMtaApartment();
    if (!filter)
        throw std::runtime_error("Could not export profile. Unable to retrieve a valid profile from the pipeline.");
    // The filter replaces profile, metadata, frame number and count under one lock: unchanged
    // count and number around the two reads mean no profile came in between.
    const auto mark = [filter] {
        LONG received = 0, number = 0;
        ThrowIfFailed(filter->get_ReceivedFrames(&received), "IRetainedDataFilter::get_ReceivedFrames");
        ThrowIfFailed(filter->get_FrameNumber(&number), "IRetainedDataFilter::get_FrameNumber");
        return std::make_pair(received, number);
    };
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto before = mark();
        // A fresh pair for each attempt releases what a rejected attempt had read and gives the
        // calls below empty pointers to fill.
        RetainedProfile profile;
        ThrowIfFailed(filter->GetMetadata(&profile.metadata), "IRetainedDataFilter::GetMetadata");
        ThrowIfFailed(filter->GetData(&profile.data), "IRetainedDataFilter::GetData");
        if (mark() == before)
            return profile;
    }
    // Gives up instead of returning samples with another profile's metadata; the limit also keeps
    // a fast source from holding the caller in the loop forever.
    throw std::runtime_error("Could not export profile. New profiles kept arriving while it was read.");
}

std::wstring ProfileExporter::Quote(const std::wstring& text)
{
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        // The extra quote goes in before the character itself, so a"b becomes "a""b".
        if (c == L'"')
            quoted += L'"';
        quoted += c;
    }
    return quoted + L"\"";
}

void ProfileExporter::Export(const std::wstring& path, const Exporting::ExportType& type,
                             const Exporting::PlotExportLabels& labels)
{
    using namespace ProfileExporterDetail;
    if (type != Exporting::TXT && type != Exporting::CSV)
        throw std::runtime_error("Unsupported export format.");
    // A missing filter is acceptable once a profile was given, even a null one, which ReadProfile
    // then rejects with the same message.
    if (!m_filter && !m_profileGiven)
        throw std::runtime_error("Could not export profile. Unable to retrieve a valid profile from the pipeline.");
    const ProfileSamples samples = ReadProfile(m_filter, m_profile, m_profileGiven, true);
    // The label's unit decides and overrides the calibration, so a pixel axis counts 0, 1, 2 even
    // after SetCalibration.
    const bool pixels = labels.XAxisUnit == L"px";
    const double step = pixels ? 1.0 : m_calibration;
    std::vector<std::wstring> lines;
    // Three heading lines come first in CSV; a TXT file starts directly with the samples and
    // separates x and y by a semicolon.
    if (type == Exporting::CSV) {
        lines.push_back(Quote(labels.DataSetLabel));
        lines.push_back(Quote(labels.XAxisName) + L"," + Quote(labels.YAxisName));
        lines.push_back(Quote(labels.XAxisUnit) + L"," + Quote(labels.YAxisUnit));
    }
    const wchar_t* separator = type == Exporting::CSV ? L"," : L";";
    for (std::size_t i = 0; i < samples.values.size(); ++i) {
        // Each position is computed from the index in double and narrowed once, so rounding does
        // not build up along the profile: index 3 at step 0.5 gives 1.5.
        const float x = static_cast<float>(static_cast<double>(i) * step);
        lines.push_back(XText(x, pixels) + separator + YText(samples.values[i], samples.sixteenBit));
    }
    Exporting::PlotExportHelper().LinesToFile(path, lines);
}

void ProfileExporter::ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                                         Exporting::PlotExportDataSet& dataSet)
{
    using namespace ProfileExporterDetail;
    if (type != Exporting::CSV)
        throw std::runtime_error("Unsupported export format.");
    if (!m_filter && !m_profileGiven)
        throw std::runtime_error("Could not export profile. Unable to retrieve a valid profile from the pipeline.");
    // Gaps are not bridged here, unlike in Export, so the column holds the samples as they were
    // read.
    const ProfileSamples samples = ReadProfile(m_filter, m_profile, m_profileGiven, false);
    const double step = labels.XAxisUnit == L"px" ? 1.0 : m_calibration;
    Exporting::PlotExportSeries column;
    column.Y = samples.values;
    // Here x stays in double precision, while Export narrows it to float for its text.
    column.X.reserve(samples.values.size());
    for (std::size_t i = 0; i < samples.values.size(); ++i)
        column.X.push_back(static_cast<double>(i) * step);
    // Header and column go in together, so the data set never holds one without the other.
    dataSet.Columns.push_back({labels.DataSetLabel, labels.YAxisName, labels.YAxisUnit});
    dataSet.Series.push_back(std::move(column));
}

} // namespace Qyr::Oskel::DataProcessing
