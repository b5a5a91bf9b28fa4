/*
 * Keeps the selected and identified ionization edges, the quantification shell and the flags of
 * each element, and passes changes on through signals and the view. Per-element setters look up
 * the entry first, so a number outside the record throws before anything changes. Two flags tie
 * the methods together: while default edges and default family are both active, a new energy range
 * selects the default edges again; choosing edges clears the first flag, changing the shell clears
 * the second. Copying from another model runs through the same update methods, so listeners hear
 * of it element by element.
 */
#include "Settings/EelsElementSettingsModel.h"

#include "Settings/PeriodicTableModel.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace EelsElementSettingsDetail {
using Source = Threading::ModelSource<Model::IEelsElementSettings>;
// Equal to the machine epsilon of double, so SetEnergyRange treats range ends as unchanged only
// when they differ by about rounding error.
constexpr double kRangeTolerance = 2.220446049250313e-16;
constexpr std::size_t kCopiedElementLimit = 25;
// Bounds for the major edges and for copying. Entries are indexed by atomic number, so a record
// needs at least 97 of them (0 to 96) to get through either loop.
constexpr int kFirstElement = 4;
constexpr int kLastElement = 96;
} // namespace EelsElementSettingsDetail

EelsElementSettingsModel::EelsElementSettingsModel(Threading::BackgroundWorker& worker,
                                                   const Imaging::Brix::KfactorDb& kfactorDb,
                                                   const Types::EelsElementSettings& settings,
                                                   const std::map<int, QColor>& initialColors,
                                                   const QuantificationSettingsModel* owner)
    : Model(std::make_shared<Presenter::EelsElementSettings>())
    , ElementSettingsModelBase(initialColors, owner)
    , m_kfactorDb(kfactorDb)
    , m_settings(settings)
{
    // Before the model is bound: a record too short for the step fails the construction while no
    // presenter knows the model yet.
    SelectMajorEdges();
    m_attachment = EelsElementSettingsDetail::Source::Attach(worker, *this);
    // The view gets the whole record at once, with the major edges already switched on.
    View().SetElementSettings(m_settings);
}

EelsElementSettingsModel::EelsElementSettingsModel(Threading::BackgroundWorker& worker,
                                                   const Imaging::Brix::KfactorDb& kfactorDb,
                                                   const QuantificationSettingsModel* owner)
    : EelsElementSettingsModel(worker, kfactorDb, Types::EelsElementSettings(kfactorDb), {}, owner)
{
    // The delegated constructor has finished by now, so if a step here throws, the destructor
    // still runs and detaches the model. These bounds come from the record, not from the constants
    // above.
    for (int z = m_settings.firstElement; z <= m_settings.lastElement; ++z)
        UseDefaultEdgeSelection(z);
}

EelsElementSettingsModel::~EelsElementSettingsModel()
{
    EelsElementSettingsDetail::Source::Detach(m_attachment);
}

// Only switches edges on: whatever else the given record has selected stays selected, and a major
// edge it holds as deselected becomes selected.
void EelsElementSettingsModel::SelectMajorEdges()
{
    using namespace EelsElementSettingsDetail;
    for (int z = kFirstElement; z <= kLastElement; ++z) {
        auto& edges = Entry(z).edges;
        for (const Edge& edge : Imaging::Brix::Atom(z).MajorAtomicIonizationEdges())
            edges[edge] = true;   // an edge of a missing subshell is added first
    }
}

Types::EelsElementEntry& EelsElementSettingsModel::Entry(int atomicNumber)
{
    // Reuses the range check of the const overload; the cast removes only the const added on this
    // line, as the object itself is not const here.
    return const_cast<Types::EelsElementEntry&>(static_cast<const EelsElementSettingsModel&>(*this).Entry(atomicNumber));
}

const Types::EelsElementEntry& EelsElementSettingsModel::Entry(int atomicNumber) const
{
    // The negative test must come first, because the cast would turn -1 into a huge index. With 97
    // entries, 0 and 96 pass while 97 throws.
    if (atomicNumber < 0 || static_cast<std::size_t>(atomicNumber) >= m_settings.elements.size())
        throw std::out_of_range("EELS element settings: no entry for atomic number " + std::to_string(atomicNumber));
    return m_settings.elements[static_cast<std::size_t>(atomicNumber)];
}

