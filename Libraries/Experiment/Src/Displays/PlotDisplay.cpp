#include "Displays/PlotDisplay.h"

#include "Experiment/Experiment.h"
#include "Markers/Markers.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/MarkerOverlays.h"
#include "Pipeline/PipelineInterfaces.h"
#include "PlotDisplayNode.h"
#include "conduvia/Conduvia.h"
#include "Threading/BackgroundWorker.h"

#include "Exporting/PlotExport.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

const std::set<Types::DisplayCapability> PlotDisplay::g_plotCapabilities{Types::DisplayCapability(10)};

// One connected profile: its input index, series label, axis, colour and the node that draws it,
// fed through both of its inputs from the output's pipeline source.
struct PlotDisplay::ProfileProperties
{
    ProfileProperties() = default;
    ProfileProperties(const ProfileProperties&) = delete;
    ProfileProperties& operator=(const ProfileProperties&) = delete;
    // Detaches both inputs from the source before the node goes.
    ~ProfileProperties()
    {
        if (node) {
            if (sink1)
                sink1->Disconnect();
            if (sink2)
                sink2->Disconnect();
        }
        sink1.reset();
        sink2.reset();
        node.reset();
    }

    int index = 0;
    std::wstring label;
    bool primaryAxis = true;
    std::unique_ptr<DataProcessing::PlotDisplayNode> node;
    QColor colour;
    std::shared_ptr<Pipeline::ISink> sink1;
    std::shared_ptr<Pipeline::ISink> sink2;
};

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker, const std::wstring& label,
                         int priority, bool closable, const std::string& id)
    : PlotDisplay(std::make_shared<Presenter::PlotDisplay>(), parent, worker,
                  MakePlotDisplayContext(label, priority, closable, id))
{
}

PlotDisplay::PlotDisplay(ModifiableNode& parent, Threading::BackgroundWorker& worker,
                         const PlotDisplaySettingsContext& context)
    : PlotDisplay(std::make_shared<Presenter::PlotDisplay>(), parent, worker, context)
{
}

PlotDisplay::PlotDisplay(std::shared_ptr<Presenter::PlotDisplay> presenter, ModifiableNode& parent,
                         Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context)
    : PlotDisplay(std::move(presenter), parent, worker, context, g_plotCapabilities)
{
}

PlotDisplay::PlotDisplay(std::shared_ptr<Presenter::PlotDisplay> presenter, ModifiableNode& parent,
                         Threading::BackgroundWorker& worker, const PlotDisplaySettingsContext& context,
                         const std::set<Types::DisplayCapability>& capabilities)
    : Display(parent, worker, context.id, context.label, context.priority, context.closable, capabilities)
    , Threading::Model<Qyr::Oskel::Model::IPlotDisplay, Presenter::PlotDisplay>(
          presenter ? std::move(presenter) : std::make_shared<Presenter::PlotDisplay>())
    , m_sources(std::make_unique<DisplaySourceConnections<IProfileOutput>>(*this))
{
    m_sources->SetRemovedHandler([this](IProfileOutput& output) { SourceRemoved(output); });
    m_attachment = Threading::ModelSource<Qyr::Oskel::Model::IPlotDisplay>::Attach(worker, *this);
    // A value the view sets: pixels or not, as far as the profiles allow.
    m_pixelScaleHandler = m_usePixelScale.Changed().connect([this](const std::any& value) {
        if (!m_settingPixelScale)
            SelectPhysicalScale(!std::any_cast<bool>(value));
    });
    if (GetExperiment()) {
        for (double position : context.positionMarkers)
            AddPositionMarker(position);
        for (const auto& range : context.rangeMarkers)
            View().AddRangeMarker(range, true);
    }
    UpdatePhysicalScale();
}

PlotDisplay::~PlotDisplay()
{
    View().ModelDestroyed();
    Experiment* experiment = GetExperiment();
    while (!GetOverlays().empty()) {
        Overlay& overlay = *GetOverlays().front();
        if (experiment) {
            if (auto* position = dynamic_cast<PositionMarker*>(&overlay))
                experiment->RemovePositionMarker(position->GetPositionMarker());
            else if (auto* range = dynamic_cast<RangeMarker*>(&overlay))
                experiment->RemoveRangeMarker(range->GetRange());
        }
        m_positionMarkerConnections.erase(dynamic_cast<PositionMarker*>(&overlay));
        m_rangeMarkerConnections.erase(dynamic_cast<RangeMarker*>(&overlay));
        Display::RemoveOverlay(overlay);
    }
    Threading::ModelSource<Qyr::Oskel::Model::IPlotDisplay>::Detach(m_attachment);
    m_pixelScaleHandler.disconnect();
    m_positionMarkerConnections.clear();
    m_rangeMarkerConnections.clear();
    m_profiles.clear();
    m_orphans.clear();
    m_sources->RemoveAll();
    m_sources.reset();
}

