#pragma once
// The value form of an annotation: its role and shape, and the appearance fields that differ from
// the defaults (unset fields keep the annotation model's defaults).

#include "ColorLUT/ColorTypes.h"
#include "Presenter/PolymorphicValue.h"
#include "Types/Font.h"
#include "Types/OverlayRole.h"
#include "Types/Shape.h"

#include <optional>
#include <string>

namespace Qyr::Oskel::Types {

struct Annotation {
    polymorphic_value<OverlayRoleBase> role;
    polymorphic_value<Shape> shape;
    std::optional<double> lineWidth;
    std::optional<std::wstring> label;
    std::optional<Imaging::rgba_type<unsigned char>> color;
    std::optional<Font> font;
    std::optional<bool> showEdgeLengths;
};

} // namespace Qyr::Oskel::Types
