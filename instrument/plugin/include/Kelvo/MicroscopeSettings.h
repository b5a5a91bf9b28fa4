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
    Kelvo::ColumnOperatingMode ColumnOperatingMode = Kelvo::ColumnOperatingMode::ZIV;
    Kelvo::ObjectiveMode ObjectiveMode = Kelvo::ObjectiveMode::LM;
    Kelvo::ProbeMode ProbeMode = Kelvo::ProbeMode::Microprobe;
    Kelvo::EftemMode EftemMode = Kelvo::EftemMode::Off;
    Kelvo::ProjectorMode ProjectorMode = Kelvo::ProjectorMode::Imaging;
    Kelvo::IlluminationMode IlluminationMode = Kelvo::IlluminationMode::None;
    Kelvo::HolographyMode HolographyMode = Kelvo::HolographyMode::Off;
};

// "{ CameraName = ..., HighVoltage = ..., ColumnOperatingMode = ..., ObjectiveMode = ...,
// ProbeMode = ..., EftemMode = ..., ProjectorMode = ..., IlluminationMode = ..., HolographyMode =
// ..., Magnification.DisplayValue = ... }" (the camera length's display value in diffraction).
// A mode without a name is "?"; so is a display value the snapshot cannot give (no object, or
// one whose read fails).
std::ostream& operator<<(std::ostream& stream, const MicroscopeSettings& settings);
std::string ValueToString(const MicroscopeSettings& settings);

} // namespace Qyr::Tem::Kelvo
