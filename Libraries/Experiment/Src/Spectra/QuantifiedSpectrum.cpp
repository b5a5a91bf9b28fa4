/*
 * Keeps a measured spectrum with its background, modelled and residual curves, and passes each
 * change on to a presenter and a view. The setters store their input in members first, because
 * rescaling, statistics and export read those members later. A plot index from 0 to 3 ties
 * together the curves, their labels and the export methods, in the order spectrum, background,
 * modeled, residual. The energy calibration is written into the metadata, and is applied again
 * whenever a new spectrum brings new metadata.
 */
#include "Spectra/QuantifiedSpectrum.h"

#include "Experiment/Experiment.h"
#include "Exporting/PlotExport.h"
#include "Features/FeatureNetwork.h"
#include "Features/SpectroscopyFeatures.h"
#include "SpectralHelpers.h"
#include "SpectrumExporter.h"
#include "Strings/StringConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <variant>

namespace Qyr::Oskel::DataModel {

namespace QuantifiedSpectrumDetail {

const std::wstring kPlotLabelProperty = L"Lumivo.Plot.Label";

// The text after `prefix` when `name` starts with it and is longer.
std::optional<std::string> Rest(const std::string& name, const std::string& prefix)
{
    // The name must be longer than the prefix, so a bare "Peakor" yields no value rather than an
    // empty segment number.
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
        return name.substr(prefix.size());
    return std::nullopt;
}

// Sum, minimum, maximum and squared deviations of the counts [first, end) in their own encoding.
template <class T>
void Accumulate(const Imaging::Spectrum::spectrum_ref& spectrum, std::int64_t first, std::int64_t end,
                Types::EnergyCountStats& stats)
{
    const auto values = spectrum.get_spectrum_data<T>();
    // Seeding the minimum from the first count needs at least one channel in the range;
    // GetCountStatistics returns before this for an empty one.
    stats.minimumCount = static_cast<double>(values[first]);
    stats.maximumCount = 0;
    for (std::int64_t i = first; i < end; ++i) {
        const auto count = static_cast<double>(values[i]);
        stats.minimumCount = std::min(stats.minimumCount, count);
        stats.maximumCount = std::max(stats.maximumCount, count);
        stats.totalCount += count;
    }
}

// A separate second pass, since the mean is known only once Accumulate has summed the whole range.
template <class T>
double SquaredDeviations(const Imaging::Spectrum::spectrum_ref& spectrum, std::int64_t first, std::int64_t end,
                         double mean)
{
    const auto values = spectrum.get_spectrum_data<T>();
    double sum = 0;
    for (std::int64_t i = first; i < end; ++i) {
        const double deviation = static_cast<double>(values[i]) - mean;
        sum += deviation * deviation;
    }
    return sum;
}

// Turns the run-time encoding into a compile-time sample type. Body is a class template because a
// function template cannot be passed as a template argument; that is why the two small wrapper
// structs below exist. A new encoding needs its own case here, or it ends in the exception.
template <template <class> class Body, class... Args>
auto ByEncoding(int encoding, Args&&... args)
{
    switch (encoding) {
    case Imaging::Spectrum::UInt8: return Body<std::uint8_t>{}(std::forward<Args>(args)...);
    case Imaging::Spectrum::UInt16: return Body<std::uint16_t>{}(std::forward<Args>(args)...);
    case Imaging::Spectrum::UInt32: return Body<std::uint32_t>{}(std::forward<Args>(args)...);
    case Imaging::Spectrum::Float32: return Body<float>{}(std::forward<Args>(args)...);
    case Imaging::Spectrum::Float64: return Body<double>{}(std::forward<Args>(args)...);
    default: throw std::runtime_error("SWITCH_SPECTRUMENCODING: Encoding not implemented");
    }
}

template <class T>
struct AccumulateBody {
    void operator()(const Imaging::Spectrum::spectrum_ref& s, std::int64_t a, std::int64_t b, Types::EnergyCountStats& st) const
    {
        Accumulate<T>(s, a, b, st);
    }
};

template <class T>
struct DeviationBody {
    double operator()(const Imaging::Spectrum::spectrum_ref& s, std::int64_t a, std::int64_t b, double mean) const
    {
        return SquaredDeviations<T>(s, a, b, mean);
    }
};

} // namespace QuantifiedSpectrumDetail

// A plot label property takes precedence over the detector name. It must hold a std::wstring,
// otherwise std::get throws. An empty result tells SetSpectrum to leave the series label as it is.
std::optional<std::wstring> SeriesLabelFromMetadata(const MetadataLib::Metadata& metadata)
{
    using QuantifiedSpectrumDetail::Rest;
    const auto property = metadata.CustomProperties.find(QuantifiedSpectrumDetail::kPlotLabelProperty);
    if (property != metadata.CustomProperties.end())
        return L"Spectra from " + std::get<std::wstring>(property->second);
    if (!metadata.BinaryResult.Detector)
        return std::nullopt;
    const std::string& name = *metadata.BinaryResult.Detector;
    // The longer prefix has to come first: "ArdelG2Lite1" would also match "ArdelG2" and be
    // labelled "Segment #Lite1" instead of "Segment #1".
    for (const char* prefix : {"ArdelG2Lite", "ArdelG2", "Peakor"}) {
        if (const auto rest = Rest(name, prefix))
            return L"Segment #" + Conversion::String::FromUtf8(*rest);
    }
    if (name == "GatanEels")
        return std::wstring(L"EELS Spectrum");
    return std::nullopt;
}

QuantifiedSpectrum::QuantifiedSpectrum(Experiment& experiment, Threading::BackgroundWorker& worker,
                                       const Imaging::Brix::AtomicInfo& atomicInfo)
    : Data(experiment),
      Threading::Model<Qyr::Oskel::Model::IPlotSeries, DataProcessing::QuantifiedSpectrumPresenter>(
          std::make_shared<DataProcessing::QuantifiedSpectrumPresenter>(atomicInfo))
{
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Attach(worker, *this);
    // The colors must be chosen before the plots are added, because the calls below read them from
    // m_color.
    ChooseColor();

    auto& view = View();
    // The order of these four calls fixes the plot indices that SetPlotLabel and the export loops
    // rely on.
    view.AddBoundedPlot(m_color.iGetMeasuredColor(), m_color.iGetMeasuredColor(), {0.0, 0.0, 0.0, 20000.0}, true);
    view.AddPlot(m_color.iGetBackgroundColor(), m_color.iGetBackgroundColor(), false);
    view.AddPlot(m_color.iGetModeledColor(), false);
    view.AddPlot(m_color.iGetResidualColor(), false);

    // A default that stays until SetSpectrum derives a label from the metadata.
    SetSeriesLabel(L"EDS Spectrum");
    SetYScale(L"Intensity", L"Counts");
    SetXScale(L"Energy", L"eV");
    const wchar_t* labels[m_PlotsCount] = {L"Spectrum", L"Background", L"Modeled", L"Residual"};
    for (int i = 0; i < m_PlotsCount; ++i)
        SetPlotLabel(i, labels[i]);
}

QuantifiedSpectrum::~QuantifiedSpectrum()
{
    Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Detach(m_attachment);
}

// Takes the next color from the experiment's color manager if there is one, and otherwise the
// first default color. The index -1 marks a color that no manager handed out. The manager's index
// is read after the request, so it reflects that request.
void QuantifiedSpectrum::ChooseColor()
{
    SpectrumColorManager* manager = FindSpectrumColorManager(GetExperiment().GetFeatureNetwork());
    if (manager) {
        m_color.SetColor(manager->RequestNextColor());
        m_color.IndexInColorManager(manager->GetCurrentIndex());
    } else {
        m_color.SetColor(SpectrumColorManager::DefaultSpectrumColors().front());
        m_color.IndexInColorManager(-1);
    }
}

// The metadata must be stored before the label and the calibration are worked out, as both read
// it. The calibration step then adds its properties to m_metadata, so the presenter receives the
// calibrated record along with the spectrum. Without a derived label the previous one remains.
void QuantifiedSpectrum::SetSpectrum(DataProcessing::SharedSpectrum spectrum, MetadataLib::Metadata metadata)
{
    m_spectrum = std::move(spectrum);
    m_metadata = std::move(metadata);
    if (const auto label = SeriesLabelFromMetadata(m_metadata))
        SetSeriesLabel(*label);
    UpdateMetadataWithEnergyCalibration();
    Presenter()->SetSpectrum(m_spectrum.GetSpectrumRef(), m_metadata);
}

// The three curves are kept as well as passed on, because SetYAxisScaleType hands them to the
// presenter again and the exports read them.
void QuantifiedSpectrum::SetDerived(const Imaging::Spectrum::spectrum_ref& background,
                                    const Imaging::Spectrum::spectrum_ref& modelled,
                                    const Imaging::Spectrum::spectrum_ref& residual)
{
    m_background = background;
    m_modeled = modelled;
    m_residual = residual;
    Presenter()->SetDerived(m_background, m_modeled, m_residual);
}

void QuantifiedSpectrum::SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                            const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    // Shared with SetEdgeIdentifiers, so the later of the two calls decides the info used for
    // both. Lines and edges themselves are kept apart, and setting one does not clear the other.
    m_identifierInfo = info;
    m_lines = lines;
    Presenter()->SetLineIdentifiers(m_identifierInfo, m_lines);
}

