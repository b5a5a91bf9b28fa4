#pragma once
// The three-fold astigmatism calibration stored in the registry for one settings snapshot.

#include "Kelvo/MicroscopeSettings.h"
#include "Kelvo/Types.h"

namespace Qyr::Tem::Kelvo::Base {

class ThreeFoldAstigmatismCalibration {
public:
    // Copies the snapshot; reads nothing.
    explicit ThreeFoldAstigmatismCalibration(const MicroscopeSettings& microscopeSettings);
    static bool IsAvailable(const MicroscopeSettings& microscopeSettings);
    // "RefCoilsToAstigmatism" (lenient); no key: CalibrationNotAvailableException.
    Types::Matrix2x2 GetRefCoilsToAstigmatism();
    // Creates the key when missing and writes the matrix in the general six-digit form.
    void SetRefCoilsToAstigmatism(const Types::Matrix2x2& matrix);

private:
    MicroscopeSettings m_settings;
};

} // namespace Qyr::Tem::Kelvo::Base
