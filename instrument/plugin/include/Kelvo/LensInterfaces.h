#pragma once
// The objective lens's optical properties as the plug-in's object model offers them.

namespace Qyr::Tem::Kelvo {

class IObjectiveLensProperties {
public:
    virtual ~IObjectiveLensProperties() = default;
    // Cc in metres.
    virtual double GetChromaticAberrationCoefficient() = 0;
    // Cs in metres; 0 when a spherical-aberration corrector serves the column's operating mode
    // (built-in coefficients only).
    virtual double GetSphericalAberrationCoefficient() = 0;
};

} // namespace Qyr::Tem::Kelvo