void PlotDisplay::Connect(IProfileOutput& output, const std::wstring& label, bool primaryAxis, const QColor& colour,
                          bool autoScale)
{
    ConnectInput(output, FindUniqueIndex(), label, primaryAxis, colour, autoScale);
}

void PlotDisplay::ConnectInput(IProfileOutput& output, int index, const std::wstring& label, bool primaryAxis,
                               const QColor& colour, bool autoScale)
{
    m_sources->Add(output);
    try {
        auto properties = std::make_unique<ProfileProperties>();
        properties->index = index;
        properties->label = label;
        properties->primaryAxis = primaryAxis;
        properties->node = std::make_unique<DataProcessing::PlotDisplayNode>(GetBackgroundWorker());
        properties->colour = colour;
        properties->sink1 = properties->node->GetSink(1);
        properties->sink2 = properties->node->GetSink(2);
        if (const auto source = static_cast<IPipelineOutput&>(output).GetSource()) {
            properties->sink1->Connect(*source);
            properties->sink2->Connect(*source);
        }
        properties->node->SetPlotColor(colour);
        properties->node->SetPlotLabel(label);
        properties->node->SetUsePrimaryAxis(primaryAxis);
        m_profiles.emplace(&output, std::move(properties));
    } catch (...) {
        // Nothing stays registered for a profile that was not drawn.
        m_sources->Remove(output);
        throw;
    }
    const auto& added = *m_profiles.at(&output);
    if (autoScale) {
        const ProfileProperties* first = FirstProfile();
        SetPixelMode(!first || !first->node->IsCalibrated());
    }
    View().AddPlot(added.node->GetPlotPresenter());
    ShowScale(true);
}

void PlotDisplay::Disconnect(IProfileOutput& output)
{
    if (!m_sources->Contains(output))
        return;
    const auto found = m_profiles.find(&output);
    if (found != m_profiles.end()) {
        View().RemovePlot(found->second->node->GetPlotPresenter());
        m_profiles.erase(found);
    }
    m_sources->Remove(output);
}

void PlotDisplay::Disconnect()
{
    if (m_sources->Empty() && m_orphans.empty())
        return;
    for (const auto& [output, properties] : m_profiles)
        View().RemovePlot(properties->node->GetPlotPresenter());
    for (const auto& properties : m_orphans)
        View().RemovePlot(properties->node->GetPlotPresenter());
    m_profiles.clear();
    m_orphans.clear();
    m_sources->RemoveAll();
}

std::uint64_t PlotDisplay::GetInputOperationCount() const
{
    return m_sources->Sources().size();
}

void PlotDisplay::SourceRemoved(IProfileOutput& output)
{
    const auto found = m_profiles.find(&output);
    if (found == m_profiles.end())
        return;
    m_orphans.push_back(std::move(found->second));
    m_profiles.erase(found);
}

int PlotDisplay::FindUniqueIndex() const
{
    std::set<int> taken;
    for (const auto& [output, properties] : m_profiles)
        taken.insert(properties->index);
    for (const auto& properties : m_orphans)
        taken.insert(properties->index);
    for (int i = 0; i < INT_MAX; ++i)
        if (taken.count(i) == 0)
            return i;
    throw std::runtime_error("No unique profile input index available");
}

const PlotDisplay::ProfileProperties& PlotDisplay::FindProfile(const IProfileOutput* output) const
{
    const auto found = m_profiles.find(output);
    if (found == m_profiles.end())
        throw std::runtime_error("Profile properties not found.");
    return *found->second;
}

QColor PlotDisplay::GetProfileColor(const IProfileOutput* output) const
{
    return FindProfile(output).colour;
}

std::wstring PlotDisplay::GetProfileLabel(const IProfileOutput* output) const
{
    return FindProfile(output).label;
}

bool PlotDisplay::GetProfilePrimaryAxis(const IProfileOutput* output) const
{
    return FindProfile(output).primaryAxis;
}

void PlotDisplay::SetColor(IProfileOutput& output, const QColor& colour)
{
    const auto found = m_profiles.find(&output);
    if (found == m_profiles.end())
        throw std::runtime_error("Profile is not connected");
    found->second->colour = colour;
    found->second->node->SetPlotColor(colour);
}