void QuantifiedSpectrum::SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                            const std::vector<Imaging::Brix::IonizationEdge>& edges)
{
    m_identifierInfo = info;
    m_edges = edges;
    Presenter()->SetEdgeIdentifiers(m_identifierInfo, m_edges);
}

// The fit is remembered, so a later SetSpectrum applies it to the new metadata too.
void QuantifiedSpectrum::SetEnergyCalibration(const Imaging::Fit& fit)
{
    m_calibration = fit;
    UpdateMetadataWithEnergyCalibration();
}

void QuantifiedSpectrum::UpdateMetadataWithEnergyCalibration()
{
    // Of the resulting info only offset, dispersion and electronic noise are used.
    const auto calibrated = m_calibration.Apply(DataProcessing::CreateSpectrumInfo(m_metadata, 4096));
    auto& properties = m_metadata.CustomProperties;
    properties.insert_or_assign(L"Spectrum.Calibrated.Offset", calibrated.offset);
    properties.insert_or_assign(L"Spectrum.Calibrated.Dispersion", calibrated.dispersion);
    // Without an EDX part no noise is written, and a noise property already in the metadata stays.
    if (calibrated.acquisition.edx)
        properties.insert_or_assign(L"Spectrum.Calibrated.Electronics.Noise", calibrated.acquisition.edx->electronic_noise);
    Presenter()->UpdateMetadata(m_metadata);
}

