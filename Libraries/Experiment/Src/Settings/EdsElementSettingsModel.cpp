/*
 * Holds the line selection, quantification family and flags of each element for EDS work, and
 * passes edits on to the view and to signal listeners. Default lines are derived from the atomic
 * database, the energy range and, for some settings types, the acquisition info. Two flags per
 * element record whether its lines and its family are still the defaults; choosing either by hand
 * clears its flag, and a new energy range re-derives only elements with both flags set. The result
 * methods combine these entries with the elements selected in the periodic table.
 */
#include "Settings/EdsElementSettingsModel.h"

#include "Settings/PeriodicTableModel.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectralHelpers.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace Qyr::Oskel::DataModel {

namespace EdsElementSettingsDetail {
using Source = Threading::ModelSource<Model::IEdsElementSettings>;
constexpr double kRangeTolerance = 2.220446049250313e-16;
// Passed as the limit on copied selected elements for every settings type except
// IntegratedSpectrum.
constexpr std::size_t kCopiedElementLimit = 25;
// Both bounds are inclusive. CopySettingsFrom reads and writes an entry for each number between
// them, so source and target need element tables of at least 97 entries, or Entry throws
// std::out_of_range part way through.
constexpr int kFirstCopiedElement = 4;
constexpr int kLastCopiedElement = 96;
} // namespace EdsElementSettingsDetail

EdsElementSettingsModel::EdsElementSettingsModel(Types::QuantificationSettingsType type,
                                                 Threading::BackgroundWorker& worker,
                                                 const Imaging::Brix::KfactorDb& kfactorDb,
                                                 const Types::EdsElementSettings& settings,
                                                 const std::map<int, QColor>& initialColors,
                                                 const QuantificationSettingsModel* owner)
    : Model(std::make_shared<Presenter::EdsElementSettings>())
    , ElementSettingsModelBase(initialColors, owner)
    , m_kfactorDb(kfactorDb)
    , m_type(type)
    , m_settings(settings)
{
    m_attachment = EdsElementSettingsDetail::Source::Attach(worker, *this);
    // The given settings are shown as they are; this constructor derives no default lines.
    View().SetElementSettings(m_settings);
}

EdsElementSettingsModel::EdsElementSettingsModel(Types::QuantificationSettingsType type,
                                                 Threading::BackgroundWorker& worker,
                                                 const Imaging::Brix::KfactorDb& kfactorDb,
                                                 const QuantificationSettingsModel* owner)
    : EdsElementSettingsModel(type, worker, kfactorDb, Types::EdsElementSettings(kfactorDb.Atomic()), {}, owner)
{
    // The delegated constructor has already attached the model and shown the initial settings, so
    // the view hears each default selection as a further update.
    for (int z = m_settings.firstAtomicNumber; z <= m_settings.lastAtomicNumber; ++z)
        UseDefaultLineSelection(z);
}

EdsElementSettingsModel::~EdsElementSettingsModel()
{
    EdsElementSettingsDetail::Source::Detach(m_attachment);
}

Types::EdsElementEntry& EdsElementSettingsModel::Entry(int atomicNumber)
{
    // The cast is valid because this object is not const here; both overloads thus share one
    // bounds check.
    return const_cast<Types::EdsElementEntry&>(static_cast<const EdsElementSettingsModel&>(*this).Entry(atomicNumber));
}

const Types::EdsElementEntry& EdsElementSettingsModel::Entry(int atomicNumber) const
{
    // The table is indexed directly by atomic number. With 97 entries 0 to 96 pass and 97 throws.
    // Number 0 has a slot and passes here, although IsValidAtom rejects it.
    if (atomicNumber < 0 || static_cast<std::size_t>(atomicNumber) >= m_settings.elements.size())
        throw std::out_of_range("EDS element settings: no entry for atomic number " + std::to_string(atomicNumber));
    return m_settings.elements[static_cast<std::size_t>(atomicNumber)];
}

std::pair<double, double> EdsElementSettingsModel::Range() const
{
    return {m_settings.energyRange.begin, m_settings.energyRange.end};
}

bool EdsElementSettingsModel::IsValidAtom(int atomicNumber) const
{
    return atomicNumber > 0 && static_cast<std::size_t>(atomicNumber) < m_settings.elements.size();
}

