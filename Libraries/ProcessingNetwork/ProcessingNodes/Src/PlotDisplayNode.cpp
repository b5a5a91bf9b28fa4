/*
 * Connects a profile source to a plot series: new-data events from the data-access filter pull a
 * profile, set its sample spacing and pass it to the presenter, while the retained-data filter
 * answers calibration queries and feeds exports. A calibration is reduced from COM metadata and
 * turned by StepOn into a step in the axis' unit, which both drawing and the axis-aware exports
 * use. The axis, the last drawn calibration and the drawn step are shared between threads under
 * m_axisMutex. COM filter calls expect the multithreaded apartment, and the event sink has to be
 * gone before the filters are released.
 */
#include "PlotDisplayNode.h"

#include "CheckedCoCreateInstance.h"
#include "Operations/CopyComMetadata.h"
#include "Pipeline/PatternAcquisitionBuffer.h"
#include "Pipeline/PipelineEnds.h"
#include "Pipeline/TypeLibraryTags.h"
#include "ProfileExporter.h"
#include "Strings/StringConversion.h"
#include "Threading/DecoupledConnectionPointEventSink.h"
#include "Widgets/PlotSeries.h"

#include "ComErrors/HResultException.h"
#include "Exporting/PlotExport.h"
#include "ImagingTypes/PixelUnits.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"
#include "MetadataLib/MetadataLib.h"
#include "conduvia/Conduvia.h"

#include <cmath>
#include <optional>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

IPlotDisplayNode::~IPlotDisplayNode() = default;

// Holds the event connection behind a pointer, so the header needs no sink type. The sink refers
// back to the owner, so it must not outlive the node.
struct PlotDisplayNode::Events {
    explicit Events(PlotDisplayNode& owner) : sink(owner) {}
    Threading::DecoupledConnectionPointEventSink<PlotDisplayNode, Pipeline::ConduviaLibrary, Conduvia::IDataAccessFilterEvents>
        sink;
};

// The latest profile's pixel size along x and its unit text, when the metadata gives them.
struct PlotDisplayNode::Calibration {
    bool hasMetadata = false;
    // A present value can still be zero, negative or NaN; the code that uses it as a length tests
    // for greater than 0 first.
    std::optional<double> pixelSize;
    // Independent of the size: metadata may carry a unit text without a pixel size, and the
    // reverse.
    std::optional<std::string> unit;
};

PlotDisplayNode::PlotDisplayNode(Threading::BackgroundWorker& worker)
    : Node(true, false)
    , Threading::Model<Qyr::Oskel::Model::IPlotSeries, PatternDataPresenter>(std::make_shared<PatternDataPresenter>())
{
    m_dataAccess = CheckedCoCreateInstance<Conduvia::IDataAccessFilter>(Conduvia::CLSID_DataAccessFilter);
    m_retained = CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    m_events = std::make_unique<Events>(*this);
    // The handler is registered before Advise, so the first event that arrives already finds it.
    m_events->sink.RegisterHandler(7, &PlotDisplayNode::OnNewData);
    m_events->sink.Advise(m_dataAccess);
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Attach(worker, *this);
    CheckMtaApartment();
    // This adds plot 0, the index that DrawStep and the setters without an index address, so it
    // must exist before the label is set below.
    View().AddPlotOfKind(0, std::wstring(), {0, 0, 0, 255}, Qyr::Oskel::Presenter::PlotSeriesView::NoColor,
                         Qyr::Oskel::Presenter::PlotSeriesView::NoBounds, true);
    m_plotLabel = L"Profile";
    View().SetPlotLabel(0, m_plotLabel);
    View().SetUsePrimaryAxis(false);
    SetYScale(L"Intensity", L"Counts");
    SetXScale(L"Position", L"px");
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_dataAccess->get_Input(&input), "IDataAccessFilter::get_Input");
    SetSink(1, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    // The pointer is emptied before its address is passed again; CComPtr expects to be null there,
    // and overwriting it would lose the first input's reference.
    input.Release();
    ThrowIfFailed(m_retained->get_Input(&input), "IRetainedDataFilter::get_Input");
    SetSink(2, std::make_shared<Pipeline::ImagingPipelineSink>(input));
}

