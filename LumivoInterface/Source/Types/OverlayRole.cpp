#include "OverlayRole.h"

#include <typeinfo>

namespace Qyr::Oskel::Types {

OverlayRoleBase::~OverlayRoleBase() = default;

bool OverlayRoleBase::operator==(const OverlayRoleBase& other) const
{
    return typeid(*this) == typeid(other) && EqualFields(other);
}

bool OverlayRoleBase::EqualFields(const OverlayRoleBase&) const
{
    return true;
}

bool DetectorOverlayProperties::operator==(const DetectorOverlayProperties& other) const
{
    return flags == other.flags && centerX == other.centerX && centerY == other.centerY
           && innerRadius == other.innerRadius && outerRadius == other.outerRadius && kind == other.kind;
}

} // namespace Qyr::Oskel::Types
