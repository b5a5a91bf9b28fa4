#pragma once
// The optics type library's lens identifiers (ten lenses, numbered 0 to 9).

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

enum enLensId : std::int32_t {
    LensId_C1 = 0,
    LensId_C2 = 1,
    LensId_C3 = 2,
    LensId_Minicondenser = 3,
    LensId_Objective = 4,
    LensId_Diffraction = 5,
    LensId_Intermediate = 6,
    LensId_P1 = 7,
    LensId_P2 = 8,
    LensId_Lorentz = 9,
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