std::vector<PositionMarker*> PlotDisplay::GetPositionMarkerOverlays() const
{
    return GetOverlaysOfType<PositionMarker>();
}

std::vector<RangeMarker*> PlotDisplay::GetRangeMarkerOverlays() const
{
    return GetOverlaysOfType<RangeMarker>();
}

// The first profile: the connected one of the smallest index (not the first of the map, which
// is ordered by the outputs' addresses: a profile added later could come first and take the axis
// from the one the plot shows), else the orphan of the smallest index.
const PlotDisplay::ProfileProperties* PlotDisplay::FirstProfile() const
{
    const ProfileProperties* first = nullptr;
    for (const auto& [output, properties] : m_profiles)
        if (!first || properties->index < first->index)
            first = properties.get();
    if (first)
        return first;
    for (const auto& properties : m_orphans)
        if (!first || properties->index < first->index)
            first = properties.get();
    return first;
}

bool PlotDisplay::PixelMode() const
{
    return m_usePixelScale.Get() || !FirstProfile();
}

void PlotDisplay::SetPixelMode(bool pixels)
{
    m_settingPixelScale = true;
    m_usePixelScale.Set(pixels);
    m_settingPixelScale = false;
}

std::wstring PlotDisplay::GetXBaseLabel() const
{
    return PixelMode() ? std::wstring(L"Position") : FirstProfile()->node->GetXAxisLabel();
}

std::wstring PlotDisplay::GetXBaseUnit() const
{
    return PixelMode() ? std::wstring(L"px") : FirstProfile()->node->GetPixelUnit();
}

double PlotDisplay::GetXScaleFactor() const
{
    return PixelMode() ? 1.0 : FirstProfile()->node->GetPixelSize();
}

bool PlotDisplay::IsPhysicalScaleConversionPossible() const
{
    const ProfileProperties* first = FirstProfile();
    return first && first->node->IsCalibrated();
}

void PlotDisplay::SelectPhysicalScale(bool physical)
{
    if (!physical || IsPhysicalScaleConversionPossible()) {
        SetPixelMode(!physical);
    } else {
        SetPixelMode(true);
        View().PhysicalScaleUnavailable();
    }
    UpdatePhysicalScale();
}

void PlotDisplay::UpdatePhysicalScale()
{
    // The series follow their profiles' calibrations (which arrive with their data) at every
    // update; the view hears of the axis when it changed.
    ShowScale(false);
}

DataProcessing::PlotAxis PlotDisplay::CurrentAxis() const
{
    DataProcessing::PlotAxis axis;
    axis.pixels = PixelMode();
    if (!axis.pixels) {
        // Size and unit of one reading: a profile arriving between two would mix them.
        const auto [size, unit] = FirstProfile()->node->GetPixelSizeAndUnit();
        axis.factor = size;
        axis.unit = unit;
    }
    axis.uncalibratedStep = axis.pixels ? 1.0 : axis.factor;
    return axis;
}

DataProcessing::PlotAxis PlotDisplay::ShowScale(bool connecting)
{
    const DataProcessing::PlotAxis axis = CurrentAxis();
    ShowScaleOnSeries(axis);
    // The view's axis and the one the series are drawn on are always the same: the view hears
    // of every axis whose unit or factor differs from the one it has (also where an export or a
    // connection came across the change first, and a unit that changed with the factor staying,
    // 1 nm or 1 um a sample), and always on a connection. The pixel mode itself reaches the view
    // as its trait.
    const bool same = m_viewHasAxis && m_viewUnit == axis.unit && m_viewFactor == axis.factor;
    if (same && !connecting)
        return axis;
    m_viewHasAxis = true;
    m_viewUnit = axis.unit;
    m_viewFactor = axis.factor;
    View().SetScale(!axis.pixels, axis.unit, axis.factor);
    return axis;
}

// The series' own x unit is the axis' unit and each steps by its own profile's step in it (its
// pixel size read in its own unit and given in the axis', 2e-9 m on an axis in nm is 2; 1 in
// pixels; a size that cannot be given in the axis' unit stays as it is; a profile without a
// calibration steps as the first profile does): the plot draws each at its own step, and their
// exports (one file each, or their columns of the CSV file) give the positions the plot shows, in
// pixels or physical units, whether or not a view passes the unit on. A profile's calibration
// that arrives after this (a profile joining a plot in physical units before its first data) is
// drawn and exported at its own step by its node, without a scale update.
void PlotDisplay::ShowScaleOnSeries(const DataProcessing::PlotAxis& axis)
{
    const auto show = [&](const ProfileProperties& properties) {
        properties.node->SetXScale(properties.node->GetXAxisLabel(), axis.unit);
        properties.node->SetAxis(axis);
    };
    for (const auto& [output, properties] : m_profiles)
        show(*properties);
    for (const auto& orphan : m_orphans)
        show(*orphan);
}

