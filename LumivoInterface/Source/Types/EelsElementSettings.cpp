/*
 * Builds a table of ionisation edges indexed by atomic number, then tracks which edges are
 * selected and which elements are identified. Methods that take an atomic number reach their entry
 * through ElementAt, whose range check throws before anything is written. UpdateSelectedEdges sets
 * the flags that GetSelectedEdges later reads, while SetIdentifiedElements uses the table only for
 * its size.
 */
#include "Types/EelsElementSettings.h"

#include <stdexcept>
#include <string>

namespace Qyr::Oskel::Types {

EelsElementSettings::EelsElementSettings(const Imaging::Brix::KfactorDb&)
    : energyRange{Edge::minEdgeEnergy, Edge::maxEdgeEnergy}
{
    // Empty entries for 0 to 3 keep index and atomic number equal: the first push_back, for z = 4,
    // lands at index 4, and the last leaves 97 entries.
    elements.resize(static_cast<std::size_t>(firstElement));
    for (int z = firstElement; z <= lastElement; ++z) {
        Element entry;
        for (const Edge& edge : Imaging::Brix::Atom(z).AllAtomicIonizationEdges())
            entry.edges.emplace(edge, false);   // a subshell already present keeps its first edge
        entry.usedForQuantification = !entry.edges.empty();
        entry.includedForAutoId = z <= 88;
        elements.push_back(std::move(entry));
    }
}

const EelsElementSettings::Element& EelsElementSettings::ElementAt(int element) const
{
    if (element < 0 || static_cast<std::size_t>(element) >= elements.size())
        throw std::out_of_range("EelsElementSettings: no element " + std::to_string(element));
    return elements[static_cast<std::size_t>(element)];
}

EelsElementSettings::Element& EelsElementSettings::ElementAt(int element)
{
    // Casting away const is valid because this overload runs only on a non-const object; the range
    // check stays in one place.
    return const_cast<Element&>(static_cast<const EelsElementSettings*>(this)->ElementAt(element));
}

std::vector<EelsElementSettings::Edge> EelsElementSettings::GetSelectedEdges(int element) const
{
    std::vector<Edge> selected;
    for (const auto& [edge, isSelected] : ElementAt(element).edges) {
        if (isSelected)
            selected.push_back(edge);
    }
    return selected;
}

bool EelsElementSettings::IsAvailableEdge(int element, Edge edge) const
{
    return ElementAt(element).edges.count(edge) != 0;
}

bool EelsElementSettings::IsDefaultEdgeSelectionActive(int element) const
{
    return ElementAt(element).defaultEdgeSelectionActive;
}

void EelsElementSettings::SetDefaultEdgeSelectionActive(int element, bool value)
{
    ElementAt(element).defaultEdgeSelectionActive = value;
}

bool EelsElementSettings::IsDefaultFamilySelectionActive(int element) const
{
    return ElementAt(element).defaultFamilySelectionActive;
}

void EelsElementSettings::SetDefaultFamilySelectionActive(int element, bool value)
{
    ElementAt(element).defaultFamilySelectionActive = value;
}

std::map<int, bool> EelsElementSettings::SetIdentifiedElements(const std::set<int>& elementSet)
{
    std::map<int, bool> changes;
    for (int z : identifiedElements) {
        if (elementSet.count(z) == 0)
            changes[z] = false;
    }
    for (int z : elementSet) {
        if (identifiedElements.count(z) == 0)
            changes[z] = true;
    }
    // The changes must be complete before the old set is cleared. With {26} stored and {0, 26,
    // 200} passed, they report 0 and 200 as added, yet only 26 is kept, so repeating the call
    // reports both again.
    identifiedElements.clear();
    for (int z : elementSet) {
        if (z > 0 && static_cast<std::size_t>(z) < elements.size())
            identifiedElements.insert(z);
    }
    return changes;
}

std::pair<std::vector<EelsElementSettings::Edge>, std::vector<EelsElementSettings::Edge>>
EelsElementSettings::UpdateSelectedEdges(int element, const std::vector<Edge>& requested)
{
    Element& entry = ElementAt(element);
    for (auto& edge : entry.edges)
        edge.second = false;
    std::pair<std::vector<Edge>, std::vector<Edge>> result;
    for (const Edge& edge : requested) {
        // The lookup compares subshells only, so the accepted list returns the caller's edge,
        // which may differ from the stored one in other fields. A subshell requested twice is
        // listed twice.
        const auto stored = entry.edges.find(edge);
        if (stored != entry.edges.end()) {
            stored->second = true;
            result.first.push_back(edge);
        } else {
            result.second.push_back(edge);
        }
    }
    return result;
}

} // namespace Qyr::Oskel::Types