PlotDisplayNode::~PlotDisplayNode()
{
    CheckMtaApartment();
    View().Close();
    Threading::ModelSource<Qyr::Oskel::Model::IPlotSeries>::Detach(m_attachment);
    // OnNewData calls through m_dataAccess, so the sink has to finish before that pointer is
    // released.
    m_events.reset();   // unadvises and waits for a running event
    m_dataAccess.Release();
    m_retained.Release();
}

ATL::CComPtr<Conduvia::IDataAccessFilter> PlotDisplayNode::GetDataAccessFilter() const
{
    return m_dataAccess;
}

ATL::CComPtr<Conduvia::IRetainedDataFilter> PlotDisplayNode::GetRetainedDataFilter() const
{
    return m_retained;
}

std::shared_ptr<Pipeline::ISink> PlotDisplayNode::GetSink(std::size_t id)
{
    CheckMtaApartment();
    return GetInput(id);
}

std::shared_ptr<Pipeline::ISource> PlotDisplayNode::GetSource(std::size_t id)
{
    return GetOutput(id);
}

std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter> PlotDisplayNode::GetPlotPresenter()
{
    return Presenter();
}

// The event's arguments are not used: the profile itself is fetched from the filter. The
// calibration is applied first and the samples follow, so the presenter receives the new data with
// its step already in place.
void PlotDisplayNode::OnNewData(LONG, IDispatch*, VARIANT_BOOL, VARIANT_BOOL)
{
    ATL::CComPtr<IUnknown> data;
    ThrowIfFailed(m_dataAccess->GetData(&data), "IDataAccessFilter::GetData");
    // A filter that succeeds without handing out an object has nothing to show.
    if (!data)
        return;
    auto view = CreatePatternAcquisitionBuffer(data);
    data.Release();
    // The new profile's calibration: its buffer's metadata, else its frame's.
    ATL::CComPtr<::MetadataLib::IMetadata> metadata = view->Metadata();
    if (!metadata) {
        ATL::CComPtr<IUnknown> frameMetadata;
        ThrowIfFailed(m_dataAccess->get_Metadata(&frameMetadata), "IDataAccessFilter::get_Metadata");
        // If the frame's object does not offer IMetadata, the pointer stays null and CalibrationOf
        // returns an empty calibration, so the profile is still drawn, at the axis' uncalibrated
        // step or at 1 in pixels.
        if (frameMetadata)
            frameMetadata->QueryInterface(__uuidof(::MetadataLib::IMetadata), reinterpret_cast<void**>(&metadata));
    }
    {
        // The new profile is drawn at its own calibration's step on the axis it was given.
        std::lock_guard lock(m_axisMutex);
        // Stored even while no axis is set, so that a later SetAxis can draw this profile at its
        // own step without reading the retained filter.
        m_drawnCalibration = std::make_unique<Calibration>(CalibrationOf(metadata));
        DrawStep();
    }
    // Runs after m_axisMutex is released, so passing on the samples does not hold up SetAxis or
    // GetDrawnStep.
    Presenter()->Update(*view);
}

PlotDisplayNode::Calibration PlotDisplayNode::CalibrationOf(::MetadataLib::IMetadata* metadata)
{
    Calibration calibration;
    if (!metadata)
        return calibration;
    // The COM object is copied first and the copy converted to a plain record, from which just the
    // x part of the pixel size and the x unit are kept.
    const auto copy = DataModel::CopyComMetadata(metadata);
    const MetadataLib::Metadata record = MetadataLib::Com::Conversion::FromComMetadata(copy);
    calibration.hasMetadata = true;
    if (record.BinaryResult.PixelSize)
        calibration.pixelSize = record.BinaryResult.PixelSize->first;
    calibration.unit = record.BinaryResult.PixelSizeXUnit;
    return calibration;
}

PlotDisplayNode::Calibration PlotDisplayNode::ReadCalibration()
{
    CheckMtaApartment();
    ATL::CComPtr<::MetadataLib::IMetadata> metadata;
    ThrowIfFailed(m_retained->GetMetadata(&metadata), "IRetainedDataFilter::GetMetadata");
    return CalibrationOf(metadata);
}

