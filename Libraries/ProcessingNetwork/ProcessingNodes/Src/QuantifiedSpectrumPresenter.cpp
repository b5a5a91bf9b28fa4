/*
 * Turns the spectra, X-ray lines and EELS edges handed in by a model into display plots and nested
 * markers, and answers cursor read-outs from them. The setters store their input under the plot
 * lock, take one scale factor from the stored scale type and metadata, redraw with it, and notify
 * the view source after releasing the lock. Curves and metadata are guarded by the recursive plot
 * mutex, markers and identifiers by a second, non-recursive one; where both are needed the plot
 * mutex is taken first. The derived curves are drawn in the rectangle read from the spectrum plot,
 * so the spectrum has to be set before them.
 */
#include "QuantifiedSpectrumPresenter.h"

#include "PlotDataConversion.h"
#include "SpectralHelpers.h"

#include "BrixLib/Identification.h"
#include "Strings/StringConversion.h"
#include "Widgets/PlotSeries.h"
#include "thread/ThreadPool.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace QuantifiedSpectrumPresenterLocal {

using Imaging::Spectrum::spectrum_ref;

// Below-normal priority of the identification pool's workers.
constexpr int kBelowNormalPriority = -1;

// The counts of the spectrum plot (the data rectangle is computed; the whole axis for EELS).
QRectF FillWithBounds(const spectrum_ref& spectrum, double begin, Widgets::DisplayPlot& plot, double factor, bool wholeAxis)
{
    // Only the type of the lambda's argument is used: it selects the template instance that
    // matches the encoding, and its value is ignored.
    return WithChannelType(spectrum.encoding, [&](auto channel) {
        return FillSpectrumPlotWithBounds<decltype(channel)>(spectrum, begin, plot, factor, wholeAxis);
    });
}

// Draws a curve inside a rectangle given by the caller instead of computing one, so that several
// curves can share the frame of the spectrum.
void Fill(const spectrum_ref& spectrum, Widgets::DisplayPlot& plot, double begin, const QRectF& rectangle, double factor)
{
    WithChannelType(spectrum.encoding, [&](auto channel) {
        FillSpectrumPlot<decltype(channel)>(spectrum, plot, begin, rectangle, factor);
    });
}

std::wstring Wide(const std::string& text)
{
    return Conversion::String::FromUtf8(text);
}

// The line's name without its element ("Ka1").
std::wstring LineName(const Imaging::Brix::LineIdentifier& line)
{
    return Wide(Imaging::Brix::LineStr(line.lineId, 0));
}

std::wstring SubshellName(const Imaging::Brix::IonizationEdge& edge)
{
    return Wide(Imaging::Brix::ShellStr(edge.Subshell()));
}

// The merge state of one marker: its key within its list, its intensity weight and its children's.
struct MergeNode {
    // Atomic number at the top level, then family, subshell and line id further down; negative for
    // double lines.
    long key = 0;
    // Sum of the weights merged so far, needed to continue the running mean of the energy.
    double weight = 0.0;
    // Runs parallel to the marker's Children(): the same index means the same marker in both
    // lists.
    std::vector<MergeNode> children;
};

// Merges a line into the list under the key: a new marker at the line's energy, or the existing
// one with the line's height added and its energy moved to the intensity-weighted mean.
std::size_t Merge(std::vector<Widgets::LineIdentifier>& list, std::vector<MergeNode>& nodes, long key,
                  const std::wstring& label, const Imaging::Brix::LineIdentifier& line, double weight)
{
    // The two lists are searched by a shared index, so they must have equal length and order; the
    // returned index is valid in both.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].key != key)
            continue;
        auto& marker = list[i];
        marker.Height() += line.peak.height;
        // A line without positive weight still adds its height but leaves the energy alone, which
        // also avoids dividing by zero when the stored weight is 0.
        if (weight > 0.0) {
            // The old weight enters the mean, so it may be raised only afterwards. A marker at
            // 6400 with weight 3 that takes in a line at 7000 with weight 1 moves to (7000 + 3 *
            // 6400) / 4 = 6550, and its weight becomes 4.
            marker.Energy() = (weight * line.peak.energy + nodes[i].weight * marker.Energy()) / (nodes[i].weight + weight);
            nodes[i].weight += weight;
        }
        return i;
    }
    list.emplace_back(line.peak.energy, line.peak.height, label);
    // Appended together with the marker to keep both lists in step. Callers get an index, which
    // stays valid when a later append reallocates the vectors.
    nodes.push_back(MergeNode{key, weight, {}});
    return list.size() - 1;
}

} // namespace QuantifiedSpectrumPresenterLocal