bool EelsElementSettingsModel::IsValidAtom(int atomicNumber) const
{
    // Stricter than Entry: number 0 has an entry but is no element, so it is refused here.
    return atomicNumber > 0 && static_cast<std::size_t>(atomicNumber) < m_settings.elements.size();
}

void EelsElementSettingsModel::SetIdentifiedElements(const std::set<int>& elements)
{
    // The result holds only the differences and serves as the test for a change; the signal and
    // the view get the full set as the caller passed it.
    const std::map<int, bool> changes = m_settings.SetIdentifiedElements(elements);
    if (!changes.empty()) {
        m_identifiedElementsReplaced(elements);
        View().SetIdentifiedElements(elements);
    }
    // Runs even when the identified set did not change, so a selection that has drifted from it in
    // the periodic table is brought back in line.
    if (AutoIDEnabledPeriodicTable())
        SetSelectedElementsPeriodicTable(elements);
}

// --- edges ---

EelsElementSettingsModel::Edges EelsElementSettingsModel::GetSelectedEdges(int atomicNumber) const
{
    return m_settings.GetSelectedEdges(atomicNumber);
}

bool EelsElementSettingsModel::IsAvailableEdge(int atomicNumber, const Edge& edge) const
{
    return m_settings.IsAvailableEdge(atomicNumber, edge);
}

bool EelsElementSettingsModel::IsEdgeSelected(int atomicNumber, const Edge& edge) const
{
    // Throws std::out_of_range also when the element's map has no such edge, unlike
    // SetEdgeSelected, which adds it.
    return Entry(atomicNumber).edges.at(edge);
}

EelsElementSettingsModel::Edges EelsElementSettingsModel::GetDefaultEdges(int atomicNumber) const
{
    return Imaging::Brix::Atom(atomicNumber).AllAtomicIonizationEdges();
}

void EelsElementSettingsModel::SelectDefaultEdges(int atomicNumber)
{
    const Edges edges = GetDefaultEdges(atomicNumber);
    UpdateSelectedEdges(atomicNumber, edges);
    // The true marks the edges as the default selection; the view gets the full default list,
    // whereas the signal sent just before carries only the accepted edges.
    View().SetSelectedEdges(atomicNumber, edges, true);
}

void EelsElementSettingsModel::UpdateSelectedEdges(int atomicNumber, const Edges& edges)
{
    // The record splits the request into edges it takes and edges it refuses. The refused ones
    // replace the element's earlier list in m_removedEdges; when none are refused, that list stays
    // as it was.
    auto [accepted, rejected] = m_settings.UpdateSelectedEdges(atomicNumber, edges);
    ReportElementSettingsChanged(atomicNumber);
    m_selectedEdgesReplaced(atomicNumber, accepted);
    if (!rejected.empty())
        m_removedEdges[atomicNumber] = std::move(rejected);
}

// Sets both default flags, which together make RestoreDefaultEdgeSelection reapply the defaults
// after a change of energy range. The flags follow the edges, so listeners to the edge signal run
// before the flag signal.
void EelsElementSettingsModel::UseDefaultEdgeSelection(int atomicNumber)
{
    Entry(atomicNumber);   // a number without an entry changes nothing
    SelectDefaultEdges(atomicNumber);
    UpdateDefaultEdgeSelection(atomicNumber, true);
    UpdateDefaultFamilySelection(atomicNumber, true);
}

void EelsElementSettingsModel::UpdateDefaultEdgeSelection(int atomicNumber, bool value)
{
    if (m_settings.IsDefaultEdgeSelectionActive(atomicNumber) == value)
        return;
    m_settings.SetDefaultEdgeSelectionActive(atomicNumber, value);
    m_defaultEdgeSelectionChanged(atomicNumber, value);
}