double PlotDisplayNode::StepOn(const PlotAxis& axis, const Calibration& calibration)
{
    if (axis.pixels)
        return 1.0;
    // Written as a negated comparison so that NaN is caught along with zero and negative sizes.
    if (!calibration.pixelSize || !(*calibration.pixelSize > 0.0))
        return axis.uncalibratedStep;
    namespace units = Imaging::PixelUnits;
    const double size = *calibration.pixelSize;
    // The unit text of the profile as GetPixelUnit gives it: its own, else metres.
    const units::Unit own = units::Parse(calibration.unit ? Conversion::String::FromUtf8(*calibration.unit) : std::wstring(L"m"));
    const units::Unit on = units::Parse(axis.unit);
    const auto base = units::InBase(size, own);
    // Without a common dimension there is no conversion, so the number is used unchanged: a size
    // of 2 steps by 2 on the axis.
    if (!base || !on.IsKnown() || on.dimension != own.dimension)
        return size;
    // Goes through the base unit: 500 nm is 5e-7 m, and on an axis in micrometres (factor 1e-6)
    // the step becomes 0.5.
    return *base / on.factor;
}

void PlotDisplayNode::DrawStep()
{
    // m_drawnStep keeps its value of 1 until the first axis is set.
    if (!m_axis)
        return;
    // Before the first event there is no drawn calibration, so the retained filter is asked
    // instead. That result is not stored, and a further SetAxis before any event reads it again.
    const double step = m_drawnCalibration ? StepOn(*m_axis, *m_drawnCalibration) : StepOn(*m_axis, ReadCalibration());
    const double factor = m_axis->factor;
    m_drawnStep = step;
    auto access = Presenter()->Access();
    // The view multiplies x by the factor, so it is divided out here: a step of 0.5 with factor
    // 1000 is set as 0.0005 and shown as 0.5 again. A zero or non-finite factor would spoil the
    // positions, so the plain step is used then.
    if (Widgets::DisplayPlot* plot = access->Plot().GetDisplayPlot(0))
        plot->SetX(0.0, factor != 0.0 && std::isfinite(factor) ? step / factor : step);
}

double PlotDisplayNode::GetDrawnStep()
{
    std::lock_guard lock(m_axisMutex);
    // This is the step in the axis' unit, before the division by the axis factor.
    return m_drawnStep;
}

ProfileExporter PlotDisplayNode::ExporterOfRetained()
{
    // The axis is copied so that the lock is not held during ReadRetained, which may repeat its
    // reads many times while new profiles wait for the same mutex in OnNewData.
    std::optional<PlotAxis> axis;
    {
        std::lock_guard lock(m_axisMutex);
        axis = m_axis;
    }
    ProfileExporter::RetainedProfile retained = ProfileExporter::ReadRetained(m_retained);
    const Calibration calibration = CalibrationOf(retained.metadata);
    ProfileExporter exporter(m_retained);
    // With the profile handed in, the exporter does not go back to the filter, so samples and step
    // stay from the same profile.
    exporter.SetProfile(std::move(retained.data));
    if (axis)
        exporter.SetCalibration(StepOn(*axis, calibration));
    else
        exporter.SetCalibration(SizeOf(calibration));
    return exporter;
}

bool PlotDisplayNode::IsCalibrated()
{
    const Calibration calibration = ReadCalibration();
    return calibration.pixelSize && *calibration.pixelSize > 0.0;
}

double PlotDisplayNode::SizeOf(const Calibration& calibration)
{
    // A missing, zero, negative or NaN size gives 1.0, so callers can multiply by the result
    // without a check.
    return calibration.pixelSize && *calibration.pixelSize > 0.0 ? *calibration.pixelSize : 1.0;
}

std::wstring PlotDisplayNode::UnitOf(const Calibration& calibration)
{
    // The order decides: a unit text wins even without a pixel size, a size without a text counts
    // as metres, and pixels remain when neither is there.
    if (calibration.unit)
        return Conversion::String::FromUtf8(*calibration.unit);
    if (calibration.pixelSize)
        return L"m";
    return L"px";
}