double GetAcquisitionTime(const MetadataLib::Metadata& metadata, Types::ScaleType type)
{
    // Linear scaling leaves before any metadata is read, so it cannot fail.
    if (type == Types::ScaleType::Linear)
        return 1.0;
    const double dwell = metadata.Scan.DwellTime.value_or(1.0);
    // Null when there is no such detector or it is of another kind, hence the test before each use
    // below.
    const auto* detector = dynamic_cast<const MetadataLib::AnalyticalDetector*>(metadata.GetBinaryResultDetector());
    const auto area = metadata.CustomProperties.find(L"Lumivo.IntegrationShape.Area");
    double t = 1.0;
    if (area != metadata.CustomProperties.end() && metadata.Scan.ScanArea) {
        const double shapeArea = std::get<double>(area->second);
        const auto& scanned = *metadata.Scan.ScanArea;
        const auto& size = metadata.Scan.ScanSize;
        // With a shape area of 0.5, a scanned area of 0.5 by 0.5, a scan of 512 x 512 and a dwell
        // time of 1e-6, this gives 0.5 * 0.25 * 262144 * 1e-6 = 0.032768.
        t = shapeArea * ((scanned.Right - scanned.Left) * (scanned.Bottom - scanned.Top)) *
            static_cast<double>(size.Width * size.Height) * dwell;
        // A positive RealTime replaces the whole product, scanned area included: RealTime 10 with
        // shape area 0.5 gives 5. A RealTime of 0 is ignored here and the product stands.
        if (detector && detector->RealTime && *detector->RealTime > 0.0)
            t = *detector->RealTime * shapeArea;
    } else if (detector && detector->RealTime) {
        // Unlike the branch above, a RealTime of 0 is taken over and ends in the exception below.
        t = *detector->RealTime;
    }
    // ScaleFactor divides by the result, so 0 is refused here.
    if (t == 0.0)
        throw std::runtime_error("No valid value for DwellTime, ScanArea or RealTime; cannot determine Counts/s.");
    return t;
}

bool IsEelsMetadata(const MetadataLib::Metadata& metadata)
{
    for (const auto& detector : metadata.Detectors) {
        if (detector && detector->DetectorName == "GatanEels")
            return true;
    }
    return false;
}