// Computes count statistics for the channels between two energies, given in either order. The
// range fields are filled first, so the early returns still report the requested range and leave
// the count fields at their initial values. The work takes two passes over the samples: one for
// sum, minimum and maximum, and one for the deviations from the mean.
Types::EnergyCountStats QuantifiedSpectrum::GetCountStatistics(const Imaging::range<double>& energies) const
{
    using namespace QuantifiedSpectrumDetail;
    Types::EnergyCountStats stats;
    const double low = std::min(energies.minimum, energies.maximum);
    const double high = std::max(energies.minimum, energies.maximum);
    stats.rangeStart = low;
    stats.rangeEnd = high;
    stats.rangeWidth = high - low;

    const auto& spectrum = m_spectrum.GetSpectrumRef();
    const std::int64_t n = spectrum.bin_count;
    const double d = spectrum.info.dispersion;
    const double o = spectrum.info.offset;
    // Without a positive, finite dispersion no energy has a channel.
    if (n <= 0 || !(d > 0) || !std::isfinite(d))
        return stats;
    // Maps an energy to the channel that contains it, limited to 0 through n. With offset 0 and
    // dispersion 10, an energy of 125 gives (125 - 5) / 10 = 12, then floor(12.5) = 12, the
    // channel from 120 to 130. NaN and values beyond n are dealt with before the cast, since
    // converting them to an integer could be undefined.
    const auto channel = [&](double energy) -> std::int64_t {
        double v = (energy - o - d / 2) / d;
        if (std::isnan(v) || v < 0)
            v = 0;
        v = std::floor(v + 0.5);
        return v >= static_cast<double>(n) ? n : static_cast<std::int64_t>(v);
    };
    // The end channel is exclusive: at dispersion 10 and offset 0, energies 100 to 200 give
    // channels 10 to 19. A range inside one channel, such as 104 to 108, gives 10 and 10 and
    // counts as empty.
    const std::int64_t start = channel(low);
    const std::int64_t end = channel(high);
    if (start >= end)
        return stats;
    // Channels below the presenter's begin energy are left out. If that energy lies at or past the
    // end of the range, nothing remains to count.
    const std::int64_t cut = channel(Presenter()->GetBeginEnergy());
    if (cut >= end)
        return stats;
    const std::int64_t first = std::max(start, cut);
    ByEncoding<AccumulateBody>(spectrum.encoding, spectrum, first, end, stats);
    // This is the requested range expressed in channels and may be fractional: 100 to 205 at
    // dispersion 10 gives 10.5, while 10 whole channels are summed. It is above zero here, because
    // start < end implies low < high.
    const double width = (high - low) / d;
    stats.mean = stats.totalCount / width;
    stats.standardDeviation =
        std::sqrt(ByEncoding<DeviationBody>(spectrum.encoding, spectrum, first, end, stats.mean) / width);
    return stats;
}