double PlotDisplayNode::GetPixelSize()
{
    return SizeOf(ReadCalibration());
}

std::wstring PlotDisplayNode::GetPixelUnit()
{
    return UnitOf(ReadCalibration());
}

std::pair<double, std::wstring> PlotDisplayNode::GetPixelSizeAndUnit()
{
    const Calibration calibration = ReadCalibration();
    return {SizeOf(calibration), UnitOf(calibration)};
}

std::wstring PlotDisplayNode::GetXAxisLabel()
{
    return m_xScaleName.empty() ? L"Position" : m_xScaleName;
}

void PlotDisplayNode::SetPlotColor(const QColor& color)
{
    SetPlotColor(0, color);
}

void PlotDisplayNode::SetPlotLabel(const std::wstring& label)
{
    SetPlotLabel(0, label);
}

Exporting::PlotExportLabels PlotDisplayNode::OwnLabels() const
{
    // Values are matched to the fields by position. The x unit is more than a caption: when it is
    // "px" the exporter steps by 1 whatever calibration it was given.
    return Exporting::PlotExportLabels{m_plotLabel, m_xScaleName, m_xScaleUnit, m_yScaleName, m_yScaleUnit};
}

void PlotDisplayNode::Export(const std::wstring& path, const Exporting::ExportType& type,
                             const Exporting::PlotExportLabels& labels, double scale)
{
    // No profile is handed in here, so the exporter reads whatever the filter holds at that moment
    // and applies the caller's labels and scale, not the node's axis.
    ProfileExporter exporter(m_retained);
    exporter.SetCalibration(scale);
    exporter.Export(path, type, labels);
}

void PlotDisplayNode::Export(const std::wstring& path, const Exporting::ExportType& type, double)
{
    const auto labels = OwnLabels();
    const std::wstring fileName =
        Exporting::PlotExportHelper().GenerateExportFilename(path, {m_seriesLabel, m_plotLabel}, type);
    ExporterOfRetained().Export(fileName, type, labels);
}

void PlotDisplayNode::ExportToSingleFile(const Exporting::ExportType& type, const Exporting::PlotExportLabels&, double,
                                         Exporting::PlotExportDataSet* dataSet)
{
    if (!dataSet)
        throw std::invalid_argument("ExportToSingleFile: no data set to add to.");
    ExporterOfRetained().ExportToSingleFile(type, OwnLabels(), *dataSet);
}

void PlotDisplayNode::SetAxis(const PlotAxis& axis)
{
    {
        std::lock_guard lock(m_axisMutex);
        m_axis = axis;
        DrawStep();
    }
    // Called outside the lock because std::mutex is not recursive: a redraw that asked for
    // GetDrawnStep on this thread would otherwise deadlock.
    Presenter()->GetViewSource().DataChanged();
}

// Changes texts and not the drawn step, which comes from SetAxis; the unit stored here does reach
// the exports through OwnLabels.
void PlotDisplayNode::SetXScale(const std::wstring& name, const std::wstring& unit)
{
    m_xScaleName = name;
    m_xScaleUnit = unit;
    View().SetXScale(name, unit);
}

void PlotDisplayNode::SetYScale(const std::wstring& name, const std::wstring& unit)
{
    m_yScaleName = name;
    m_yScaleUnit = unit;
    View().SetYScale(name, unit);
}

void PlotDisplayNode::SetSeriesLabel(const std::wstring& label)
{
    // Kept as well as forwarded, because the export file name is built from it and the plot label.
    m_seriesLabel = label;
    View().SetSeriesLabel(label);
}

void PlotDisplayNode::SetPlotLabel(int plot, const std::wstring& label)
{
    m_plotLabel = label;
    View().SetPlotLabel(plot, label);
}

void PlotDisplayNode::SetPlotColor(int plot, const QColor& color)
{
    View().SetPlotColor(plot, color);
}

void PlotDisplayNode::SetUsePrimaryAxis(bool primary)
{
    View().SetUsePrimaryAxis(primary);
}

void PlotDisplayNode::SetYAxisScaleType(Types::ScaleType type)
{
    View().SetYAxisScaleType(type);
}

} // namespace Qyr::Oskel::DataProcessing