// Takes the plot lock on construction and releases it on destruction. It refers to the presenter's
// plot without owning it, so it must not outlive the presenter, and it has to be destroyed on the
// thread that created it.
class QuantifiedSpectrumPresenter::PlotAccess : public Qyr::Oskel::Presenter::IPlotPresenter::IAccess
{
public:
    PlotAccess(std::recursive_mutex& mutex, Widgets::PlotSeries& plot) : m_lock(mutex), m_plot(plot) {}
    Widgets::PlotSeries& Plot() override { return m_plot; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    Widgets::PlotSeries& m_plot;
};

// The same pattern for the markers, but over a non-recursive mutex: while one lives, its thread
// must not call the identifier setters or getters, which lock that mutex again. Nor should it ask
// for the plot lock, because the setters take the two in the opposite order and both sides could
// wait for ever.
class QuantifiedSpectrumPresenter::QuantificationAccess : public Widgets::IQuantificationPresenter::IAccess
{
public:
    QuantificationAccess(std::mutex& mutex, Widgets::LineIdentifiers& markers) : m_lock(mutex), m_markers(markers) {}
    Widgets::LineIdentifiers& Get() override { return m_markers; }

private:
    std::unique_lock<std::mutex> m_lock;
    Widgets::LineIdentifiers& m_markers;
};

QuantifiedSpectrumPresenter::QuantifiedSpectrumPresenter(const Imaging::Brix::AtomicInfo& atomicInfo)
    : Qyr::Oskel::Presenter::PlotSeries(this), m_plot(std::make_unique<Widgets::PlotSeries>()), m_atomicInfo(&atomicInfo)
{
    // Queued signal delivery looks argument types up by name, so the names registered here have to
    // match the spelling in the signal declarations. One type is registered under two spellings.
    qRegisterMetaType<std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter>>("std::shared_ptr<IPlotPresenter>");
    qRegisterMetaType<std::shared_ptr<Widgets::IQuantificationPresenter>>("std::shared_ptr<IQuantificationPresenter>");
    qRegisterMetaType<std::shared_ptr<Widgets::ISpectrumProcessingPresenter>>(
        "std::shared_ptr<ISpectrumProcessingPresenter>");
    qRegisterMetaType<std::shared_ptr<Qyr::Oskel::Presenter::IPlotPresenter>>("std::shared_ptr<Presenter::IPlotPresenter>");
    m_pool = std::make_unique<Imaging::Thread::MultiThreadedPool>(0, nullptr);
    m_pool->SetPriority(QuantifiedSpectrumPresenterLocal::kBelowNormalPriority);
}

// Defined here because the header only forward-declares the thread pool, and unique_ptr needs the
// complete type to delete it.
QuantifiedSpectrumPresenter::~QuantifiedSpectrumPresenter() = default;

void QuantifiedSpectrumPresenter::ConnectView(const std::shared_ptr<QuantifiedSpectrumPresenter>& presenter,
                                              QObject* receiver)
{
    auto* view = dynamic_cast<Widgets::PlotViewReceiver*>(receiver);
    // A null receiver also ends here, since the cast of a null pointer is null. The check precedes
    // both connections, so a failure leaves none behind.
    if (!presenter || !view)
        throw std::invalid_argument("ConnectView: the receiver is not a plot view.");
    QObject::connect(presenter.get(), &QuantifiedSpectrumPresenter::ConnectPlots, view,
                     &Widgets::PlotViewReceiver::ConnectPlots);
    QObject::connect(presenter.get(), &QuantifiedSpectrumPresenter::DisconnectPlots, view,
                     &Widgets::PlotViewReceiver::DisconnectPlots);
    // Emitted after connecting, otherwise the new view would miss the announcement. The shared
    // pointer in the signal keeps the presenter alive until a queued delivery is done.
    Q_EMIT presenter->ConnectPlots(std::shared_ptr<IPlotPresenter>(presenter));
}

void QuantifiedSpectrumPresenter::DisconnectView(const std::shared_ptr<QuantifiedSpectrumPresenter>& presenter)
{
    if (!presenter)
        return;
    // Has to come before disconnect(), after which no receiver would hear it.
    Q_EMIT presenter->DisconnectPlots(std::shared_ptr<IPlotPresenter>(presenter));
    presenter->disconnect();
}

// Gives the multiplier that turns counts into plotted values: with an acquisition time of 4 the
// factor is 0.25, and 200 counts are plotted as 50.
std::pair<double, bool> QuantifiedSpectrumPresenter::ScaleFactor() const
{
    if (m_scaleType != Types::ScaleType::Logarithmic)
        return {1.0, true};
    try {
        return {1.0 / GetAcquisitionTime(m_metadata, m_scaleType), true};
    } catch (const std::exception&) {
        // Both a zero time and an area of the wrong variant type land here; the false flag makes
        // the setters return before they draw or notify.
        return {1.0, false};
    }
}

void QuantifiedSpectrumPresenter::UpdateSpectrumPlot(const Imaging::Spectrum::spectrum_ref& spectrum, double factor)
{
    // The setters already hold this mutex when they call in, which works only because it is
    // recursive.
    const auto access = Access();
    auto& plots = access->Plot();
    plots.SetYAxisScaleType(static_cast<int>(m_scaleType));
    const bool eels = IsEelsMetadata(m_metadata);
    // EELS spectra start from a fixed energy instead of the detector cut-off, and the flag passed
    // below asks for the whole axis.
    const double begin = eels ? -5000.0 : GetBeginEnergy();
    Widgets::DisplayPlot* plot = plots.GetDisplayPlot(0);
    if (!plot)
        return;
    QuantifiedSpectrumPresenterLocal::FillWithBounds(spectrum, begin, *plot, factor, eels);
}

void QuantifiedSpectrumPresenter::UpdateDerivedPlots(const Imaging::Spectrum::spectrum_ref& background,
                                                     const Imaging::Spectrum::spectrum_ref& modelled,
                                                     const Imaging::Spectrum::spectrum_ref& residual, double factor)
{
    const auto access = Access();
    auto& plots = access->Plot();
    const std::size_t count = plots.PlotCount();
    // Other plot counts are skipped silently. The dereferences of plots 0 to 3 below have no null
    // test of their own and rely on this check.
    if (count != 4 && count != 6)
        return;
    const double begin = GetBeginEnergy();
    // Read back from the spectrum plot, so UpdateSpectrumPlot must run first when the spectrum or
    // factor changes.
    const QRectF rectangle = plots.GetDisplayPlot(0)->BoundingRectangle();
    QuantifiedSpectrumPresenterLocal::Fill(background, *plots.GetDisplayPlot(1), begin, rectangle, factor);
    QuantifiedSpectrumPresenterLocal::Fill(modelled, *plots.GetDisplayPlot(2), begin, rectangle, factor);
    QuantifiedSpectrumPresenterLocal::Fill(residual, *plots.GetDisplayPlot(3), begin, rectangle, factor);
}

// Builds a tree of element, family, subshell and line, merging each line into all four levels. Two
// lines of one element, family and subshell with heights 100 and 50 but different ids give 150 on
// the three upper levels and separate leaves of 100 and 50, before scaling.
void QuantifiedSpectrumPresenter::RebuildLineMarkers(const Imaging::Spectrum::spectrum_info& info,
                                                     const std::vector<Imaging::Brix::LineIdentifier>& lines,
                                                     double factor)
{
    using namespace QuantifiedSpectrumPresenterLocal;
    std::lock_guard lock(m_identifiersMutex);
    // Remembered before the list is rebuilt and restored at the end, so that a redraw does not
    // change whether the markers are shown.
    const bool visible = m_markers.IsVisible();
    auto& top = m_markers.List();
    top.clear();
    std::vector<MergeNode> topNodes;
    for (const auto& line : lines) {
        const std::wstring symbol = Wide(m_atomicInfo->Symbol(line.atomicNumber));
        const std::wstring fullName = symbol + L"-" + LineName(line);
        if (line.isDouble()) {
            // Stays a top-level marker without children. Its key is derived from the current node
            // count: with two nodes present it is -3, which no atomic number can equal and no
            // earlier double line has used.
            top.emplace_back(line.peak.energy, line.peak.height, fullName);
            // A double line has a slot of its own that no other line matches.
            topNodes.push_back(MergeNode{-1 - static_cast<long>(topNodes.size()), 0.0, {}});
            continue;
        }
        const double weight = line.intensity(info.dispersion);
        // The index serves both top and topNodes, which is how the next level finds the matching
        // child lists.
        const std::size_t e = Merge(top, topNodes, line.atomicNumber, symbol, line, weight);
        const std::wstring familyLabel = top[e].Label() + L"-" + Wide(Imaging::Brix::FamilyStr(line.family()));
        const std::size_t f = Merge(top[e].Children(), topNodes[e].children, static_cast<long>(line.family()),
                                    familyLabel, line, weight);
        // These references are taken only after Merge, which may have reallocated the lists. The
        // merges below grow only lists underneath them, so they stay valid.
        auto& familyMarker = top[e].Children()[f];
        auto& familyNode = topNodes[e].children[f];
        const int shell = Imaging::Brix::EDXSubShellOf(line.lineId);
        const std::size_t s = Merge(familyMarker.Children(), familyNode.children, shell,
                                    familyMarker.Label() + Wide(Imaging::Brix::ShellStr(shell)), line, weight);
        // The leaf is keyed by line id, so a line that occurs twice in the input becomes one leaf
        // with the summed height.
        Merge(familyMarker.Children()[s].Children(), familyNode.children[s].children, static_cast<long>(line.lineId),
              fullName, line, weight);
    }
    // Applied once to the finished list, so all merging above works on unscaled heights.
    if (factor != 1.0)
        m_markers.Scale(factor);
    m_markers.SetVisible(visible);
}

// Edges form a flat list, one marker for each entry in input order; repeated edges are not merged.
void QuantifiedSpectrumPresenter::RebuildEdgeMarkers(const std::vector<Imaging::Brix::IonizationEdge>& edges, double factor)
{
    using namespace QuantifiedSpectrumPresenterLocal;
    std::lock_guard lock(m_identifiersMutex);
    const bool visible = m_markers.IsVisible();
    auto& top = m_markers.List();
    top.clear();
    for (const auto& edge : edges) {
        // Negative and NaN intensities both fail the comparison and give a marker of height 0.
        const double height = edge.Intensity() > 0.0 ? edge.Intensity() : 0.0;
        top.emplace_back(edge.Energy(), height,
                         Wide(m_atomicInfo->Symbol(edge.AtomicNumber())) + L"-" + SubshellName(edge));
    }
    if (factor != 1.0)
        m_markers.Scale(factor);
    m_markers.SetVisible(visible);
}

void QuantifiedSpectrumPresenter::SetSpectrum(const Imaging::Spectrum::spectrum_ref& spectrum,
                                              const MetadataLib::Metadata& metadata)
{
    {
        std::lock_guard lock(m_plotMutex);
        // Stored before ScaleFactor and UpdateSpectrumPlot, which both read it for the divisor,
        // the EELS test and the begin energy.
        m_metadata = metadata;
        m_plot->SetMetadata(m_metadata);
        m_spectrum = SharedSpectrum(spectrum);
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        UpdateSpectrumPlot(spectrum, factor);
        m_plot->SetSpectrumInfo(spectrum.info);
    }
    // Called after the block has released the plot lock, so that a view reacting on another thread
    // can take it at once.
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetDerived(const Imaging::Spectrum::spectrum_ref& background,
                                             const Imaging::Spectrum::spectrum_ref& modelled,
                                             const Imaging::Spectrum::spectrum_ref& residual)
{
    {
        std::lock_guard lock(m_plotMutex);
        // The order matches plots 1 to 3. The copies are kept even if the factor turns out invalid
        // and nothing is drawn.
        m_derived = {SharedSpectrum(background), SharedSpectrum(modelled), SharedSpectrum(residual)};
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        UpdateDerivedPlots(background, modelled, residual, factor);
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetLineIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                                     const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        {
            // This lock has its own block because RebuildLineMarkers takes the same non-recursive
            // mutex; holding it across that call would deadlock.
            std::lock_guard lock(m_identifiersMutex);
            m_identifierInfo = info;
            m_lines = lines;
            // Lines and edges replace each other: setting one kind empties the other, so at most
            // one list has entries.
            m_edges.clear();
        }
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        RebuildLineMarkers(info, lines, factor);
    }
    GetViewSource().DataChanged();
}

void QuantifiedSpectrumPresenter::SetEdgeIdentifiers(const Imaging::Spectrum::spectrum_info& info,
                                                     const std::vector<Imaging::Brix::IonizationEdge>& edges)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        {
            // Released before RebuildEdgeMarkers, which locks this mutex itself.
            std::lock_guard lock(m_identifiersMutex);
            m_identifierInfo = info;
            m_edges = edges;
            m_lines.clear();
        }
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        RebuildEdgeMarkers(edges, factor);
    }
    GetViewSource().DataChanged();
}