void EelsElementSettingsModel::UpdateDefaultFamilySelection(int atomicNumber, bool value)
{
    // No signal goes out for this flag, unlike the one for default edges.
    if (m_settings.IsDefaultFamilySelectionActive(atomicNumber) != value)
        m_settings.SetDefaultFamilySelectionActive(atomicNumber, value);
}

bool EelsElementSettingsModel::IsDefaultEdgeSelectionActive(int atomicNumber) const
{
    return m_settings.IsDefaultEdgeSelectionActive(atomicNumber);
}

void EelsElementSettingsModel::RestoreDefaultEdgeSelection(int atomicNumber)
{
    const auto& entry = Entry(atomicNumber);
    // Both flags are required: an element whose shell was changed by hand keeps its present edges
    // even while its default edge flag is still set.
    if (entry.defaultEdgeSelectionActive && entry.defaultFamilySelectionActive)
        SelectDefaultEdges(atomicNumber);
}

void EelsElementSettingsModel::SetSelectedEdges(int atomicNumber, const Edges& edges)
{
    Entry(atomicNumber);
    // Cleared before the edges are stored, so listeners to the edge signal already find the
    // default selection inactive. There is no comparison with the old edges: passing the same list
    // again still reports.
    UpdateDefaultEdgeSelection(atomicNumber, false);
    UpdateSelectedEdges(atomicNumber, edges);
    View().SetSelectedEdges(atomicNumber, edges, false);
}

void EelsElementSettingsModel::SetEdgeSelected(int atomicNumber, Edge edge, bool selected)
{
    auto& edges = Entry(atomicNumber).edges;
    // An edge not yet in the map enters as deselected. Selecting it then counts as a change;
    // deselecting it returns below without a signal, but the edge stays in the map, so
    // IsEdgeSelected no longer throws for it.
    auto it = edges.emplace(edge, false).first;
    if (it->second == selected)
        return;
    it->second = selected;
    ReportElementSettingsChanged(atomicNumber);
    // Read back after the store, so the signal and the view get the complete new selection, not
    // just the edge that changed.
    const Edges selectedEdges = GetSelectedEdges(atomicNumber);
    m_selectedEdgesReplaced(atomicNumber, selectedEdges);
    UpdateDefaultEdgeSelection(atomicNumber, false);
    View().SetSelectedEdges(atomicNumber, selectedEdges, false);
}

void EelsElementSettingsModel::SetIdentifiedEdges(int atomicNumber, const Edges& edges)
{
    auto& entry = Entry(atomicNumber);
    if (entry.identifiedEdges == edges)
        return;
    entry.identifiedEdges = edges;
    View().SetIdentifiedEdges(atomicNumber, edges);
    m_identifiedEdgesReplaced(atomicNumber, edges);
}

const EelsElementSettingsModel::Edges& EelsElementSettingsModel::GetIdentifiedEdges(int atomicNumber) const
{
    return Entry(atomicNumber).identifiedEdges;
}

// --- shell and flags ---

void EelsElementSettingsModel::SetQuantificationShell(int atomicNumber, Shell shell)
{
    auto& entry = Entry(atomicNumber);
    if (entry.quantificationShell == shell)
        return;
    // A different shell ends the default family selection and with it the reselection of default
    // edges in SetEnergyRange. Setting the shell already in use returns above and leaves the flag
    // active.
    if (entry.defaultFamilySelectionActive)
        entry.defaultFamilySelectionActive = false;
    entry.quantificationShell = shell;
    ReportElementSettingsChanged(atomicNumber);
    m_quantificationShellChanged(atomicNumber, shell);
    View().SetQuantificationShell(atomicNumber, shell);
}

EelsElementSettingsModel::Shell EelsElementSettingsModel::QuantificationShell(int atomicNumber) const
{
    return Entry(atomicNumber).quantificationShell;
}

void EelsElementSettingsModel::SetUseForQuantification(int atomicNumber, bool use)
{
    auto& entry = Entry(atomicNumber);
    if (entry.usedForQuantification == use)
        return;
    entry.usedForQuantification = use;
    View().SetUseForQuantification(atomicNumber, use);
    ReportElementSettingsChanged(atomicNumber);
    m_useForQuantificationChanged(atomicNumber, use);
}

