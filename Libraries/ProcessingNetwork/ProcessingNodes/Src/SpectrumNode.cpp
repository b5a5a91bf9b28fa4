/*
 * Shows the latest spectrum from a pipeline in a plot and exports it on request. The variant fixes
 * the data path at construction: either a COM filter takes the input and its event makes
 * OnSpectrumEvent fetch spectrum and metadata, or a signal sink stores the metadata and builds a
 * spectrum from each buffer. Both paths end in the presenter's SetSpectrum. Exports do not use
 * what the presenter holds but read the filter again through ReadFilterSpectrum, so they throw in
 * the variant without a filter.
 */
#include "SpectrumNode.h"

#include "CheckedCoCreateInstance.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "SpectralHelpers.h"
#include "Spectra/ComSpectrumRef.h"
#include "SpectrumSeriesExporter.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "BrixLib/Kfactors.h"
#include "ComErrors/HResultException.h"
#include "Exporting/PlotExport.h"
#include "MetadataCom/MetadataConversion.h"
#include "conduvia/EdxQuantification.h"
#include "spectrum/SpectrumRef.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>

namespace Qyr::Oskel::DataProcessing {

namespace SpectrumNodeLocal {

constexpr Imaging::rgba_type<int> kSpectrumColor{0, 150, 50, 255};

} // namespace SpectrumNodeLocal

ISpectrumNode::~ISpectrumNode() = default;

struct SpectrumNode::Events {
    explicit Events(SpectrumNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<SpectrumNode, Pipeline::ConduviaLibrary, Conduvia::IEdxQuantificationEvent>
        sink;
};

// The filter's spectrum (its buffer kept alive with it) and metadata.
struct SpectrumNode::FilterSpectrum {
    std::shared_ptr<DataModel::ComSpectrumRef> spectrum;
    MetadataLib::Metadata metadata;
};

SpectrumNode::SpectrumNode(const Imaging::Brix::KfactorDb& database, Threading::BackgroundWorker& worker, Variant variant)
    : Node(true, false)
    , Threading::Model<Qyr::Oskel::Model::IPlotSeries, QuantifiedSpectrumPresenter>(
          std::make_shared<QuantifiedSpectrumPresenter>(database.Atomic()))
    , m_variant(variant)
{
    // Both variants create the event sink, but only the filter variant advises it and registers a
    // handler.
    m_events = std::make_unique<Events>(*this);
    if (variant == Variant::Filter) {
        m_filter = CheckedCoCreateInstance<Conduvia::IEdxSpectrumFilter>(Conduvia::CLSID_EdxSpectrumFilter);
        m_events->sink.Advise(m_filter);
        m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Attach(worker, *this);
    } else {
        m_signalSlotSink = std::make_shared<Pipeline::SignalSlotSink>();
        m_metadata = std::make_unique<MetadataLib::Metadata>();
    }
    CheckMtaApartment();
    AddPlot();
    SetInitialTexts();
    if (variant == Variant::Filter) {
        ThrowIfFailed(m_filter->Cancel(nullptr), "IEdxSpectrumFilter::Cancel");
        ATL::CComPtr<Flumen::IPipelineInput> input;
        ThrowIfFailed(m_filter->get_Input(&input), "IEdxSpectrumFilter::get_Input");
        SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
        // Registered last, when the plot, its texts and the input sink are in place, so
        // OnSpectrumEvent cannot run on a half-built node.
        m_events->sink.RegisterHandler(0, &SpectrumNode::OnSpectrumEvent);
        return;
    }
    SetSink(1, m_signalSlotSink);
    // The handlers stay connected for the sink's lifetime; the node owns the sink.
    m_signalSlotSink->ConnectMetadataSignal([this](const MetadataLib::Metadata& metadata) { *m_metadata = metadata; });
    // The handler reads the record the last metadata signal left, so metadata has to arrive before
    // its buffer. GetSpectrumInfo throws when that record lacks a value it needs, such as the
    // acceleration voltage.
    m_signalSlotSink->ConnectBufferSignal([this](const Pipeline::Buffer& buffer) {
        // Throws std::bad_variant_access when the buffer is described as something other than a
        // spectrum.
        const auto& description = std::get<Pipeline::SpectrumBufferDescription>(buffer.description);
        const int channels = static_cast<int>(buffer.count);
        const Imaging::Spectrum::spectrum_info info = GetSpectrumInfo(
            *m_metadata, channels, description.dispersion, description.offset, description.spectrumInfoValue);
        // The spectrum is sized by the translated encoding, the copy below by the buffer's own, so
        // both must stand for the same element size.
        Imaging::Spectrum::StlSpectrum spectrum(Pipeline::ToSpectrumEncoding(buffer.encoding), buffer.count, info);
        // memcpy needs valid pointers even for zero bytes, so an empty buffer skips the copy.
        if (buffer.count > 0)
            std::memcpy(spectrum.data, buffer.data,
                        static_cast<std::size_t>(buffer.count) * Pipeline::BufferEncodingSize(buffer.encoding));
        Presenter()->SetSpectrum(spectrum, *m_metadata);
    });
}

SpectrumNode::~SpectrumNode()
{
    CheckMtaApartment();
    View().Close();
    QuantifiedSpectrumPresenter::DisconnectView(Presenter());
    Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Detach(m_attachment);
    m_metadata.reset();
    m_signalSlotSink.reset();
    // The subscription has to end while the node still holds the filter it was advised on, so this
    // comes before the release below.
    m_events.reset();   // unadvises and waits for a running spectrum event
    // Releasing an empty CComPtr does nothing, so the variant without a filter can take the same
    // path.
    m_filter.Release();
}

void SpectrumNode::AddPlot()
{
    View().AddPlotOfKind(1, std::wstring(), SpectrumNodeLocal::kSpectrumColor, SpectrumNodeLocal::kSpectrumColor,
                         {0.0, 0.0, 0.0, 20000.0}, true);
}

// Goes through the setters rather than the view, so the members that the export labels and file
// names are built from are filled as well.
void SpectrumNode::SetInitialTexts()
{
    SetSeriesLabel(L"Spectrum");
    SetYScale(L"Intensity", L"Counts");
    SetXScale(L"Energy", L"eV");
    SetPlotLabel(0, L"Spectrum");
}

// The constructor sets its sink under id 1 in both variants.
std::shared_ptr<Pipeline::ISink> SpectrumNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> SpectrumNode::GetSource(std::size_t)
{
    // The node offers no output, so the pointer is empty for every id and callers must test it.
    return {};
}

ATL::CComPtr<Conduvia::IEdxSpectrumFilter> SpectrumNode::GetFilter() const
{
    // Null in the variant without a filter. The returned smart pointer holds its own reference, so
    // the filter can outlive the node.
    return m_filter;
}

std::shared_ptr<QuantifiedSpectrumPresenter> SpectrumNode::GetPlotPresenter()
{
    return Presenter();
}

void SpectrumNode::ConnectPlotTarget(QObject* receiver)
{
    QuantifiedSpectrumPresenter::ConnectView(Presenter(), receiver);
}

void SpectrumNode::ResetAccumulatedSpectrum()
{
    // Without a filter this does nothing: that variant passes on each buffer as a new spectrum and
    // accumulates nothing here.
    if (m_filter)
        ThrowIfFailed(m_filter->ResetAccumulatedSpectrum(), "IEdxSpectrumFilter::ResetAccumulatedSpectrum");
}

void SpectrumNode::Wait()
{
    if (m_filter)
        ThrowIfFailed(m_filter->Wait(), "IEdxSpectrumFilter::Wait");
}

void SpectrumNode::OnSpectrumEvent(VARIANT_BOOL newSpectrum)
{
    // An event that reports no new spectrum leaves the displayed one as it is.
    if (newSpectrum == VARIANT_FALSE || !m_filter)
        return;
    ATL::CComPtr<::MetadataLib::IMetadata> comMetadata;
    ThrowIfFailed(m_filter->GetMetadata(&comMetadata), "IEdxSpectrumFilter::GetMetadata");
    ATL::CComPtr<Chromaline::ISpectrum> comSpectrum;
    ThrowIfFailed(m_filter->GetSpectrum(&comSpectrum), "IEdxSpectrumFilter::GetSpectrum");
    // A filter that succeeds without handing out an object has nothing to show.
    if (!comMetadata || !comSpectrum)
        return;
    const MetadataLib::Metadata metadata = MetadataLib::Com::Conversion::FromComMetadata(comMetadata);
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ThrowIfFailed(comSpectrum->get_Buffer(&buffer), "ISpectrum::get_Buffer");
    // The holder and the COM pointers behind it are locals that live until SetSpectrum has
    // returned.
    const DataModel::SpectrumMetadataHolder spectrum(comSpectrum, buffer);
    Presenter()->SetSpectrum(spectrum, metadata);
}

// Takes the largest begin energy of the analytical detectors, so 100 and 250 give 250. Unlike
// GetSpectrumBeginEnergy it has no noise estimate to fall back on: without a recorded value the
// result is minus infinity, and the exporter receives it as such.
double SpectrumNode::BeginEnergy(const MetadataLib::Metadata& metadata)
{
    double begin = -std::numeric_limits<double>::infinity();
    for (const auto& detector : metadata.Detectors) {
        const auto* analytical = dynamic_cast<const MetadataLib::AnalyticalDetector*>(detector.get());
        if (analytical && analytical->BeginEnergy && static_cast<double>(*analytical->BeginEnergy) > begin)
            begin = static_cast<double>(*analytical->BeginEnergy);
    }
    return begin;
}

SpectrumNode::FilterSpectrum SpectrumNode::ReadFilterSpectrum() const
{
    // An export must not end quietly without data, so a missing filter, spectrum or metadata
    // object throws here, whereas the event handler just returns.
    if (!m_filter)
        throw std::runtime_error("Unable to retrieve spectrum, no filter is instantiated");
    ATL::CComPtr<Chromaline::ISpectrum> comSpectrum;
    ThrowIfFailed(m_filter->GetSpectrum(&comSpectrum), "IEdxSpectrumFilter::GetSpectrum");
    if (!comSpectrum)
        throw std::runtime_error("Unable to retrieve spectrum, the filter holds no spectrum");
    ATL::CComPtr<Chromaline::ISpectrumBuffer> buffer;
    ThrowIfFailed(comSpectrum->get_Buffer(&buffer), "ISpectrum::get_Buffer");
    FilterSpectrum result;
    result.spectrum = std::make_shared<DataModel::ComSpectrumRef>(comSpectrum, buffer);
    ATL::CComPtr<::MetadataLib::IMetadata> comMetadata;
    ThrowIfFailed(m_filter->GetMetadata(&comMetadata), "IEdxSpectrumFilter::GetMetadata");
    if (!comMetadata)
        throw std::runtime_error("Unable to retrieve metadata, the filter holds no metadata");
    result.metadata = MetadataLib::Com::Conversion::FromComMetadata(comMetadata);
    return result;
}

void SpectrumNode::ExportSpectrum(const std::wstring& path, const Exporting::ExportType& type,
                                  const Exporting::PlotExportLabels& labels)
{
    // Held in a named local so that the spectrum and its buffer stay alive until Export has
    // returned.
    const FilterSpectrum current = ReadFilterSpectrum();
    SpectrumSeriesExporter(*current.spectrum, BeginEnergy(current.metadata)).Export(path, type, labels);
}

void SpectrumNode::ExportBackground(const std::wstring&, const Exporting::ExportType&, const Exporting::PlotExportLabels&)
{
}

void SpectrumNode::ExportModelled(const std::wstring&, const Exporting::ExportType&, const Exporting::PlotExportLabels&)
{
}

void SpectrumNode::ExportResidual(const std::wstring&, const Exporting::ExportType&, const Exporting::PlotExportLabels&)
{
}

Exporting::PlotExportLabels SpectrumNode::OwnLabels() const
{
    // The initial texts give "Spectrum-Spectrum"; with an empty series label the plot label stands
    // alone, without a leading hyphen.
    const std::wstring title = m_seriesLabel.empty() ? m_plotLabel : m_seriesLabel + L"-" + m_plotLabel;
    return Exporting::PlotExportLabels{title, m_xScaleName, m_xScaleUnit, m_yScaleName, m_yScaleUnit};
}

void SpectrumNode::Export(const std::wstring& path, const Exporting::ExportType& type,
                          const Exporting::PlotExportLabels& labels, double)
{
    ExportSpectrum(path, type, labels);
}

void SpectrumNode::Export(const std::wstring& path, const Exporting::ExportType& type, double)
{
    const auto labels = OwnLabels();
    // Here the path is only the starting point for a file name built from both labels and the
    // type; the overload that takes labels hands its path on unchanged.
    const std::wstring fileName = Exporting::PlotExportHelper().GenerateExportFilename(path, {m_seriesLabel, m_plotLabel}, type);
    ExportSpectrum(fileName, type, labels);
}

void SpectrumNode::ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels&, double,
                                      Exporting::PlotExportDataSet* dataSet)
{
    // Tested before the filter is read, because the pointer is dereferenced at the end.
    if (!dataSet)
        throw std::invalid_argument("ExportToSingleFile: no data set to add to.");
    const FilterSpectrum current = ReadFilterSpectrum();
    SpectrumSeriesExporter(*current.spectrum, BeginEnergy(current.metadata)).AddToDataSet(type, OwnLabels(), *dataSet);
}

void SpectrumNode::SetXScale(const std::wstring& name, const std::wstring& unit)
{
    // The view is called only when the name or the unit differs, so setting the same scale again
    // costs no view update.
    if (name == m_xScaleName && unit == m_xScaleUnit)
        return;
    m_xScaleName = name;
    m_xScaleUnit = unit;
    View().SetXScale(name, unit);
}

void SpectrumNode::SetYScale(const std::wstring& name, const std::wstring& unit)
{
    if (name == m_yScaleName && unit == m_yScaleUnit)
        return;
    // Stored as well as sent to the view, because OwnLabels takes the export's axis texts from
    // these members.
    m_yScaleName = name;
    m_yScaleUnit = unit;
    View().SetYScale(name, unit);
}

void SpectrumNode::SetSeriesLabel(const std::wstring& label)
{
    if (label == m_seriesLabel)
        return;
    // The stored label is also used in the export title and in generated file names, so a change
    // here shows up in later exports.
    m_seriesLabel = label;
    View().SetSeriesLabel(label);
}

void SpectrumNode::SetPlotLabel(int plot, const std::wstring& label)
{
    if (label == m_plotLabel)
        return;
    m_plotLabel = label;
    View().SetPlotLabel(plot, label);
}

// Colour, axis choice and scale type are not stored in the node, so unlike the texts each call
// reaches the view, even with an unchanged value.
void SpectrumNode::SetPlotColor(int plot, const QColor& color)
{
    View().SetPlotColor(plot, color);
}

void SpectrumNode::SetUsePrimaryAxis(bool primary)
{
    View().SetUsePrimaryAxis(primary);
}

void SpectrumNode::SetYAxisScaleType(Types::ScaleType type)
{
    View().SetYAxisScaleType(type);
}

} // namespace Qyr::Oskel::DataProcessing