// Takes no lock of its own; the caller must hold the plot lock.
void QuantifiedSpectrumPresenter::KeepCurves(const Imaging::Spectrum::spectrum_ref& spectrum,
                                             const Imaging::Spectrum::spectrum_ref& background,
                                             const Imaging::Spectrum::spectrum_ref& modelled,
                                             const Imaging::Spectrum::spectrum_ref& residual)
{
    m_spectrum = SharedSpectrum(spectrum);
    m_derived = {SharedSpectrum(background), SharedSpectrum(modelled), SharedSpectrum(residual)};
}

void QuantifiedSpectrumPresenter::SetYAxisScaleType(
    const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
    const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
    const Imaging::Spectrum::spectrum_info& info, const std::vector<Imaging::Brix::LineIdentifier>& lines,
    Types::ScaleType type)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        if (type == m_scaleType)
            return;
        // Has to be stored before ScaleFactor, which reads the member and not the argument.
        m_scaleType = type;
        KeepCurves(spectrum, background, modelled, residual);
        {
            std::lock_guard lock(m_identifiersMutex);
            m_identifierInfo = info;
            m_lines = lines;
            m_edges.clear();
        }
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        // The spectrum goes first because the derived curves take their rectangle from its plot.
        UpdateSpectrumPlot(spectrum, factor);
        UpdateDerivedPlots(background, modelled, residual, factor);
        RebuildLineMarkers(info, lines, factor);
    }
    GetViewSource().DataChanged();
}