// --- elements ---

void EdsElementSettingsModel::SetIdentifiedElements(const std::set<int>& elements)
{
    // An empty map means the set held the same elements already, so neither the listeners nor the
    // view are told.
    const std::map<int, bool> changes = m_settings.ReplaceIdentifiedElements(elements);
    if (!changes.empty()) {
        m_identifiedElementsReplaced(elements);
        View().SetIdentifiedElements(elements);
    }
    // Stands outside the change check: even an unchanged identified set is applied to the table
    // again, which replaces a selection that has drifted from it.
    if (AutoIDEnabledPeriodicTable())
        SetSelectedElementsPeriodicTable(elements);
}

// --- lines ---

EdsElementSettingsModel::Lines EdsElementSettingsModel::GetSelectedLines(int atomicNumber) const
{
    return m_settings.SelectedLines(atomicNumber);
}

bool EdsElementSettingsModel::IsAvailableLine(int atomicNumber, Line line) const
{
    return Entry(atomicNumber).lines.count(line) != 0;
}

bool EdsElementSettingsModel::IsLineSelected(int atomicNumber, Line line) const
{
    // Throws std::out_of_range for a line the element does not list; IsAvailableLine tells
    // beforehand.
    return Entry(atomicNumber).lines.at(line);
}

EdsElementSettingsModel::Lines EdsElementSettingsModel::GetDefaultLines(int atomicNumber) const
{
    // Images and profiles also take the acquisition info into account; an integrated spectrum
    // depends on the energy range alone.
    switch (m_type) {
    case Types::QuantificationSettingsType::SpectrumImage:
    case Types::QuantificationSettingsType::SpectrumProfile:
        return DataProcessing::GetDefaultLineIdentifiers(m_kfactorDb.Atomic(), atomicNumber, Range(), m_acquisition);
    case Types::QuantificationSettingsType::IntegratedSpectrum:
        return DataProcessing::GetDefaultLinesInRange(m_kfactorDb.Atomic(), atomicNumber, Range());
    }
    // Reached only for a type outside the three cases; it yields no default lines.
    return {};
}

void EdsElementSettingsModel::SelectDefaultLines(int atomicNumber)
{
    const Lines lines = GetDefaultLines(atomicNumber);
    UpdateSelectedLines(atomicNumber, lines);
    // The last argument is true for a default selection and false where the lines were chosen by
    // hand.
    View().SetSelectedLines(atomicNumber, lines, true);
    if (!lines.empty()) {
        // From atomic number 45 up the family is L whatever the lines are. Below that the first
        // default line decides: 30 with a K line first gives K, 30 with an L line first gives L.
        // With no default lines the family stays as it was.
        const bool heavy = atomicNumber >= 45 || Imaging::Brix::toFamily(lines.front()) == Imaging::Brix::L;
        SetQuantificationFamily(atomicNumber, heavy ? Imaging::Brix::L : Imaging::Brix::K);
    }
}

void EdsElementSettingsModel::UpdateSelectedLines(int atomicNumber, const Lines& lines)
{
    // The settings record splits the request. Listeners hear only the accepted lines, while
    // rejected ones are kept in m_removedLines under the element's number, replacing what was kept
    // there before.
    auto [accepted, rejected] = m_settings.UpdateSelectedLines(atomicNumber, lines);
    ReportElementSettingsChanged(atomicNumber);
    m_selectedLinesReplaced(atomicNumber, accepted);
    if (!rejected.empty())
        m_removedLines[atomicNumber] = std::move(rejected);
}

void EdsElementSettingsModel::UseDefaultLineSelection(int atomicNumber)
{
    Entry(atomicNumber);   // a number without an entry changes nothing
    SelectDefaultLines(atomicNumber);
    // The flags are set after the selection because SelectDefaultLines can change the family, and
    // SetQuantificationFamily then clears the family flag. Set earlier, that flag would be lost
    // again.
    UpdateDefaultLineSelection(atomicNumber, true);
    UpdateDefaultFamilySelection(atomicNumber, true);
}

