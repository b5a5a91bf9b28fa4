/*
 * Writes a spectrum, or a curve derived from it, as semicolon-separated text, as an MSA file or as
 * a column of a CSV data set. The energy axis comes from the measured spectrum's offset and
 * dispersion even when another curve is written, so such a curve must have the same channel
 * layout. Text and CSV output put zero in channels whose centre lies below the cut-off, while MSA
 * passes the measured spectrum on unchanged. Each entry point refuses the formats it does not
 * handle by throwing std::runtime_error.
 */
#include "SpectrumSeriesExporter.h"

#include "Strings/StringConversion.h"
#include "spectrum/SpectrumFileIo.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

namespace SpectrumSeriesExporterDetail {

// Runs f with the curve's values as a typed reference; the encoding check of spectrum_ref
// applies, and codes outside 0 to 4 are refused.
template <class F>
void WithValues(const Imaging::Spectrum::spectrum_ref& curve, F&& f)
{
    switch (curve.encoding) {
    case Imaging::Spectrum::UInt8: return f(curve.get_spectrum_data<std::uint8_t>());
    case Imaging::Spectrum::UInt16: return f(curve.get_spectrum_data<std::uint16_t>());
    case Imaging::Spectrum::UInt32: return f(curve.get_spectrum_data<std::uint32_t>());
    case Imaging::Spectrum::Float32: return f(curve.get_spectrum_data<float>());
    case Imaging::Spectrum::Float64: return f(curve.get_spectrum_data<double>());
    default: throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

} // namespace SpectrumSeriesExporterDetail

// The spectrum_ref refers to values owned elsewhere, which must stay alive while the exporter is
// used. The cut-off is in the same unit as the spectrum's offset and dispersion.
SpectrumSeriesExporter::SpectrumSeriesExporter(const Imaging::Spectrum::spectrum_ref& measured, double cutOff)
    : m_measured(measured), m_cutOff(cutOff)
{
}

// The labels matter for text alone, where the axis unit selects the number format; the MSA branch
// does not use them.
void SpectrumSeriesExporter::Export(const std::wstring& path, const Exporting::ExportType& type,
                              const Exporting::PlotExportLabels& labels) const
{
    if (type == Exporting::TXT)
        return WriteText(m_measured, path, labels);
    if (type == Exporting::MSA) {
        // A spot header for the measured spectrum; the writer is chosen by the path's extension
        // and completes the file when it goes.
        Imaging::Spectrum::SpectrumHeader header;
        header.size = {0, 0};
        header.bin_count = static_cast<std::int32_t>(m_measured.bin_count);
        // Header and data are taken from the same reference, so the encoding and channel count
        // announced here match what SetSpectrum delivers.
        header.encoding = static_cast<Imaging::Spectrum::SpectrumEncoding>(m_measured.encoding);
        header.info = m_measured.info;
        header.dimensionality = 0;
        const Imaging::Spectrum::BrukerExportOptions options;
        auto writer = Imaging::Spectrum::CreateFileIo(Conversion::String::ToUtf8(path), header, &options);
        writer->SetSpectrum(0, 0, m_measured);
        return;
    }
    throw std::runtime_error("Unsupported export format.");
}

// Derived curves can be written as text only, since the MSA branch of Export is tied to the
// measured spectrum.
void SpectrumSeriesExporter::ExportSeries(const Imaging::Spectrum::spectrum_ref& curve, const std::wstring& path,
                                    const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels) const
{
    if (type != Exporting::TXT)
        throw std::runtime_error("Unsupported export format.");
    WriteText(curve, path, labels);
}

void SpectrumSeriesExporter::WriteText(const Imaging::Spectrum::spectrum_ref& curve, const std::wstring& path,
                                 const Exporting::PlotExportLabels& labels) const
{
    const double d = m_measured.info.dispersion;
    const double o = m_measured.info.offset;
    // With the unit "px" the x value is cut to a whole number. For offset 0 and dispersion 1,
    // channel 3 has its centre at 3.5 and is written as 3, which is the channel's index.
    const bool pixels = labels.XAxisUnit == L"px";
    std::vector<std::wstring> lines;
    SpectrumSeriesExporterDetail::WithValues(curve, [&](auto values) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(values[0])>>;
        lines.reserve(static_cast<std::size_t>(values.bin_count));
        for (std::int64_t i = 0; i < values.bin_count; ++i) {
            // Half a channel is added to get the centre: offset 0 and dispersion 10 give 25 for
            // channel 2.
            const double centre = o + (static_cast<double>(i) + 0.5) * d;
            const auto energy = static_cast<float>(centre);
            std::wostringstream x;
            if (pixels)
                x << std::fixed << static_cast<long long>(energy);
            else
                x << std::scientific << energy;
            // The test uses the centre in double precision, not the float that is printed. With a
            // cut-off of 30 and centres 5, 15, 25 and 35, the first three channels become zero and
            // the fourth keeps its value; a centre equal to the cut-off is kept.
            const T value = centre < m_cutOff ? T{} : values[i];
            std::wostringstream y;
            // Floating encodings are written in scientific notation and integer ones as whole
            // numbers, so a value of 7 reads 7.000000e+00 or 7.
            if constexpr (std::is_floating_point_v<T>)
                y << std::scientific << value;
            else
                y << static_cast<std::uint64_t>(value);
            lines.push_back(x.str() + L";" + y.str());
        }
    });
    // The file is written after every line has been formatted, so an encoding refused by
    // WithValues throws before the path is touched.
    Exporting::PlotExportHelper().LinesToFile(path, lines);
}

void SpectrumSeriesExporter::AddToDataSet(const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                                    Exporting::PlotExportDataSet& dataSet) const
{
    AddSeriesToDataSet(m_measured, type, labels, dataSet);
}

// Unlike the text output, the x values stay in double precision and the "px" unit has no effect on
// them; the labels just fill the column header.
void SpectrumSeriesExporter::AddSeriesToDataSet(const Imaging::Spectrum::spectrum_ref& curve,
                                          const Exporting::ExportType& type, const Exporting::PlotExportLabels& labels,
                                          Exporting::PlotExportDataSet& dataSet) const
{
    if (type != Exporting::CSV)
        throw std::runtime_error("Unsupported dataset export type.");
    const double d = m_measured.info.dispersion;
    const double o = m_measured.info.offset;
    // Filled locally first, so an unsupported encoding throws while the data set is still
    // unchanged.
    Exporting::PlotExportSeries column;
    SpectrumSeriesExporterDetail::WithValues(curve, [&](auto values) {
        for (std::int64_t i = 0; i < values.bin_count; ++i) {
            const double centre = o + (static_cast<double>(i) + 0.5) * d;
            column.X.push_back(centre);
            // Channels below the cut-off are zeroed and not skipped, so X and Y keep one entry for
            // each channel.
            column.Y.push_back(centre < m_cutOff ? 0.0 : static_cast<double>(values[i]));
        }
    });
    // Header and column go in together, so the data set never holds one without the other.
    dataSet.Columns.push_back({labels.DataSetLabel, labels.YAxisName, labels.YAxisUnit});
    dataSet.Series.push_back(std::move(column));
}

} // namespace Qyr::Oskel::DataProcessing