// Gives "EDS Spectrum-Background", for example, or just the plot label while the series label is
// empty. The index is not checked, so callers must keep it within 0 to m_PlotsCount - 1.
std::wstring QuantifiedSpectrum::DataSetLabel(int plot) const
{
    const auto& label = m_plotLabels[static_cast<std::size_t>(plot)];
    return m_seriesLabel.empty() ? label : m_seriesLabel + L"-" + label;
}

// The axis names and the x unit follow the current scales, but the y unit is fixed and does not
// follow SetYAxisScaleType.
Exporting::PlotExportLabels QuantifiedSpectrum::OwnLabels() const
{
    return {L"", m_xAxisName, m_xAxisUnit, m_yAxisName, L"Counts"};
}

// Writes one file per plot, named from the series and plot labels. The caller's labels are used
// except for DataSetLabel, which is replaced for each plot. The switch must keep the plot order
// set up in the constructor.
void QuantifiedSpectrum::Export(const std::wstring& path, const Exporting::ExportType& type,
                                const Exporting::PlotExportLabels& labels, double)
{
    Exporting::PlotExportLabels copy = labels;
    const Exporting::PlotExportHelper helper;
    DataProcessing::IEdsSpectrumExport& exporter = *this;
    for (int i = 0; i < m_PlotsCount; ++i) {
        copy.DataSetLabel = DataSetLabel(i);
        const std::wstring file =
            helper.GenerateExportFilename(path, {m_seriesLabel, m_plotLabels[static_cast<std::size_t>(i)]}, type);
        switch (i) {
        case 0: exporter.ExportSpectrum(file, type, copy); break;
        case 1: exporter.ExportBackground(file, type, copy); break;
        case 2: exporter.ExportModelled(file, type, copy); break;
        default: exporter.ExportResidual(file, type, copy); break;
        }
        // For MSA only the measured spectrum is written.
        if (i == 0 && type == Exporting::MSA)
            break;
    }
}

void QuantifiedSpectrum::Export(const std::wstring& path, const Exporting::ExportType& type, double scale)
{
    // Goes through the IPlotSeries interface to reach the overload that takes labels, and supplies
    // this object's own.
    Qyr::Oskel::Model::IPlotSeries& series = *this;
    series.Export(path, type, OwnLabels(), scale);
}

// Adds all four curves to the caller's data set. The labels passed in are ignored in favour of
// OwnLabels, and unlike Export there is no stop after the first curve for MSA.
void QuantifiedSpectrum::ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels&,
                                            double, Exporting::PlotExportDataSet* dataSet)
{
    if (!dataSet)
        throw std::invalid_argument("ExportToSingleFile: no data set");
    Exporting::PlotExportLabels labels = OwnLabels();
    const DataProcessing::SpectrumExporter exporter(m_spectrum.GetSpectrumRef(), Presenter()->GetBeginEnergy());
    // Must stay in plot index order, since the loop pairs each curve with DataSetLabel(i).
    const Imaging::Spectrum::spectrum_ref* curves[] = {&m_spectrum.GetSpectrumRef(), &m_background, &m_modeled,
                                                       &m_residual};
    for (int i = 0; i < m_PlotsCount; ++i) {
        labels.DataSetLabel = DataSetLabel(i);
        if (i == 0)
            exporter.AddToDataSet(type, labels, *dataSet);
        else
            exporter.AddSeriesToDataSet(*curves[i], type, labels, *dataSet);
    }
}

