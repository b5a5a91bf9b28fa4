/*
 * Builds overlay roles and compares them as values. The base class drives the comparison: it
 * matches the dynamic types, lets the virtual EqualFields judge the subclass's own data, then
 * checks code, colour and font.
 */
#include "OverlayRole.h"

#include <typeinfo>

namespace Qyr::Oskel::Types {

OverlayRoleBase::OverlayRoleBase(std::int32_t code, std::optional<Imaging::rgba_type<unsigned char>> color,
                                 std::optional<Font> font)
    : code(code), color(color), font(std::move(font))
{
}

OverlayRoleBase::~OverlayRoleBase() = default;

bool OverlayRoleBase::operator==(const OverlayRoleBase& other) const
{
    // The typeid test has to stay first: the override of EqualFields downcasts without a check,
    // and short-circuiting keeps a role of another type away from it.
    if (typeid(*this) != typeid(other) || !EqualFields(other) || code != other.code || color != other.color)
        return false;
    if (font.has_value() != other.font.has_value())
        return false;
    // Presence already matched, so both fonts are absent here and both can be dereferenced below.
    if (!font)
        return true;
    // The style flags, the size and the family name; the font's other members take no part.
    return font->firstFlag == other.font->firstFlag && font->secondFlag == other.font->secondFlag
           && font->thirdFlag == other.font->thirdFlag && font->size == other.font->size
           && font->family == other.font->family;
}

namespace Overlay {
bool InverseFFTOverlayRole::EqualFields(const OverlayRoleBase& other) const
{
    return flag == static_cast<const InverseFFTOverlayRole&>(other).flag;
}
} // namespace Overlay

bool OverlayRoleBase::EqualFields(const OverlayRoleBase&) const
{
    return true;
}

bool DetectorOverlayProperties::operator==(const DetectorOverlayProperties& other) const
{
    return visible == other.visible && position.x == other.position.x && position.y == other.position.y
           && dimension1 == other.dimension1 && dimension2 == other.dimension2 && kind == other.kind;
}

} // namespace Qyr::Oskel::Types
