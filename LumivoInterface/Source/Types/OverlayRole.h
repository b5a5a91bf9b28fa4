#pragma once
// The role of an overlay (what an annotation stands for on a display). Roles are polymorphic
// values: two roles are equal when they are of the same dynamic type and their fields agree.
// The display subsystem adds its concrete roles.

#include "ExperimentExport.h"

#include <cstdint>

namespace Qyr::Oskel::Types {

class EXPERIMENT_EXPORT OverlayRoleBase {
public:
    virtual ~OverlayRoleBase();
    // Same dynamic type and equal fields.
    virtual bool operator==(const OverlayRoleBase& other) const;
    bool operator!=(const OverlayRoleBase& other) const { return !(*this == other); }

protected:
    // Called only with a role of the same dynamic type; the base has no fields.
    virtual bool EqualFields(const OverlayRoleBase& other) const;
};

// The overlay of a detector's shape on an image: a flag byte, four values and an integer,
// compared field by field.
struct EXPERIMENT_EXPORT DetectorOverlayProperties {
    std::uint8_t flags = 0;
    double centerX = 0.0;
    double centerY = 0.0;
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    std::int32_t kind = 0;

    bool operator==(const DetectorOverlayProperties& other) const;
    bool operator!=(const DetectorOverlayProperties& other) const { return !(*this == other); }
};

} // namespace Qyr::Oskel::Types
