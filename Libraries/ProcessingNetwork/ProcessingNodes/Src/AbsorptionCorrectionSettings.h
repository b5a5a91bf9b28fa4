#pragma once
// The absorption settings handed to the EDS quantification: the matrix-correction type (1 without
// absorption correction, 2 with it; 0 in a default value), the sample thickness (metres) and the
// sample density (g/cm^3). Copied by value.

namespace Qyr::Oskel::DataProcessing {

struct AbsorptionCorrectionSettings {
    int type = 0;
    double sampleThickness = 0.0;
    double sampleDensity = 0.0;

    // Equal when the type, the density and the thickness are equal; a NaN makes two values differ.
    friend bool operator==(const AbsorptionCorrectionSettings& a, const AbsorptionCorrectionSettings& b)
    {
        return a.type == b.type && a.sampleDensity == b.sampleDensity && a.sampleThickness == b.sampleThickness;
    }
    friend bool operator!=(const AbsorptionCorrectionSettings& a, const AbsorptionCorrectionSettings& b)
    {
        return !(a == b);
    }
};

} // namespace Qyr::Oskel::DataProcessing