// Edge variant of the overload above. The markers are rebuilt from the unscaled edges handed in,
// not rescaled from those on display, so switching back and forth does not accumulate factors.
void QuantifiedSpectrumPresenter::SetYAxisScaleType(
    const Imaging::Spectrum::spectrum_ref& spectrum, const Imaging::Spectrum::spectrum_ref& background,
    const Imaging::Spectrum::spectrum_ref& modelled, const Imaging::Spectrum::spectrum_ref& residual,
    const Imaging::Spectrum::spectrum_info& info, const std::vector<Imaging::Brix::IonizationEdge>& edges,
    Types::ScaleType type)
{
    {
        std::lock_guard plotLock(m_plotMutex);
        if (type == m_scaleType)
            return;
        m_scaleType = type;
        KeepCurves(spectrum, background, modelled, residual);
        {
            std::lock_guard lock(m_identifiersMutex);
            m_identifierInfo = info;
            m_edges = edges;
            m_lines.clear();
        }
        const auto [factor, valid] = ScaleFactor();
        if (!valid)
            return;
        UpdateSpectrumPlot(spectrum, factor);
        UpdateDerivedPlots(background, modelled, residual, factor);
        RebuildEdgeMarkers(edges, factor);
    }
    GetViewSource().DataChanged();
}