bool EelsElementSettingsModel::IsUsedForQuantification(int atomicNumber) const
{
    return Entry(atomicNumber).usedForQuantification;
}

void EelsElementSettingsModel::SetElementIncludedForAutoId(int atomicNumber, bool included)
{
    auto& entry = Entry(atomicNumber);
    if (entry.includedForAutoId == included)
        return;
    entry.includedForAutoId = included;
    // Only this signal reports the change; neither the view nor ReportElementSettingsChanged is
    // called.
    m_useElementForAutoIdChanged(atomicNumber, included);
}

bool EelsElementSettingsModel::IsElementIncludedForAutoId(int atomicNumber) const
{
    return Entry(atomicNumber).includedForAutoId;
}

void EelsElementSettingsModel::SetEnergyRange(Imaging::range<double> range)
{
    using EelsElementSettingsDetail::kRangeTolerance;
    if (Imaging::AlmostEqual(range.begin, m_settings.energyRange.begin, kRangeTolerance) &&
        Imaging::AlmostEqual(range.end, m_settings.energyRange.end, kRangeTolerance))
        return;
    // Stored before the loop, so the default edges are reselected with the new range already in
    // the record.
    m_settings.energyRange = range;
    View().SetEnergyRange(range);
    // The z > 0 test ends the loop at once if the record's first element is 0 or less; then no
    // element is restored.
    for (int z = m_settings.firstElement; z <= m_settings.lastElement && z > 0; ++z)
        RestoreDefaultEdgeSelection(z);
}

void EelsElementSettingsModel::CopySettingsFrom(const PeriodicTableModel& sourceTable,
                                                const EelsElementSettingsModel& source, Types::CopyColorSettings colors)
{
    using namespace EelsElementSettingsDetail;
    // Must come first: while automatic identification is on, SetIdentifiedElements overwrites the
    // periodic table's selection, which would undo the one copied at the end.
    DisableAutoIdentification();
    // Precedes the loop because it may reselect default edges in this model; the copied edges then
    // replace them.
    SetEnergyRange(source.GetEnergyRange());
    for (int z = kFirstElement; z <= kLastElement; ++z) {
        const Edges edges = source.GetSelectedEdges(z);
        // Copied edges count as an explicit choice, so a later change of range leaves them alone,
        // even where the source had its defaults active.
        UpdateDefaultEdgeSelection(z, false);
        UpdateSelectedEdges(z, edges);
        View().SetSelectedEdges(z, edges, false);
        SetQuantificationShell(z, source.QuantificationShell(z));
        SetUseForQuantification(z, source.IsUsedForQuantification(z));
    }
    // Follows the loop because UpdateSelectedEdges may have written refused edges of its own; the
    // source's map replaces them all.
    m_removedEdges = source.m_removedEdges;
    CopySelectionAndColors(LimitSelectedElements(sourceTable.GetPeriodicTable().selectedElements, kCopiedElementLimit),
                           source, colors);
}

// --- signals ---

fastsignals::connection EelsElementSettingsModel::ConnectSelectedEdgesReplacedSignal(Slot<const int&, const Edges&> slot)
{
    // A plain connection does not disconnect when it is destroyed, so the subscriber must
    // disconnect before anything its slot refers to goes away. The same holds for the three
    // methods below.
    return m_selectedEdgesReplaced.connect(std::move(slot));
}
fastsignals::connection EelsElementSettingsModel::ConnectIdentifiedEdgesReplacedSignal(Slot<const int&, const Edges&> slot)
{
    return m_identifiedEdgesReplaced.connect(std::move(slot));
}
fastsignals::connection EelsElementSettingsModel::ConnectQuantificationShellChangedSignal(Slot<const int&, const Shell&> slot)
{
    return m_quantificationShellChanged.connect(std::move(slot));
}
fastsignals::connection EelsElementSettingsModel::ConnectDefaultEdgeSelectionChangedSignal(Slot<const int&, const bool&> slot)
{
    return m_defaultEdgeSelectionChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
