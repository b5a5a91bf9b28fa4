#include "AreaReference.h"

namespace Qyr::Oskel::DockingArea {

AreaReference::AreaReference(AreaType type) : m_areaType(type), m_referenceType(-1), m_widget(nullptr) {}

AreaReference::AreaReference(ReferenceType type, QWidget* widget)
    : m_areaType(-1), m_referenceType(type), m_widget(widget) {}

bool AreaReference::operator==(const AreaReference& other) const {
    return m_areaType == other.m_areaType && m_referenceType == other.m_referenceType && m_widget == other.m_widget;
}

} // namespace Qyr::Oskel::DockingArea