std::vector<IProfileOutput*> PlotDisplay::GetProfileOutputs() const
{
    std::vector<std::pair<int, IProfileOutput*>> ordered;
    for (const auto& [output, properties] : m_profiles)
        ordered.emplace_back(properties->index, const_cast<IProfileOutput*>(output));
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<IProfileOutput*> outputs;
    for (const auto& entry : ordered)
        outputs.push_back(entry.second);
    return outputs;
}

void PlotDisplay::Update(std::vector<std::wstring>& seriesLabels, std::wstring& yLabel, std::wstring& yUnit)
{
    m_yScaledSeries = seriesLabels;
    m_yLabel = yLabel;
    m_yUnit = yUnit;
    for (const auto& label : seriesLabels)
        for (const auto& [output, properties] : m_profiles)
            if (properties->label == label)
                properties->node->SetYScale(yLabel, yUnit);
    View().SetAxisLabels(true, yLabel, yUnit);
}

void PlotDisplay::Update(const std::wstring& seriesLabel, const QColor& colour)
{
    for (const auto& [output, properties] : m_profiles)
        if (properties->label == seriesLabel) {
            properties->colour = colour;
            properties->node->SetPlotColor(colour);
        }
}

fastsignals::connection PlotDisplay::ConnectAddPositionMarkerSignal(
    fastsignals::function<void(PositionMarker* const&)> slot)
{
    return m_addPositionMarker.connect(std::move(slot));
}

fastsignals::connection PlotDisplay::ConnectRemovePositionMarkerSignal(
    fastsignals::function<void(PositionMarker* const&)> slot)
{
    return m_removePositionMarker.connect(std::move(slot));
}

fastsignals::connection PlotDisplay::ConnectPositionMarkerChanged(
    fastsignals::function<void(const std::vector<PositionMarker*>&)> slot)
{
    return m_positionMarkersChanged.connect(std::move(slot));
}

fastsignals::connection PlotDisplay::ConnectRangeMarkerChanged(
    fastsignals::function<void(const std::vector<RangeMarker*>&)> slot)
{
    return m_rangeMarkersChanged.connect(std::move(slot));
}

fastsignals::connection PlotDisplay::ConnectColorChanged(
    fastsignals::function<void(const std::wstring&, const Imaging::rgba_type<unsigned char>&)> slot)
{
    return m_colorChanged.connect(std::move(slot));
}

void PlotDisplay::Closing()
{
    NotifyClosing();
}

std::vector<std::pair<int, const PlotDisplay::ProfileProperties*>> PlotDisplay::ProfilesByIndex() const
{
    std::vector<std::pair<int, const ProfileProperties*>> ordered;
    for (const auto& [output, properties] : m_profiles)
        ordered.emplace_back(properties->index, properties.get());
    for (const auto& properties : m_orphans)
        ordered.emplace_back(properties->index, properties.get());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return ordered;
}

void PlotDisplay::Export(std::wstring path, const Exporting::ExportType& type, Exporting::PlotExportLabels)
{
    if (m_profiles.empty() && m_orphans.empty())
        return;
    try {
        // The steps as the profiles' calibrations stand now, also on the plot: the view hears of
        // an axis the first profile's calibration changed, as the series do (they would else be
        // drawn on the new axis and shown by the view on the old one).
        const DataProcessing::PlotAxis axis = ShowScale(false);
        const auto ordered = ProfilesByIndex();
        if (type == Exporting::CSV) {
            Exporting::PlotExportDataSet dataSet;
            dataSet.XColumn.Name = GetXBaseLabel();
            dataSet.XColumn.Quantity = GetXBaseLabel();
            dataSet.XColumn.Unit = axis.unit;
            const double scale = axis.factor;
            for (const auto& [index, properties] : ordered)
                properties->node->ExportToSingleFile(type, Exporting::PlotExportLabels{}, scale, &dataSet);
            Exporting::SingleFileExport::WriteDataSetToCsv(path, dataSet);
            return;
        }
        // One file per profile, named after the path and the series label (the node adds them);
        // a label shared by several profiles also gets the profile's index, so no file overwrites
        // another.
        for (const auto& entry : ordered) {
            const ProfileProperties* properties = entry.second;
            const auto sameLabel = std::count_if(ordered.begin(), ordered.end(), [properties](const auto& other) {
                return other.second->label == properties->label;
            });
            const std::wstring base = sameLabel > 1 ? path + L"-" + std::to_wstring(entry.first) : path;
            properties->node->Export(base, type, 1.0);
        }
    } catch (const std::exception& error) {
        View().ShowExportError(QString::fromUtf8(error.what()).toStdWString());
    }
}

