#pragma once
// The snapshot of the microscope's settings that keys every calibration lookup, and its text form.

#include "Kelvo/CameraLength.h"
#include "Kelvo/Magnification.h"
#include "Kelvo/ModeEnumerations.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo {

// The snapshot carries the step object its projector mode needs: the magnification in imaging,
// the camera length in diffraction.
struct MicroscopeSettings {
    std::wstring CameraName;
    std::shared_ptr<IMagnification> Magnification;
    std::shared_ptr<ICameraLength> CameraLength;
    double HighVoltage = 0;
    ::Qyr::Tem::Kelvo::ColumnOperatingMode ColumnOperatingMode = ::Qyr::Tem::Kelvo::ColumnOperatingMode::ZIV;
    ::Qyr::Tem::Kelvo::ObjectiveMode ObjectiveMode = ::Qyr::Tem::Kelvo::ObjectiveMode::LM;
    ::Qyr::Tem::Kelvo::ProbeMode ProbeMode = ::Qyr::Tem::Kelvo::ProbeMode::Microprobe;
    ::Qyr::Tem::Kelvo::EftemMode EftemMode = ::Qyr::Tem::Kelvo::EftemMode::Off;
    ::Qyr::Tem::Kelvo::ProjectorMode ProjectorMode = ::Qyr::Tem::Kelvo::ProjectorMode::Imaging;
    ::Qyr::Tem::Kelvo::IlluminationMode IlluminationMode = ::Qyr::Tem::Kelvo::IlluminationMode::None;
    ::Qyr::Tem::Kelvo::HolographyMode HolographyMode = ::Qyr::Tem::Kelvo::HolographyMode::Off;
};

// "{ CameraName = ..., HighVoltage = ..., ColumnOperatingMode = ..., ObjectiveMode = ...,
// ProbeMode = ..., EftemMode = ..., ProjectorMode = ..., IlluminationMode = ..., HolographyMode =
// ..., Magnification.DisplayValue = ... }" (the camera length's display value in diffraction).
// A mode without a name is "?"; so is a display value the snapshot cannot give (no object, or
// one whose read fails).
std::ostream& operator<<(std::ostream& stream, const MicroscopeSettings& settings);
std::string ValueToString(const MicroscopeSettings& settings);

} // namespace Qyr::Tem::Kelvo
