#pragma once
// The calibration records the calibration store keeps, with the text forms in which the store's
// setters log them, and the logged form of an integer size ("size_2d<int>(2,2)").

#include "Base/SharedTypes.h"
#include "Kelvo/Types.h"

#include "ImagingTypes/ImagingTypes.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace Qyr::Tem::Kelvo {

struct CameraToCameraCalibration {
    std::string ReferenceCameraName;
    double PositionFactor = 0;
    double Rotation = 0;
    Types::Vector2<double> CenterShift;
    bool IsCalibrated = false;
    CalibrationSource Source = External;
    std::int32_t AlgorithmVersion = 0;
};

struct FocusStigmatorCalibrationData {
    Types::Matrix2x2 CalibratedBeamTilt;
    Types::Matrix2x2 RefAstigmatismToCoils;
    double RefShiftToDefocus = 0;
    bool IsCalibrated = false;
    CalibrationSource Source = External;
    std::int32_t AlgorithmVersion = 0;
};

// " Reference camera name = ..., Position Factor = ..., ..., Algorithm version = ...".
std::ostream& operator<<(std::ostream& stream, const CameraToCameraCalibration& calibration);
// " Calibrated beam tilt = {...}, Reference astigmatism to coils = {...}, ...".
std::ostream& operator<<(std::ostream& stream, const FocusStigmatorCalibrationData& calibration);

} // namespace Qyr::Tem::Kelvo

namespace Qyr::Imaging {
// "size_2d<" element type name ">(" width "," height ")".
std::ostream& operator<<(std::ostream& stream, const size_2d<int>& size);
// "rectangle<" coordinate type name ">(" left "," top "," right "," bottom ")".
std::ostream& operator<<(std::ostream& stream, const rectangle<int>& rect);
} // namespace Qyr::Imaging