void QuantifiedSpectrum::SetXScale(const std::wstring& name, const std::wstring& unit)
{
    // An unchanged scale returns early, so the view is told only of real changes. SetYScale and
    // SetSeriesLabel do the same.
    if (name == m_xAxisName && unit == m_xAxisUnit)
        return;
    m_xAxisName = name;
    m_xAxisUnit = unit;
    View().SetXScale(name, unit);
}

void QuantifiedSpectrum::SetYScale(const std::wstring& name, const std::wstring& unit)
{
    if (name == m_yAxisName && unit == m_yAxisUnit)
        return;
    m_yAxisName = name;
    m_yAxisUnit = unit;
    View().SetYScale(name, unit);
}

void QuantifiedSpectrum::SetSeriesLabel(const std::wstring& label)
{
    if (label == m_seriesLabel)
        return;
    m_seriesLabel = label;
    View().SetSeriesLabel(label);
}

void QuantifiedSpectrum::SetPlotLabel(int plot, const std::wstring& label)
{
    // The unsigned comparison rejects negative indices too, as -1 becomes a very large number. It
    // comes before the array write and the view call, so a bad index changes nothing.
    if (static_cast<unsigned int>(plot) >= static_cast<unsigned int>(m_PlotsCount))
        throw std::out_of_range("invalid array<T, N> subscript");
    m_plotLabels[static_cast<std::size_t>(plot)] = label;
    View().SetPlotLabel(plot, label);
}

void QuantifiedSpectrum::SetPlotColor(int plot, const QColor& color)
{
    View().SetPlotColor(plot, color);
}

void QuantifiedSpectrum::SetUsePrimaryAxis(bool primary)
{
    View().SetUsePrimaryAxis(primary);
}

// The presenter gets all curves again together with one set of identifiers: the lines if there are
// any, otherwise the edges, which may be empty. The y unit then changes through SetYScale, so the
// view hears of it only when it differs.
void QuantifiedSpectrum::SetYAxisScaleType(Types::ScaleType type)
{
    const auto presenter = Presenter();
    if (!m_lines.empty())
        presenter->SetYAxisScaleType(m_spectrum.GetSpectrumRef(), m_background, m_modeled, m_residual,
                                     m_identifierInfo, m_lines, type);
    else
        presenter->SetYAxisScaleType(m_spectrum.GetSpectrumRef(), m_background, m_modeled, m_residual,
                                     m_identifierInfo, m_edges, type);
    SetYScale(m_yAxisName, static_cast<int>(type) == 1 ? L"Counts/s" : L"Counts");
}

// This method and the three after it build a new exporter on each call, so they use the spectrum
// and begin energy current at that moment. The other three also construct it from the measured
// spectrum and pass their own curve to ExportSeries.
void QuantifiedSpectrum::ExportSpectrum(const std::wstring& fileName, const Exporting::ExportType& type,
                                        const Exporting::PlotExportLabels& labels)
{
    DataProcessing::SpectrumExporter(m_spectrum.GetSpectrumRef(), Presenter()->GetBeginEnergy()).Export(fileName, type, labels);
}

void QuantifiedSpectrum::ExportBackground(const std::wstring& fileName, const Exporting::ExportType& type,
                                          const Exporting::PlotExportLabels& labels)
{
    DataProcessing::SpectrumExporter(m_spectrum.GetSpectrumRef(), Presenter()->GetBeginEnergy())
        .ExportSeries(m_background, fileName, type, labels);
}

void QuantifiedSpectrum::ExportModelled(const std::wstring& fileName, const Exporting::ExportType& type,
                                        const Exporting::PlotExportLabels& labels)
{
    DataProcessing::SpectrumExporter(m_spectrum.GetSpectrumRef(), Presenter()->GetBeginEnergy())
        .ExportSeries(m_modeled, fileName, type, labels);
}

void QuantifiedSpectrum::ExportResidual(const std::wstring& fileName, const Exporting::ExportType& type,
                                        const Exporting::PlotExportLabels& labels)
{
    DataProcessing::SpectrumExporter(m_spectrum.GetSpectrumRef(), Presenter()->GetBeginEnergy())
        .ExportSeries(m_residual, fileName, type, labels);
}

} // namespace Qyr::Oskel::DataModel
