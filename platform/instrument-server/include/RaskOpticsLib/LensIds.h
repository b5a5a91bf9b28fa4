#pragma once
// The optics type library's lens identifiers (ten lenses, numbered 0 to 9).

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

enum enLensId : std::int32_t {
    LensId_C1 = 0,
    LensId_C2 = 1,
    LensId_C3 = 2,
    LensId_Lorentz = 3,
    LensId_MiniCondenser = 4,
    LensId_Objective = 5,
    LensId_Diffraction = 6,
    LensId_Intermediate = 7,
    LensId_P1 = 8,
    LensId_P2 = 9,
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
