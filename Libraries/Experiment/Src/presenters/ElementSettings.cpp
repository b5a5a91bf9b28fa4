/*
 * Builds and edits the EDS element record, computes the change map of two element sets and
 * forwards the view calls of the three editors. The record's vector is indexed directly by atomic
 * number, and the per-element operations reach it through EntryAt, which refuses a number without
 * an entry before anything is changed. The constructor fills the default record;
 * ReplaceIdentifiedElements and UpdateSelectedLines change it later and report the outcome to the
 * caller. The presenter view sources keep no state here and hand their arguments to Invoke
 * unchanged.
 */
#include "presenters/ElementSettings.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::DataModel {

// Maps each element that differs to its new state: false when it is only in current, true when it
// is only in replacement. Elements in both sets are left out, so {6, 8} against {8, 26} gives 6 ->
// false and 26 -> true, and equal sets give an empty map.
std::map<int, bool> DiffElementSets(const std::set<int>& current, const std::set<int>& replacement)
{
    std::map<int, bool> changes;
    for (int z : current)
        if (!replacement.count(z))
            changes.emplace(z, false);
    for (int z : replacement)
        if (!current.count(z))
            changes.emplace(z, true);
    return changes;
}

} // namespace Qyr::Oskel::DataModel

namespace Qyr::Oskel::Types {

EdsElementSettings::EdsElementSettings(const Imaging::Brix::AtomicInfo& atomic)
{
    energyRange.minimum = -1920.0;
    energyRange.maximum = 80000.0;
    // Creates the empty entries 0 to 3, so that the first push_back, for z = 4, lands at index 4.
    // This keeps index and atomic number equal; after z = 96 the vector holds 97 entries.
    elements.resize(static_cast<std::size_t>(firstAtomicNumber));
    for (int z = firstAtomicNumber; z <= lastAtomicNumber; ++z)
    {
        ElementEntry entry;
        // A line without radiative partitioning gets no key at all, rather than a key set to
        // false. UpdateSelectedLines relies on this to tell lines the element lacks from lines
        // that are merely unselected.
        for (int line = 0; line < Imaging::Brix::EDX_LineCount; ++line)
            if (atomic.RadiativePartitioningFunction(z, line) > 0.0)
                entry.lines.emplace(static_cast<Line>(line), false);
        // Has to follow the line loop, since it depends on whether a line was found.
        entry.useForQuantification = !entry.lines.empty();
        entry.includedForAutoId = z < 89;
        elements.push_back(std::move(entry));
    }
}

// The limit is the vector's size, not lastAtomicNumber. A default record therefore accepts 0 to
// 96, returning empty entries for 0 to 3, and throws for -1 or 97.
const EdsElementSettings::ElementEntry& EdsElementSettings::EntryAt(int element) const
{
    if (element < 0 || static_cast<std::size_t>(element) >= elements.size())
        throw std::out_of_range("No EDS element settings for atomic number " + std::to_string(element));
    return elements[static_cast<std::size_t>(element)];
}

EdsElementSettings::ElementEntry& EdsElementSettings::EntryAt(int element)
{
    // The static_cast selects the const overload; without it this function would call itself
    // endlessly. Casting the const away again is valid because this overload only runs on a
    // non-const record.
    return const_cast<ElementEntry&>(static_cast<const EdsElementSettings&>(*this).EntryAt(element));
}

std::vector<EdsElementSettings::Line> EdsElementSettings::SelectedLines(int element) const
{
    std::vector<Line> selected;
    for (const auto& [line, on] : EntryAt(element).lines)
        if (on)
            selected.push_back(line);
    return selected;
}

bool EdsElementSettings::IsDefaultLineSelection(int element) const
{
    return EntryAt(element).defaultLineSelection;
}

// Sets the flag alone; the element's selected lines stay as they are.
void EdsElementSettings::SetDefaultLineSelection(int element, bool value)
{
    EntryAt(element).defaultLineSelection = value;
}

bool EdsElementSettings::IsDefaultFamilySelection(int element) const
{
    return EntryAt(element).defaultFamilySelection;
}

void EdsElementSettings::SetDefaultFamilySelection(int element, bool value)
{
    EntryAt(element).defaultFamilySelection = value;
}

std::map<int, bool> EdsElementSettings::ReplaceIdentifiedElements(const std::set<int>& replacement)
{
    // Must be computed before the clear, or every element of the new set would look added. The map
    // can name elements that are not stored: with 97 entries and nothing identified, {0, 26, 120}
    // returns three additions but stores only 26.
    auto changes = DataModel::DiffElementSets(identifiedElements, replacement);
    identifiedElements.clear();
    for (int z : replacement)
        if (z >= 1 && static_cast<std::size_t>(z) < elements.size())
            identifiedElements.insert(z);
    return changes;
}

// For an element with lines a and b, of which a is selected, a request for b and c leaves only b
// selected and returns {b} and {c}. The defaultLineSelection flag is not touched.
std::pair<std::vector<EdsElementSettings::Line>, std::vector<EdsElementSettings::Line>>
EdsElementSettings::UpdateSelectedLines(int element, const std::vector<Line>& requested)
{
    // Looked up first, so that an unknown atomic number throws before any selection is cleared.
    ElementEntry& entry = EntryAt(element);
    // Clearing first makes the request a full replacement: an empty request leaves no line
    // selected.
    for (auto& [line, on] : entry.lines)
        on = false;
    std::pair<std::vector<Line>, std::vector<Line>> result;
    for (Line line : requested)
    {
        if (const auto it = entry.lines.find(line); it != entry.lines.end())
        {
            // A line requested twice is simply set again, but it appears twice in the returned
            // list.
            it->second = true;
            result.first.push_back(line);
        }
        else
        {
            result.second.push_back(line);
        }
    }
    return result;
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel {
Model::IEdsElementSettings::~IEdsElementSettings() = default;
Model::IEelsElementSettings::~IEelsElementSettings() = default;
Model::IPeriodicTable::~IPeriodicTable() = default;
View::IEdsElementSettings::~IEdsElementSettings() = default;
View::IEelsElementSettings::~IEelsElementSettings() = default;
View::IPeriodicTable::~IPeriodicTable() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

// These interfaces have no traits, so MakeTable receives no bindings.
template <>
QYR_TRAIT_TABLE(Model::IEdsElementSettings) = Traits::Bindings::MakeTable<Model::IEdsElementSettings>();
template <>
QYR_TRAIT_TABLE(View::IEdsElementSettings) = Traits::Bindings::MakeTable<View::IEdsElementSettings>();
template <>
QYR_TRAIT_TABLE(Model::IEelsElementSettings) = Traits::Bindings::MakeTable<Model::IEelsElementSettings>();
template <>
QYR_TRAIT_TABLE(View::IEelsElementSettings) = Traits::Bindings::MakeTable<View::IEelsElementSettings>();
template <>
QYR_TRAIT_TABLE(Model::IPeriodicTable) = Traits::Bindings::MakeTable<Model::IPeriodicTable>();
template <>
QYR_TRAIT_TABLE(View::IPeriodicTable) = Traits::Bindings::MakeTable<View::IPeriodicTable>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Presenter {

using EdsIView = View::IEdsElementSettings;
using EelsIView = View::IEelsElementSettings;

void EdsElementSettingsView::SetElementSettings(const Types::EdsElementSettings& settings)
{
    Invoke(&EdsIView::SetElementSettings, settings);
}
void EdsElementSettingsView::SetEnergyRange(const Imaging::range<double>& range)
{
    Invoke(&EdsIView::SetEnergyRange, range);
}
void EdsElementSettingsView::SetIdentifiedElements(const std::set<int>& elements)
{
    Invoke(&EdsIView::SetIdentifiedElements, elements);
}
void EdsElementSettingsView::SetIdentifiedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines)
{
    Invoke(&EdsIView::SetIdentifiedLines, element, lines);
}
void EdsElementSettingsView::SetSelectedLines(int element, const std::vector<Imaging::Brix::EDX_Lines>& lines,
                                              bool defaults)
{
    Invoke(&EdsIView::SetSelectedLines, element, lines, defaults);
}
void EdsElementSettingsView::SetUseForQuantification(int element, bool use)
{
    Invoke(&EdsIView::SetUseForQuantification, element, use);
}
void EdsElementSettingsView::SetQuantificationFamily(int element, Imaging::Brix::AtomicShellFamily family)
{
    Invoke(&EdsIView::SetQuantificationFamily, element, family);
}

void EelsElementSettingsView::SetElementSettings(const Types::EelsElementSettings& settings)
{
    Invoke(&EelsIView::SetElementSettings, settings);
}
void EelsElementSettingsView::SetEnergyRange(const Imaging::range<double>& range)
{
    Invoke(&EelsIView::SetEnergyRange, range);
}
void EelsElementSettingsView::SetIdentifiedElements(const std::set<int>& elements)
{
    Invoke(&EelsIView::SetIdentifiedElements, elements);
}
void EelsElementSettingsView::SetIdentifiedEdges(int element, const std::vector<Edge>& edges)
{
    Invoke(&EelsIView::SetIdentifiedEdges, element, edges);
}
void EelsElementSettingsView::SetSelectedEdges(int element, const std::vector<Edge>& edges, bool defaults)
{
    Invoke(&EelsIView::SetSelectedEdges, element, edges, defaults);
}
void EelsElementSettingsView::SetUseForQuantification(int element, bool use)
{
    Invoke(&EelsIView::SetUseForQuantification, element, use);
}
void EelsElementSettingsView::SetQuantificationShell(int element, Imaging::Brix::Shell shell)
{
    Invoke(&EelsIView::SetQuantificationShell, element, shell);
}

void PeriodicTableView::SetAutoIDEnabled(bool enabled)
{
    Invoke(&View::IPeriodicTable::SetAutoIDEnabled, enabled);
}
void PeriodicTableView::SetSelectedElements(const std::set<int>& elements)
{
    Invoke(&View::IPeriodicTable::SetSelectedElements, elements);
}

} // namespace Qyr::Oskel::Presenter