void EdsElementSettingsModel::UpdateDefaultLineSelection(int atomicNumber, bool value)
{
    // Listeners hear only real flips of the flag, so callers can set it freely without comparing
    // first.
    if (m_settings.IsDefaultLineSelection(atomicNumber) == value)
        return;
    m_settings.SetDefaultLineSelection(atomicNumber, value);
    m_defaultLineSelectionChanged(atomicNumber, value);
}

void EdsElementSettingsModel::UpdateDefaultFamilySelection(int atomicNumber, bool value)
{
    // No signal goes with this flag, unlike the one for default lines.
    if (m_settings.IsDefaultFamilySelection(atomicNumber) != value)
        m_settings.SetDefaultFamilySelection(atomicNumber, value);
}

bool EdsElementSettingsModel::IsDefaultLineSelectionActive(int atomicNumber) const
{
    return m_settings.IsDefaultLineSelection(atomicNumber);
}

void EdsElementSettingsModel::RestoreDefaultLineSelection(int atomicNumber)
{
    const auto& entry = Entry(atomicNumber);
    // One choice made by hand is enough to protect the element: with its own family but default
    // lines, neither is derived again.
    if (entry.defaultLineSelection && entry.defaultFamilySelection)
        SelectDefaultLines(atomicNumber);
}

void EdsElementSettingsModel::SetSelectedLines(int atomicNumber, const Lines& lines)
{
    // Called only for its bounds check, so that a bad number throws before the flag, the lines or
    // the view change.
    Entry(atomicNumber);
    // There is no comparison with the present lines here: passing the same lines again still marks
    // the selection as made by hand and notifies everyone.
    UpdateDefaultLineSelection(atomicNumber, false);
    UpdateSelectedLines(atomicNumber, lines);
    View().SetSelectedLines(atomicNumber, lines, false);
}

void EdsElementSettingsModel::SetLineSelected(int atomicNumber, Line line, bool selected)
{
    auto& lines = Entry(atomicNumber).lines;
    // A line the element does not list yet is added as unselected, so selecting it takes the same
    // path as selecting a listed one.
    auto [it, added] = lines.emplace(line, false);
    if (it->second == selected)
        return;
    it->second = selected;
    ReportElementSettingsChanged(atomicNumber);
    const Lines selectedLines = GetSelectedLines(atomicNumber);
    m_selectedLinesReplaced(atomicNumber, selectedLines);
    // Reached only after a real change; setting a line to the state it already has returns above
    // and leaves the default flag alone.
    UpdateDefaultLineSelection(atomicNumber, false);
    View().SetSelectedLines(atomicNumber, selectedLines, false);
}

void EdsElementSettingsModel::SetIdentifiedLines(int atomicNumber, const Lines& lines)
{
    auto& entry = Entry(atomicNumber);
    // Identified lines are kept apart from selected ones: a change here alters neither the
    // selection nor the default flags.
    if (entry.identifiedLines == lines)
        return;
    entry.identifiedLines = lines;
    View().SetIdentifiedLines(atomicNumber, lines);
    m_identifiedLinesReplaced(atomicNumber, lines);
}

const EdsElementSettingsModel::Lines& EdsElementSettingsModel::GetIdentifiedLines(int atomicNumber) const
{
    return Entry(atomicNumber).identifiedLines;
}

// --- family and flags ---

void EdsElementSettingsModel::SetQuantificationFamily(int atomicNumber, Family family)
{
    auto& entry = Entry(atomicNumber);
    if (entry.family == family)
        return;
    // A family that differs from the held one counts as a choice, whoever makes it. Setting the
    // same family again returns above and keeps the default flag.
    if (entry.defaultFamilySelection)
        entry.defaultFamilySelection = false;
    entry.family = family;
    ReportElementSettingsChanged(atomicNumber);
    m_quantificationFamilyChanged(atomicNumber, family);
    View().SetQuantificationFamily(atomicNumber, family);
}

EdsElementSettingsModel::Family EdsElementSettingsModel::QuantificationFamily(int atomicNumber) const
{
    return Entry(atomicNumber).family;
}

void EdsElementSettingsModel::SetUseForQuantification(int atomicNumber, bool use)
{
    auto& entry = Entry(atomicNumber);
    if (entry.useForQuantification == use)
        return;
    // The value is stored before anyone is told, so a listener that reads it back gets the new
    // one.
    entry.useForQuantification = use;
    View().SetUseForQuantification(atomicNumber, use);
    ReportElementSettingsChanged(atomicNumber);
    m_useForQuantificationChanged(atomicNumber, use);
}