void PlotDisplay::AddPositionMarker(double position)
{
    auto marker = std::make_unique<PositionMarker>(RequireExperiment(), GetBackgroundWorker(), position);
    PositionMarker* raw = marker.get();
    View().AddPositionMarker(raw->Presenter());
    m_positionMarkerConnections[raw] = raw->ConnectOnPositionChanged([this](PositionMarker* const&) {
        PositionMarkerMoved();
    });
    m_addPositionMarker(raw);
    AppendOverlay(std::move(marker));
    m_positionMarkersChanged(GetPositionMarkerOverlays());
}

void PlotDisplay::PositionMarkerAdded(double position, std::shared_ptr<Presenter::PositionMarker> presenter,
                                      bool restoring)
{
    auto marker =
        std::make_unique<PositionMarker>(RequireExperiment(), GetBackgroundWorker(), position, std::move(presenter));
    PositionMarker* raw = marker.get();
    m_positionMarkerConnections[raw] = raw->ConnectOnPositionChanged([this](PositionMarker* const&) {
        PositionMarkerMoved();
    });
    m_addPositionMarker(raw);
    if (!restoring)
        SetModified("Qyr::Oskel::DataModel::PlotDisplay::PositionMarkerAdded");
    AppendOverlay(std::move(marker));
    m_positionMarkersChanged(GetPositionMarkerOverlays());
}

void PlotDisplay::PositionMarkerMoved()
{
    m_positionMarkersChanged(GetPositionMarkerOverlays());
}

void PlotDisplay::PositionMarkerRemoved(std::shared_ptr<Presenter::PositionMarker> presenter)
{
    for (PositionMarker* marker : GetPositionMarkerOverlays()) {
        if (marker->Presenter() != presenter)
            continue;
        m_removePositionMarker(marker);
        m_positionMarkerConnections.erase(marker);
        Display::RemoveOverlay(*marker);
        SetModified("Qyr::Oskel::DataModel::PlotDisplay::PositionMarkerRemoved");
        m_positionMarkersChanged(GetPositionMarkerOverlays());
        return;
    }
}

void PlotDisplay::RangeMarkerAdded(std::pair<double, double> range, std::shared_ptr<Presenter::RangeMarker> presenter,
                                   bool restoring)
{
    Imaging::range<double> ends;
    ends.minimum = range.first;
    ends.maximum = range.second;
    auto marker = std::make_unique<RangeMarker>(RequireExperiment(), GetBackgroundWorker(), ends, std::move(presenter),
                                                restoring);
    RangeMarker* raw = marker.get();
    m_rangeMarkerConnections[raw] =
        raw->ConnectOnRangeChanged([this](const Imaging::range<double>&) { RangeMarkerMoved(); });
    if (!restoring)
        SetModified("Qyr::Oskel::DataModel::PlotDisplay::RangeMarkerAdded");
    AppendOverlay(std::move(marker));
    m_rangeMarkersChanged(GetRangeMarkerOverlays());
}

void PlotDisplay::RangeMarkerMoved()
{
    m_rangeMarkersChanged(GetRangeMarkerOverlays());
}

void PlotDisplay::RangeMarkerRemoved(std::shared_ptr<Presenter::RangeMarker> presenter)
{
    for (RangeMarker* marker : GetRangeMarkerOverlays()) {
        if (marker->Presenter() != presenter)
            continue;
        m_rangeMarkerConnections.erase(marker);
        Display::RemoveOverlay(*marker);
        SetModified("Qyr::Oskel::DataModel::PlotDisplay::RangeMarkerRemoved");
        break;
    }
    m_rangeMarkersChanged(GetRangeMarkerOverlays());
}

void PlotDisplay::SetColor(std::wstring seriesLabel, Imaging::rgba_type<unsigned char> colour)
{
    Update(seriesLabel, QColor(colour.r, colour.g, colour.b, colour.a));
    m_colorChanged(seriesLabel, colour);
}

} // namespace Qyr::Oskel::DataModel
