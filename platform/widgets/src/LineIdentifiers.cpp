/*
 * Scales a set of line markers in height: the factor runs from the list through each marker down
 * to its children, and energies stay as they are. Repeated calls multiply up.
 */
#include "Widgets/LineIdentifiers.h"

#include <utility>

namespace Qyr::Oskel::Widgets {

LineIdentifier::LineIdentifier(double energy, double height, std::wstring label)
    : m_energy(energy), m_height(height), m_label(std::move(label))
{
}

void LineIdentifier::Scale(double factor)
{
    m_height *= factor;
    for (auto& child : m_children)
        child.Scale(factor);
}

void LineIdentifiers::Scale(double factor)
{
    for (auto& marker : m_list)
        marker.Scale(factor);
}

} // namespace Qyr::Oskel::Widgets