bool EdsElementSettingsModel::IsUsedForQuantification(int atomicNumber) const
{
    return Entry(atomicNumber).useForQuantification;
}

void EdsElementSettingsModel::SetElementIncludedForAutoId(int atomicNumber, bool included)
{
    auto& entry = Entry(atomicNumber);
    if (entry.includedForAutoId == included)
        return;
    // This flag goes to its signal only; the view and the general settings report are not
    // involved.
    entry.includedForAutoId = included;
    m_useElementForAutoIdChanged(atomicNumber, included);
}

bool EdsElementSettingsModel::IsElementIncludedForAutoId(int atomicNumber) const
{
    return Entry(atomicNumber).includedForAutoId;
}

// --- energy and acquisition ---

void EdsElementSettingsModel::SetEnergyRange(Imaging::range<double> range)
{
    using EdsElementSettingsDetail::kRangeTolerance;
    // Both ends must match for an early return; moving only one of them still re-derives the
    // default lines.
    if (Imaging::AlmostEqual(range.begin, m_settings.energyRange.begin, kRangeTolerance) &&
        Imaging::AlmostEqual(range.end, m_settings.energyRange.end, kRangeTolerance))
        return;
    // Must be stored before the loop, because GetDefaultLines reads the range from the settings.
    // Elements with a line or family chosen by hand pass through the loop unchanged.
    m_settings.energyRange = range;
    View().SetEnergyRange(range);
    for (int z = m_settings.firstAtomicNumber; z <= m_settings.lastAtomicNumber && z > 0; ++z)
        RestoreDefaultLineSelection(z);
}

void EdsElementSettingsModel::SetEdxSpectrumAcquisitionInfo(const Imaging::Spectrum::EdxSpectrumAcquisitionInfo& info)
{
    // Only stores the info. Default lines selected earlier stay as they are until a later default
    // selection reads it.
    m_acquisition = info;
}

// --- results ---

EdsElementSettingsModel::LineIdentifiers EdsElementSettingsModel::GetSelectedLineIdentifiers(int atomicNumber) const
{
    LineIdentifiers identifiers;
    // An element without selected lines gives an empty list. The energy of each line is looked up
    // in the atomic database at the time of the call.
    for (const Line line : GetSelectedLines(atomicNumber))
        identifiers.emplace_back(atomicNumber, Imaging::Brix::AsXrayTransition(line),
                                 m_kfactorDb.Atomic().EdgeEnergy(atomicNumber, line), 0.0, false);
    return identifiers;
}

EdsElementSettingsModel::LineIdentifiers EdsElementSettingsModel::GetSelectedLineIdentifiers() const
{
    LineIdentifiers identifiers;
    // The table's selection may hold numbers that have no entry here; they are skipped, where
    // Entry would throw.
    for (const int z : GetSelectedElementsPeriodicTable())
        if (IsValidAtom(z))
            for (auto& identifier : GetSelectedLineIdentifiers(z))
                identifiers.push_back(identifier);
    return identifiers;
}

std::vector<EdsElementSettingsModel::LineIdentifiers> EdsElementSettingsModel::GetAllDeconvolutionLines() const
{
    // Indexed by atomic number, with one slot per entry in the settings; slots outside the first
    // to last range stay empty.
    std::vector<LineIdentifiers> lines(m_settings.elements.size());
    for (int z = m_settings.firstAtomicNumber; z <= m_settings.lastAtomicNumber && IsValidAtom(z); ++z)
        lines[static_cast<std::size_t>(z)] = DataProcessing::GetDeconvolutionLineIdentifiers(m_kfactorDb.Atomic(), z, Range());
    return lines;
}

EdsElementSettingsModel::LineIdentifiers EdsElementSettingsModel::GetAllDeconvolutionLinesOfSelectedElements() const
{
    LineIdentifiers identifiers;
    // Gives one flat list, element after element, and does not look at which lines are selected;
    // only the energy range narrows it.
    for (const int z : GetSelectedElementsPeriodicTable())
        if (IsValidAtom(z))
            for (auto& identifier : DataProcessing::GetDeconvolutionLineIdentifiers(m_kfactorDb.Atomic(), z, Range()))
                identifiers.push_back(identifier);
    return identifiers;
}