// Values already plotted keep their old divisor; they are scaled with the new metadata once the
// curves and identifiers are set again.
void QuantifiedSpectrumPresenter::UpdateMetadata(const MetadataLib::Metadata& metadata)
{
    std::lock_guard lock(m_plotMutex);
    m_metadata = metadata;
    m_plot->SetMetadata(m_metadata);
}

// Locks for outside callers; the redraw methods call it with the lock already held, which the
// recursive mutex permits.
double QuantifiedSpectrumPresenter::GetBeginEnergy() const
{
    std::lock_guard lock(m_plotMutex);
    return GetSpectrumBeginEnergy(m_metadata);
}

MetadataLib::Metadata QuantifiedSpectrumPresenter::GetMetadata() const
{
    std::lock_guard lock(m_plotMutex);
    return m_metadata;
}

SharedSpectrum QuantifiedSpectrumPresenter::GetSpectrum() const
{
    std::lock_guard lock(m_plotMutex);
    return m_spectrum;
}

std::vector<SharedSpectrum> QuantifiedSpectrumPresenter::GetDerived() const
{
    std::lock_guard lock(m_plotMutex);
    return m_derived;
}

// The identifier getters use only the identifiers lock, so a view that holds the plot does not
// block them.
Imaging::Spectrum::spectrum_info QuantifiedSpectrumPresenter::GetIdentifierInfo() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_identifierInfo;
}

std::vector<Imaging::Brix::LineIdentifier> QuantifiedSpectrumPresenter::GetLineIdentifiers() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_lines;
}

std::vector<Imaging::Brix::IonizationEdge> QuantifiedSpectrumPresenter::GetEdgeIdentifiers() const
{
    std::lock_guard lock(m_identifiersMutex);
    return m_edges;
}

Types::ScaleType QuantifiedSpectrumPresenter::GetYAxisScaleType() const
{
    std::lock_guard lock(m_plotMutex);
    return m_scaleType;
}

void QuantifiedSpectrumPresenter::Export(const std::wstring& path, const Exporting::ExportType& type)
{
    ExportThroughModel(path, type);
}

