#pragma once
// The calibration vocabularies' conversions to the calibration server's enumerations.

#include "Kelvo/Calibrations.h"
#include "Kelvo/ModeEnumerations.h"

#include <Tabulor/Tabulor.h>

namespace Qyr::Tem::Kelvo::Base {

// The same number for 0-39 and 44-59; anything else (60 and 61 included) is an enum-cast failure.
Tabulor::BasicTransformTypes ToServerTransformType(BasicTransformType type);
// The table of the calibration types; FocusStigmator has no counterpart.
Tabulor::CalibrationTypes ToServerCalibrationType(CalibrationType type);
CalibrationStatus FromServerCalibrationStatus(Tabulor::CalibrationStatus status);
// Off 1, On 2.
Tabulor::LensSeriesTypes ToServerLensSeries(EftemMode mode);

} // namespace Qyr::Tem::Kelvo::Base