std::vector<Imaging::Brix::EnabledFamily> EdsElementSettingsModel::GetOutputFamilies() const
{
    // Default-constructed fillers stand below the first element, so that the position equals the
    // atomic number. With a first number of 4, slots 0 to 3 are fillers and element 4 lands in
    // slot 4. The max keeps a negative first number from turning into a huge size.
    std::vector<Imaging::Brix::EnabledFamily> families(static_cast<std::size_t>(std::max(m_settings.firstAtomicNumber, 0)));
    for (int z = m_settings.firstAtomicNumber; z <= m_settings.lastAtomicNumber && IsValidAtom(z); ++z) {
        const auto& entry = Entry(z);
        families.push_back({z, entry.family, entry.useForQuantification});
    }
    return families;
}

std::vector<Imaging::Brix::EnabledFamily> EdsElementSettingsModel::GetOutputFamiliesOfSelectedElements() const
{
    // No fillers here, so the position says nothing about the element; the number stored in each
    // item has to be used.
    std::vector<Imaging::Brix::EnabledFamily> families;
    for (const int z : GetSelectedElementsPeriodicTable())
        if (IsValidAtom(z))
            families.push_back({z, Entry(z).family, Entry(z).useForQuantification});
    return families;
}

// --- copying ---

void EdsElementSettingsModel::CopySettingsFrom(const PeriodicTableModel& sourceTable,
                                               const EdsElementSettingsModel& source, Types::CopyColorSettings colors,
                                               Types::CopyElementLinesSettings lines)
{
    using namespace EdsElementSettingsDetail;
    DisableAutoIdentification();
    // Comes before the loop because a new range may reselect default lines and families. Done
    // afterwards, it could overwrite a copied family that equalled the held one and therefore left
    // the default flags set.
    SetEnergyRange(source.GetEnergyRange());
    const bool copyLines = lines == Types::CopyElementLinesSettings::CopyLines;
    for (int z = kFirstCopiedElement; z <= kLastCopiedElement; ++z) {
        // Without line copying the target keeps its own lines, yet family and quantification flag
        // are still taken over.
        if (copyLines)
            SetSelectedLines(z, source.GetSelectedLines(z));
        SetQuantificationFamily(z, source.QuantificationFamily(z));
        SetUseForQuantification(z, source.IsUsedForQuantification(z));
    }
    // Follows the loop because SetSelectedLines records rejected lines of its own in this map; the
    // source's record then replaces them all.
    if (copyLines)
        m_removedLines = source.m_removedLines;
    // The selection comes from the table passed in, not from the source model, which supplies
    // lines, families, flags and the energy range.
    std::set<int> elements = sourceTable.GetPeriodicTable().selectedElements;
    if (m_type != Types::QuantificationSettingsType::IntegratedSpectrum)
        elements = LimitSelectedElements(std::move(elements), kCopiedElementLimit);
    CopySelectionAndColors(elements, source, colors);
}

// --- signals ---

fastsignals::connection EdsElementSettingsModel::ConnectSelectedLinesReplacedSignal(Slot<const int&, const Lines&> slot)
{
    // Slots get the accepted lines, and they can run even when the selection is the same as
    // before.
    return m_selectedLinesReplaced.connect(std::move(slot));
}
fastsignals::connection EdsElementSettingsModel::ConnectIdentifiedLinesReplacedSignal(Slot<const int&, const Lines&> slot)
{
    return m_identifiedLinesReplaced.connect(std::move(slot));
}
fastsignals::connection EdsElementSettingsModel::ConnectQuantificationFamilyChangedSignal(Slot<const int&, const Family&> slot)
{
    // Also fires when a default selection changes the family, not only on a direct choice.
    return m_quantificationFamilyChanged.connect(std::move(slot));
}
fastsignals::connection EdsElementSettingsModel::ConnectDefaultLineSelectionChangedSignal(Slot<const int&, const bool&> slot)
{
    // Tells about the line flag only; listeners get no notice when the family flag flips.
    return m_defaultLineSelectionChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