// Blocks until the plot lock is free; the setters then wait until the returned object is
// destroyed, so callers should keep it briefly.
std::unique_ptr<Qyr::Oskel::Presenter::IPlotPresenter::IAccess> QuantifiedSpectrumPresenter::AccessPlot()
{
    return std::make_unique<PlotAccess>(m_plotMutex, *m_plot);
}

std::unique_ptr<Widgets::IQuantificationPresenter::IAccess> QuantifiedSpectrumPresenter::AccessMarkers()
{
    return std::make_unique<QuantificationAccess>(m_identifiersMutex, m_markers);
}

std::int64_t QuantifiedSpectrumPresenter::GetCountsAt(double energy)
{
    std::lock_guard lock(m_plotMutex);
    if (m_plot->IsEmpty())
        return 0;
    const Widgets::DisplayPlot* plot = m_plot->GetDisplayPlot(0);
    if (!plot || !std::isfinite(energy))
        return 0;
    const double start = plot->XStart();
    const double step = plot->XStep();
    // Written as a negated comparison so that a NaN step is rejected along with zero and negative
    // ones.
    if (energy < start || !(step > 0.0))
        return 0;
    // Measures the distance from the first channel's centre in channels. With start 0 and step 10,
    // energy 27 gives 2.2 and index 2, whose centre is 25; energy 30 lies halfway at 2.5 and goes
    // up to 3; energy 3 gives -0.2, which is raised to 0.
    const double v = (energy - start - step / 2.0) / step;
    const double index = std::floor(std::max(v, 0.0) + 0.5);
    const auto& y = plot->Y();
    // Compared as doubles before the cast, because converting a double too large for size_t is
    // undefined.
    if (!(index < static_cast<double>(y.size())))
        return 0;
    double value = y[static_cast<std::size_t>(index)];
    if (m_scaleType == Types::ScaleType::Logarithmic) {
        try {
            // Undoes the division made when plotting: a plotted 50 with an acquisition time of 4
            // reads as 200 counts.
            value *= GetAcquisitionTime(m_metadata, m_scaleType);
        } catch (const std::exception&) {
            return 0;
        }
    }
    // Truncation toward 0; values a 64-bit integer cannot hold give 0.
    constexpr double limit = 9.2233720368547748e18;
    // Has to precede the cast, since converting NaN or an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(value) || value >= limit || value <= -limit)
        return 0;
    return static_cast<std::int64_t>(value);
}

std::wstring QuantifiedSpectrumPresenter::GetIdentificationText(double energy)
{
    using namespace QuantifiedSpectrumPresenterLocal;
    bool eels = false;
    {
        // Held only for the metadata test, so the candidate search below does not block the plot.
        std::lock_guard lock(m_plotMutex);
        eels = IsEelsMetadata(m_metadata);
    }
    std::wstring text;
    const auto append = [&text](const std::wstring& entry) {
        if (!text.empty())
            text += L", ";
        text += entry;
    };
    if (eels) {
        for (const auto& edge : Imaging::Brix::FindEdgeCandidates(*m_atomicInfo, energy))
            append(Wide(m_atomicInfo->Symbol(edge.AtomicNumber())) + L" " + SubshellName(edge));
        return text;
    }
    Imaging::Spectrum::EdxSpectrumAcquisitionInfo record;
    Imaging::Spectrum::InitDefaultEdsAcquisitionInfo(record);
    // The peak width comes from a default acquisition record, not from the stored metadata, so it
    // depends on the energy alone.
    const double sigma = Imaging::Brix::Sigma(energy, record, Imaging::Brix::g_electronCreationEnergy_Si);
    // Also catches NaN, in which case the text stays empty.
    if (!(sigma > 0.0))
        return text;
    for (const auto& line : Imaging::Brix::GetLineCandidatesForEnergy(m_pool.get(), *m_atomicInfo, energy, sigma, false, nullptr))
        append(Wide(m_atomicInfo->Symbol(line.atomicNumber)) + L" " + LineName(line));
    return text;
}

} // namespace Qyr::Oskel::DataProcessing

#include "EdsSpectrumExport.h"

// Declared in the export header and defined out of line here; destructors of derived classes call
// it, so it needs a body even though it does nothing itself.
Qyr::Oskel::DataProcessing::IEdsSpectrumExport::~IEdsSpectrumExport() = default;
