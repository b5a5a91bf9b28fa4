#pragma once
// The role of an overlay (what an annotation stands for on a display). Roles are polymorphic
// values: two roles are equal when they are of the same dynamic type and their fields agree.
// Every role carries a code, and optionally the colour and font the view draws it with.

#include "ExperimentExport.h"

#include "ColorLUT/ColorTypes.h"
#include "DisplayBuffers/ImagingTypes.h"
#include "Types/Font.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace Qyr::Oskel::Types {

class EXPERIMENT_EXPORT OverlayRoleBase {
public:
    OverlayRoleBase() = default;
    OverlayRoleBase(std::int32_t code, std::optional<Imaging::rgba_type<unsigned char>> color,
                    std::optional<Font> font = std::nullopt);
    virtual ~OverlayRoleBase();
    // Same dynamic type, the same code, colours both absent or equal in all four channels, fonts
    // both absent or with equal flags, size and family; then the subclass's own fields.
    virtual bool operator==(const OverlayRoleBase& other) const;
    bool operator!=(const OverlayRoleBase& other) const { return !(*this == other); }

    std::int32_t code = 0;
    std::optional<Imaging::rgba_type<unsigned char>> color;
    std::optional<Font> font;

protected:
    // Called only with a role of the same dynamic type; the base has no fields of its own here.
    virtual bool EqualFields(const OverlayRoleBase& other) const;
};

// The roles an annotation can play on an image display.
namespace Overlay {

// A spectrum-image integration area.
class EXPERIMENT_EXPORT SIAreaRole : public OverlayRoleBase {
public:
    using OverlayRoleBase::OverlayRoleBase;
};

// The area of a crop.
class EXPERIMENT_EXPORT CropRole : public OverlayRoleBase {
public:
    using OverlayRoleBase::OverlayRoleBase;
};

// The area of a cropped FFT.
class EXPERIMENT_EXPORT CropFFTRole : public OverlayRoleBase {
public:
    using OverlayRoleBase::OverlayRoleBase;
};

// A mask of an inverse FFT; its flag takes part in the equality (compared first).
class EXPERIMENT_EXPORT InverseFFTOverlayRole : public OverlayRoleBase {
public:
    InverseFFTOverlayRole() = default;
    InverseFFTOverlayRole(std::int32_t code, std::optional<Imaging::rgba_type<unsigned char>> color,
                          std::optional<Font> font, bool flag)
        : OverlayRoleBase(code, color, std::move(font)), flag(flag)
    {
    }
    bool flag = false;

protected:
    bool EqualFields(const OverlayRoleBase& other) const override;
};

// An annotation shown on every display of a shared-overlay dispatcher.
class EXPERIMENT_EXPORT SharedOverlayRole : public OverlayRoleBase {
public:
    using OverlayRoleBase::OverlayRoleBase;
};

// A low-dose area.
class EXPERIMENT_EXPORT LowDoseAreaRole : public OverlayRoleBase {
public:
    using OverlayRoleBase::OverlayRoleBase;
};

} // namespace Overlay

// The overlay of a detector's shape on a camera image: whether the detector is fitted, the centre
// and the two sizes of its shape (in units of the shown camera's first dimension) and the kind of
// shape (1 camera frame, 2 bright- or dark-field detector, 3 filter aperture, 4 HAADF detector,
// 0 before a kind is assigned). Compared field by field (a NaN never compares equal).
struct EXPERIMENT_EXPORT DetectorOverlayProperties {
    bool visible = true;
    Imaging::coordinate<double> position{0.0, 0.0};
    double dimension1 = 0.0;
    double dimension2 = 0.0;
    std::int32_t kind = 0;

    bool operator==(const DetectorOverlayProperties& other) const;
    bool operator!=(const DetectorOverlayProperties& other) const { return !(*this == other); }
};

} // namespace Qyr::Oskel::Types
